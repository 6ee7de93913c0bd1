#include "toolkit/imaging_qt.h"

#include "raster/convert.h"
#include "raster/parallel.h"

#include <QColorSpace>

#include <cstring>
#include <string>
#include <utility>

namespace toolkit::imaging {

namespace {

// Qt would drop the alpha channel of a fully opaque picture; the pixmaps keep it.
constexpr Qt::ImageConversionFlags kKeepAlpha = Qt::NoOpaqueDetection;

// A QImage over the pixels of a fresh "RGBA" image, which it keeps alive: no
// copy of a picture that may be tens of megabytes. Read-only, so Qt copies
// before any change.
QImage wrap_rgba(raster::Image rgba, QImage::Format format) {
    auto* owner = new raster::Image(std::move(rgba));
    const raster::ConstMat m = owner->view();
    return QImage(
        m.data, m.cols, m.rows, qsizetype(m.step[0]), format, [](void* p) { delete static_cast<raster::Image*>(p); },
        owner);
}

// A new "RGBA" copy: always fresh pixels, so later changes to `pil` reach no
// pixmap. A large "RGBA" picture (every live preview of the editor) is copied
// on every core: one thread's copy of 12 megapixels costs a third of a tick.
raster::Image rgba_copy(const raster::Image& pil) {
    raster::require_nonempty(pil, "pixmap conversion");
    constexpr int64_t kParallelFromBytes = int64_t(4) << 20;
    if (pil.mode() != raster::Mode::RGBA || int64_t(pil.pixel_count()) * 4 < kParallelFromBytes)
        return raster::convert(pil, raster::Mode::RGBA);
    const raster::ConstMat from = pil.view();
    cv::Mat to(from.rows, from.cols, from.type());
    const size_t row_bytes = size_t(from.cols) * 4;
    raster::parallel_for(
        cv::Range(0, from.rows),
        [&](const cv::Range& r) {
            for (int y = r.start; y < r.end; ++y) std::memcpy(to.ptr(y), from.ptr(y), row_bytes);
        },
        double(std::max(1, cv::getNumThreads())));
    raster::Image out(std::move(to), raster::Mode::RGBA);
    out.info() = pil.info();
    return out;
}

// `q` (pixels of `pil`) in sRGB, as the screen takes it: a picture with
// another embedded profile (a phone's Display P3) is converted through Qt's
// colour management rather than shown as if its numbers were sRGB.
QImage in_srgb(QImage q, const raster::Image& pil) {
    const std::string& icc = pil.info().icc;
    if (icc.empty()) return q;
    const QColorSpace space = QColorSpace::fromIccProfile(QByteArray(icc.data(), qsizetype(icc.size())));
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return q;
    q.setColorSpace(space);
    q.convertToColorSpace(QColorSpace::SRgb);
    return q;
}

}  // namespace

raster::Image qimage_to_pil(const QImage& qimg) {
    if (qimg.isNull()) throw raster::Error("no image");
    const QImage rgba = qimg.format() == QImage::Format_RGBA8888 ? qimg : qimg.convertToFormat(QImage::Format_RGBA8888);
    const int w = rgba.width(), h = rgba.height();
    const size_t row_bytes = size_t(w) * 4;
    raster::Image out(w, h, raster::Mode::RGBA);
    // A QImage made over foreign memory may have padded rows.
    for (int y = 0; y < h; ++y) std::memcpy(out.row(y), rgba.constScanLine(y), row_bytes);
    return out;
}

QImage pil_to_qimage(const raster::Image& pil) {
    return in_srgb(wrap_rgba(rgba_copy(pil), QImage::Format_RGBA8888), pil);
}

QPixmap pil_to_qpixmap(const raster::Image& pil) { return QPixmap::fromImage(pil_to_qimage(pil), kKeepAlpha); }

QPixmap pil_to_qpixmap_fast(const raster::Image& pil) { return pil_to_qpixmap(pil); }

QImage icon_image(const raster::Image& pil, QSize box) {
    raster::Image rgba = rgba_copy(pil);
    QSize fit(rgba.width(), rgba.height());
    if (box.isEmpty() || (fit.width() <= box.width() && fit.height() <= box.height()))
        return in_srgb(wrap_rgba(std::move(rgba), QImage::Format_RGBA8888), pil);
    fit.scale(box, Qt::KeepAspectRatio);
    // Qt's smooth scaler takes RGBX as it is but converts straight alpha to
    // premultiplied first; an opaque photo skips that full-size copy, and its
    // pixels are the same either way, as premultiplying by 255 changes nothing.
    const QImage::Format format = raster::fully_opaque(rgba) ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888;
    const QImage small =
        wrap_rgba(std::move(rgba), format).scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return in_srgb(small.convertToFormat(QImage::Format_RGBA8888), pil);
}

QPixmap icon_pixmap(const raster::Image& pil, QSize box) {
    return QPixmap::fromImage(icon_image(pil, box), kKeepAlpha);
}

}  // namespace toolkit::imaging
