// Picture data and links as a drop or the clipboard hands them to a page:
// the mime data read as the pages read it (its picture, its local files),
// and the picture turned into the program's image.
#include "fuzz_util.h"

#include "toolkit/imaging_qt.h"
#include "widgets/page_scaffold.h"

#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::private_folders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const char* const TYPES[] = {"application/x-qt-image", "image/png", "image/jpeg", "image/bmp"};
    QMimeData mime;
    mime.setData(TYPES[fuzz::choice(data, size, 1, 4)], bytes);
    // The same bytes as a link list: any text a drop may carry.
    mime.setData("text/uri-list", bytes);
    using namespace widgets::page_scaffold;
    const Intake intake{.drops = Takes::FilesAndImages, .keep = of_kind(core::image_kinds::Kind::Picture)};
    const Delivery d = delivery(&mime, intake);
    if (d.files.size() > d.paths.size()) __builtin_trap();
    if (!d.image.isNull()) {
        const raster::Image img = toolkit::imaging::qimage_to_pil(d.image);
        if (img.width() != d.image.width() || img.height() != d.image.height()) __builtin_trap();
    }
    return 0;
}
