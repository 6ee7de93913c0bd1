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

// Each picture goes through a decoder and three stores on the way (the
// program's image, a QImage and the image again): this many pixels take
// well under a second instrumented, 150 million over two. The size is read
// by the program's header reader whoever decodes the bytes (Qt's readers
// take raw picture data): asking Qt's readers for it would have them
// allocate what a hostile chunk announces.
constexpr int64_t kMostPixels = int64_t(1) << 24;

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
    const bool raw_pixels = QByteArray(type).startsWith("application/");
    const std::optional<raster::HeaderSize> header = raster::header_size(bytes.toStdString());
    // Qt's readers know nothing of the program's pixel limit: past it too, a
    // picture they would decode is left out.
    const bool past_limit = header && double(header->width) * double(header->height) > double(raster::MAX_IMAGE_PIXELS);
    if (fuzz::beyond_run(header, kMostPixels) || (raw_pixels && past_limit)) return 0;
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
    if (offered.isEmpty() != (raw_pixels || bytes.isEmpty())) __builtin_trap();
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
