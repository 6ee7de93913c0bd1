/*
 * Turns mouse events into the picked, panned and zoomed signals and frames the selected piece. The
 * press, move and wheel handlers build a new map from the rectangle the picture fills at that
 * moment, pass it to _gesture and emit only what it reports. _gesture holds the selection and the
 * drag, while _cells and _canvas describe the render on show. A listener may call set_scene during
 * an emit, so a handler must not hold references into _cells across one.
 */
#include "features/collage/ui/collage_preview.h"

#include "widgets/theme.h"
#include "widgets/wheel_guard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

namespace features::collage {

namespace {

QRect qrect(const Rect& r) { return QRect(r.left, r.top, r.width, r.height); }

}  // namespace

CollagePreview::CollagePreview() {
    setMouseTracking(true);
    // Its wheel zooms a piece of the saved collage: a scroll of the page that
    // slides the preview under the pointer must stay a scroll.
    widgets::wheel_guard::mark_wheel_canvas(this);
    setStyleSheet(QStringLiteral("QLabel{background:%1;border:1px solid %2;border-radius:12px;color:%3;}")
                      .arg(widgets::theme::SURFACE_ALT, widgets::theme::BORDER, widgets::theme::TEXT_MUTED));
}

void CollagePreview::set_scene(const std::vector<Cell>& cells, std::pair<int, int> canvas_size) {
    _cells = cells;
    _canvas = canvas_size;
    update();
}

void CollagePreview::set_selected(int img_id) {
    _gesture.set_selected(img_id);
    update();
}

// Built for each use rather than stored, because a resize or a new picture moves the shown
// rectangle. With no picture on show, m.shown keeps its default.
PreviewMap CollagePreview::_map() const {
    PreviewMap m;
    m.canvas_w = _canvas.first;
    if (const QRect r = FitPreview::shown_rect(); !r.isEmpty()) m.shown = Rect{r.x(), r.y(), r.width(), r.height()};
    return m;
}

void CollagePreview::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    const std::optional<int> hit = _gesture.press(_map(), _cells, p.x(), p.y());
    if (!hit) return;
    emit picked(*hit);
    update();
}

void CollagePreview::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // Mouse tracking delivers moves with no button held; these only choose the cursor, and with no
    // cells even that is skipped.
    if (!_gesture.dragging() || _gesture.selected() < 0) {
        if (_cells.empty()) return;
        const auto pt = _map().to_canvas(p.x(), p.y());
        const int over = pt ? cell_at(_cells, pt->first, pt->second) : -1;
        setCursor(over >= 0 ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return;
    }
    const std::optional<PreviewGesture::Pan> step = _gesture.move(_map(), p.x(), p.y());
    if (!step) return;
    setCursor(Qt::ClosedHandCursor);
    // Last: the page renders again from here and replaces the scene.
    emit panned(step->img_id, step->dx, step->dy);
}

void CollagePreview::mouseReleaseEvent(QMouseEvent*) {
    _gesture.release();
    setCursor(Qt::ArrowCursor);
}

void CollagePreview::wheelEvent(QWheelEvent* e) {
    const QPoint p = e->position().toPoint();
    const std::optional<PreviewGesture::Wheel> w = _gesture.wheel(_map(), _cells, p.x(), p.y(), e->angleDelta().y());
    if (!w) return;
    e->accept();
    // The pick goes out before the zoom. w is a local value, so a render set off by the first
    // signal cannot change the target or steps of the second. Zero steps means a pick at most.
    if (w->picked) emit picked(w->target);
    if (w->steps != 0) emit zoomed(w->target, w->steps);
}

void CollagePreview::paintEvent(QPaintEvent* e) {
    // The base class paints first so that the frame lies on top of the picture.
    FitPreview::paintEvent(e);
    const int sel = _gesture.selected();
    if (sel < 0 || _cells.empty()) return;
    const PreviewMap map = _map();
    QPainter p(this);
    for (const Cell& c : _cells) {
        if (c.index != sel) continue;
        const std::optional<Rect> r = map.outline(c);
        if (!r) break;
        // A wide, nearly opaque white line under a narrower dashed one keeps the frame visible on
        // both dark and light photos.
        p.setPen(QPen(QColor(255, 255, 255, 220), 3));
        p.drawRect(qrect(*r));
        p.setPen(QPen(QColor(widgets::theme::PRIMARY), 2, Qt::DashLine));
        p.drawRect(qrect(*r));
    }
}

}  // namespace features::collage
