#include "toolkit/imaging_qt.h"

#include "raster/codec.h"
#include "raster/convert.h"

#include <QByteArray>
#include <QImageReader>

#include <cstring>
#include <string>

namespace features::imaging {

namespace {

// Qt would drop the alpha channel of a fully opaque picture; the pixmaps keep it.
constexpr Qt::ImageConversionFlags kKeepAlpha = Qt::NoOpaqueDetection;

// A new "RGBA" copy: always fresh pixels, so later changes to `pil` reach no pixmap.
raster::Image rgba_copy(const raster::Image& pil) {
    raster::require_nonempty(pil, "pixmap conversion");
    return raster::convert(pil, raster::Mode::RGBA);
}

}  // namespace

raster::Image qimage_to_pil(const QImage& qimg) {
    if (qimg.isNull()) throw raster::Error("no image");
    const QImage rgba = qimg.format() == QImage::Format_RGBA8888 ? qimg : qimg.convertToFormat(QImage::Format_RGBA8888);
    const int w = rgba.width(), h = rgba.height();
    const size_t row_bytes = size_t(w) * 4;
    std::string buffer(row_bytes * size_t(h), '\0');
    if (size_t(rgba.bytesPerLine()) == row_bytes) {
        std::memcpy(buffer.data(), rgba.constBits(), buffer.size());
    } else {
        // A QImage made over foreign memory may have padded rows.
        for (int y = 0; y < h; ++y) std::memcpy(buffer.data() + row_bytes * size_t(y), rgba.constScanLine(y), row_bytes);
    }
    raster::Image out(w, h, raster::Mode::RGBA);
    std::memcpy(out.row(0), buffer.data(), buffer.size());
    return out;
}

QPixmap pil_to_qpixmap(const raster::Image& pil) {
    const raster::Image rgba = rgba_copy(pil);
    // Fast deflate: any lossless setting gives the same pixels.
    const std::string png = raster::encode(rgba, {.format = "PNG", .compress_level = 1, .write_exif = false,
                                                  .write_icc = false});
    QImageReader::setAllocationLimit(raster::QT_ALLOCATION_LIMIT_MIB);
    const QImage q = QImage::fromData(QByteArray::fromRawData(png.data(), qsizetype(png.size())), "PNG");
    if (q.isNull()) throw raster::Error("cannot make a pixmap of the image");
    return QPixmap::fromImage(q, kKeepAlpha);
}

QPixmap pil_to_qpixmap_fast(const raster::Image& pil) {
    const raster::Image rgba = rgba_copy(pil);
    const std::string bytes(reinterpret_cast<const char*>(rgba.row(0)), size_t(rgba.pixel_count()) * 4);
    const QImage view(reinterpret_cast<const uchar*>(bytes.data()), rgba.width(), rgba.height(), rgba.width() * 4,
                      QImage::Format_RGBA8888);
    return QPixmap::fromImage(view.copy(), kKeepAlpha);
}

}  // namespace features::imaging
