#include "features/collage/ui/shape_canvas.h"

#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/resample.h"
#include "toolkit/imaging_qt.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace features::collage::shape_cut {

namespace {

engines::shapes::Points points_of(const std::vector<QPoint>& stroke, double factor, double dx = 0, double dy = 0) {
    engines::shapes::Points pts;
    pts.reserve(stroke.size());
    for (const QPoint& p : stroke) pts.emplace_back(p.x() * factor + dx, p.y() * factor + dy);
    return pts;
}

}  // namespace

ShapeCanvas::ShapeCanvas(const raster::Image& source) : QWidget(nullptr) {
    photo = raster::convert(source, raster::Mode::RGBA);
    const double r = std::min({double(DISP) / photo.width(), double(DISP) / photo.height(), 1.0});
    dw = std::max(1, int(photo.width() * r));
    dh = std::max(1, int(photo.height() * r));
    scale = double(photo.width()) / dw;
    _disp = raster::resize(photo, dw, dh, raster::Filter::Lanczos);
    setFixedSize(dw, dh);
    setCursor(Qt::CrossCursor);
    _rebuild();
}

std::array<int, 4> ShapeCanvas::_box_disp() const {
    if (stroke.size() >= 4) {
        int x0 = stroke[0].x(), x1 = x0, y0 = stroke[0].y(), y1 = y0;
        for (const QPoint& p : stroke)
            x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x()), y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
        return {std::max(0, x0), std::max(0, y0), std::min(dw, x1), std::min(dh, y1)};
    }
    const auto [a, b, c, d] = engines::shapes::default_box(dw, dh, 0.9);
    return {a, b, c, d};
}

raster::Image ShapeCanvas::_mask_disp() const {
    const auto [x0, y0, x1, y1] = _box_disp();
    const int bw = std::max(1, x1 - x0), bh = std::max(1, y1 - y0);
    const raster::Image m = key == "free" && !stroke.empty()
                                ? engines::shapes::stroke_mask(points_of(stroke, 1.0, -x0, -y0), bw, bh)
                                : engines::shapes::shape_mask(key == "free" ? "circle" : key, bw, bh);
    raster::Image out(dw, dh, raster::Mode::L);
    raster::paste(out, m, x0, y0);
    return out;
}

void ShapeCanvas::_rebuild() {
    const raster::Image mask = _mask_disp();
    raster::Image shown = _disp;
    raster::alpha_composite_at(shown, raster::Image(dw, dh, raster::Mode::RGBA, raster::Color(15, 18, 24, 130)), 0, 0);
    raster::paste(shown, _disp, 0, 0, mask);
    _preview = toolkit::imaging::pil_to_qpixmap_fast(shown);
    update();
}

void ShapeCanvas::clear_stroke() {
    stroke.clear();
    _rebuild();
}

raster::Image ShapeCanvas::result() const {
    const auto [x0, y0, x1, y1] = _box_disp();
    engines::shapes::CutOptions opts;
    opts.stroke = points_of(stroke, scale);
    opts.border_w = border_w;
    opts.border_color = border_color;
    opts.shadow = shadow;
    opts.bg = bg;
    return engines::shapes::cut(photo, key, {x0 * scale, y0 * scale, x1 * scale, y1 * scale}, opts);
}

void ShapeCanvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    _drawing = true;
    stroke = {e->position().toPoint()};
    update();
}

void ShapeCanvas::mouseMoveEvent(QMouseEvent* e) {
    if (!_drawing) return;
    stroke.push_back(e->position().toPoint());
    update();
}

void ShapeCanvas::mouseReleaseEvent(QMouseEvent*) {
    if (!_drawing) return;
    _drawing = false;
    if (stroke.size() < 4) stroke.clear();
    _rebuild();
}

void ShapeCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!_preview.isNull()) p.drawPixmap(0, 0, _preview);
    if (_drawing && stroke.size() > 1) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(widgets::theme::PRIMARY), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(stroke.data(), int(stroke.size()));
    }
}

}  // namespace features::collage::shape_cut
