/*
 * Shows a photo scaled down to the display limit, records a trace drawn over it, and cuts the
 * chosen shape out of the full-size photo. Mouse events collect points in display pixels, and
 * _box_disp turns them into the box that both the preview mask and the final cut use. _rebuild
 * bakes the dimmed preview into a pixmap, so paintEvent only draws that and the line in progress.
 * Code that changes the style or finishes or clears the trace has to call _rebuild.
 */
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

// Scales before shifting: the mask uses factor 1 with the box corner subtracted, the cut uses
// _scale with no shift.
engines::shapes::Points points_of(const std::vector<QPoint>& stroke, double factor, double dx = 0, double dy = 0) {
    engines::shapes::Points pts;
    pts.reserve(stroke.size());
    for (const QPoint& p : stroke) pts.emplace_back(p.x() * factor + dx, p.y() * factor + dy);
    return pts;
}

}  // namespace

ShapeCanvas::ShapeCanvas(const raster::Image& source) : QWidget(nullptr) {
    _photo = raster::convert(source, raster::Mode::RGBA);
    // The 1.0 keeps small photos from being enlarged. A 1120x840 photo gives r = 0.5 and a 560x420
    // display.
    const double r = std::min({double(DISP) / _photo.width(), double(DISP) / _photo.height(), 1.0});
    _dw = std::max(1, int(_photo.width() * r));
    _dh = std::max(1, int(_photo.height() * r));
    _scale = double(_photo.width()) / _dw;
    _disp = raster::resize(_photo, _dw, _dh, raster::Filter::Lanczos);
    setFixedSize(_dw, _dh);
    setCursor(Qt::CrossCursor);
    _rebuild();
}

std::array<int, 4> ShapeCanvas::_box_disp() const {
    // Same limit of four points as in mouseReleaseEvent; the box is clamped because a drag can
    // leave the widget.
    if (_stroke.size() >= 4) {
        int x0 = _stroke[0].x(), x1 = x0, y0 = _stroke[0].y(), y1 = y0;
        for (const QPoint& p : _stroke)
            x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x()), y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
        return {std::max(0, x0), std::max(0, y0), std::min(_dw, x1), std::min(_dh, y1)};
    }
    const auto [a, b, c, d] = engines::shapes::default_box(_dw, _dh, 0.9);
    return {a, b, c, d};
}

raster::Image ShapeCanvas::_mask_disp() const {
    const auto [x0, y0, x1, y1] = _box_disp();
    // A perfectly level trace has y0 == y1, so the height is raised to 1.
    const int bw = std::max(1, x1 - x0), bh = std::max(1, y1 - y0);
    const raster::Image m = _style.key == "free" && !_stroke.empty()
                                ? engines::shapes::stroke_mask(points_of(_stroke, 1.0, -x0, -y0), bw, bh)
                                : engines::shapes::shape_mask(_style.key == "free" ? "circle" : _style.key, bw, bh);
    raster::Image out(_dw, _dh, raster::Mode::L);
    raster::paste(out, m, x0, y0);
    return out;
}

void ShapeCanvas::_rebuild() {
    const raster::Image mask = _mask_disp();
    raster::Image shown = _disp;
    raster::alpha_composite_at(shown, raster::Image(_dw, _dh, raster::Mode::RGBA, raster::Color(15, 18, 24, 130)), 0, 0);
    // Must follow the dimming, since it puts the undimmed pixels back where the mask is set.
    raster::paste(shown, _disp, 0, 0, mask);
    _preview = toolkit::imaging::pil_to_qpixmap_fast(shown);
    update();
}

void ShapeCanvas::set_style(const CutStyle& style) {
    _style = style;
    _rebuild();
}

void ShapeCanvas::clear_stroke() {
    _stroke.clear();
    _rebuild();
}

raster::Image ShapeCanvas::result() const {
    const auto [x0, y0, x1, y1] = _box_disp();
    engines::shapes::CutOptions opts;
    opts.stroke = points_of(_stroke, _scale);
    opts.border_w = _style.border_w;
    opts.border_color = _style.border_color;
    opts.shadow = _style.shadow;
    opts.bg = _style.bg;
    // With _scale 2 a display box of 10,10,110,60 becomes 20,20,220,120 on the photo.
    return engines::shapes::cut(_photo, _style.key, {x0 * _scale, y0 * _scale, x1 * _scale, y1 * _scale}, opts);
}

void ShapeCanvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    _drawing = true;
    _stroke = {e->position().toPoint()};
    update();
}

void ShapeCanvas::mouseMoveEvent(QMouseEvent* e) {
    if (!_drawing) return;
    _stroke.push_back(e->position().toPoint());
    update();
}

void ShapeCanvas::mouseReleaseEvent(QMouseEvent*) {
    if (!_drawing) return;
    _drawing = false;
    // A click or tiny drag leaves too few points for a box, so the default box returns.
    if (_stroke.size() < 4) _stroke.clear();
    _rebuild();
}

void ShapeCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!_preview.isNull()) p.drawPixmap(0, 0, _preview);
    if (_drawing && _stroke.size() > 1) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(widgets::theme::PRIMARY), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(_stroke.data(), int(_stroke.size()));
    }
}

}  // namespace features::collage::shape_cut
