// Picture data and links as a drop or the clipboard hands them to a page:
// the mime data read as the pages read it (its raw picture, its local files),
// the encoded picture it offers decoded as the pages' intake decodes it
// (the program's own bounded decoders, upright), and each picture turned
// into the program's image.
#include "fuzz_util.h"

#include "raster/image.h"
#include "toolkit/imaging_qt.h"
#include "widgets/page_scaffold.h"

#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <new>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::private_folders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

namespace {

void check_picture(const QImage& picture) {
    if (picture.isNull()) return;
    const raster::Image img = toolkit::imaging::qimage_to_pil(picture);
    if (img.width() != picture.width() || img.height() != picture.height()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const char* const TYPES[] = {"application/x-qt-image", "image/png", "image/jpeg", "image/bmp", "image/webp"};
    QMimeData mime;
    const char* type = TYPES[fuzz::choice(data, size, 1, 5)];
    mime.setData(type, bytes);
    // The same bytes as a link list: any text a drop may carry.
    mime.setData("text/uri-list", bytes);
    using namespace widgets::page_scaffold;
    const Intake intake{.drops = Takes::FilesAndImages, .keep = of_kind(core::image_kinds::Kind::Picture)};
    const Delivery d = delivery(&mime, intake);
    if (d.files.size() > d.paths.size()) __builtin_trap();
    check_picture(d.image);
    // What the jobs pool runs for a drop or a paste of a picture file's bytes.
    const QByteArray offered = offered_picture(&mime);
    if (offered.isEmpty() != (QByteArray(type).startsWith("application/") || bytes.isEmpty())) __builtin_trap();
    if (offered.isEmpty()) return 0;
    try {
        const QImage picture = decode_offered(offered);
        if (picture.isNull()) __builtin_trap();
        check_picture(picture);
    } catch (const raster::Error&) {
        // Refused: the page says the picture could not be read.
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
