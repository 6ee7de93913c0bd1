/*
 * Holds the working RGBA picture and a pixmap copy of it for painting, and turns mouse input into
 * edits. A press picks one gesture, moves extend it in picture coordinates, and the release
 * commits it: strokes, shapes and applied results change the picture and push a history step,
 * after which the pixmap is brought back in step. Selections only limit results that arrive
 * through apply_pil; dabs and shapes do not consult them. Inserted objects float over the picture,
 * outside the history, until they are flattened into it. Work that can run out of memory is mostly
 * wrapped in _guarded, and new data is usually built first and swapped in only once it exists.
 */
#include "features/studio/ui/studio_canvas.h"

#include "engines/geometry/annotate.h"
#include "features/studio/selection.h"
#include "raster/convert.h"
#include "raster/geometry.h"
#include "toolkit/imaging_qt.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QWheelEvent>

#include <cmath>

namespace features::studio {

using engines::geometry::annotate::Shape;

namespace {

using widgets::qt_helpers::qs;

const QString kOutOfMemory = "메모리가 부족해 이 작업을 할 수 없습니다.";
const QString kFailed = "이 작업을 할 수 없습니다: ";

// An RGBA input is cloned instead of passed through, because dabs and shapes later write into the
// working picture in place.
raster::Image as_rgba(const raster::Image& img) {
    return img.mode() == raster::Mode::RGBA ? img.clone() : raster::convert(img, raster::Mode::RGBA);
}

}  // namespace

// _orig is cloned from _pil, so _pil must stay declared before it in the class. A given engine is
// kept as a bare pointer and never deleted here, so it has to outlive the canvas; null selects the
// real engine.
StudioCanvas::StudioCanvas(const raster::Image& pil, StatusFn on_status, DabEngine* engine)
    : _pil(as_rgba(pil)),
      _orig(_pil.clone()),
      _on_status(std::move(on_status)),
      _engine(engine ? engine : &real_engine()) {
    setMinimumSize(480, 360);
    // Without tracking, moves arrive only while a button is held and the brush ring would not
    // follow the pointer.
    setMouseTracking(true);
    _pix = toolkit::imaging::pil_to_qpixmap_fast(_pil);
}

// ---- view ----

void StudioCanvas::_fit() {
    _view.fit(width(), height(), _pil.width(), _pil.height());
    update();
    _emit_zoom();
}

// cx and cy are widget coordinates, not picture ones. Left out, they become the middle of the
// widget, so 400, 300 for a widget of 800 by 600; the wheel passes the pointer's position.
void StudioCanvas::zoom_to(double z, std::optional<double> cx, std::optional<double> cy) {
    _view.zoom_to(z, cx.value_or(width() / 2.0), cy.value_or(height() / 2.0));
    update();
    _emit_zoom();
}

void StudioCanvas::_emit_zoom() {
    _status(QString::fromStdString(zoom_status(_view.zoom, _pil.width(), _pil.height())));
}

void StudioCanvas::set_view(const StudioView& view) {
    _view = view;
    _fitted = true;
    update();
}

void StudioCanvas::resizeEvent(QResizeEvent*) {
    // Fits once, at the first resize with a real width. Later resizes leave the user's zoom and
    // position alone.
    if (!_fitted && width() > 1) {
        _fitted = true;
        _fit();
    }
}

void StudioCanvas::wheelEvent(QWheelEvent* e) {
    const QPointF at = e->position();
    zoom_to(_view.zoom * wheel_factor(e->angleDelta().y()), at.x(), at.y());
    e->accept();
}

void StudioCanvas::leaveEvent(QEvent*) {
    // With no position stored, paintEvent leaves out the brush ring instead of drawing it where
    // the pointer last was.
    _cursor.reset();
    update();
}

// ---- display sources ----

void StudioCanvas::set_show_orig(bool on) {
    _show_orig = on;
    update();
}

// Only the pixmap shown changes; the working picture and the history are untouched, so dropping
// the preview needs no undo.
void StudioCanvas::show_temp(const raster::Image& pil) {
    if (pil.empty())
        _temp_pix.reset();
    else
        _temp_pix = toolkit::imaging::pil_to_qpixmap_fast(pil);
    update();
}

void StudioCanvas::clear_temp() {
    _temp_pix.reset();
    update();
}

void StudioCanvas::_refresh() {
    // If the conversion fails, the assignment never happens and the previous pixmap stays on
    // screen. The preview is dropped either way.
    _guarded([&] { _pix = toolkit::imaging::pil_to_qpixmap_fast(_pil); });
    _temp_pix.reset();
    update();
}

// Takes picture coordinates and copies just that part into the pixmap, which keeps long strokes
// cheap on large pictures. Apart from the fallback to _refresh, it schedules no repaint; the
// caller does.
void StudioCanvas::_refresh_region(double fx0, double fy0, double fx1, double fy1) {
    if (_pix.isNull()) {
        _refresh();
        return;
    }
    // The box is cut to the picture, with the far edges exclusive. In a picture 100 wide, -6.4 to
    // 20.9 becomes columns 0 to 19.
    const int x0 = std::max(0, int(std::trunc(fx0))), y0 = std::max(0, int(std::trunc(fy0)));
    const int x1 = std::min(_pil.width(), int(std::trunc(fx1))), y1 = std::min(_pil.height(), int(std::trunc(fy1)));
    if (x1 <= x0 || y1 <= y0) return;
    const QPixmap part = toolkit::imaging::pil_to_qpixmap_fast(raster::crop(_pil, x0, y0, x1, y1));
    QPainter p(&_pix);
    // Replace, not blend: pixels whose alpha a dab lowered show as transparent at once.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawPixmap(x0, y0, part);
}

// ---- painting ----

void StudioCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(35, 37, 42));
    const double z = _view.zoom;
    // The target always has the working picture's size, so a preview or before picture of other
    // dimensions is stretched over the same place.
    const QRectF target(_view.offx, _view.offy, _pil.width() * z, _pil.height() * z);
    // Smoothing is on only when shrinking; from 100% upward single pixels keep hard edges.
    p.setRenderHint(QPainter::SmoothPixmapTransform, z < 1.0);
    if (_show_orig) {
        const QPixmap before = toolkit::imaging::pil_to_qpixmap_fast(_orig);
        p.drawPixmap(target, before, QRectF(before.rect()));
    } else {
        const QPixmap& src = _temp_pix ? *_temp_pix : _pix;
        p.drawPixmap(target, src, QRectF(src.rect()));
    }

    const QColor primary(widgets::theme::PRIMARY);
    if (tool == Tool::Clone && _clone_src) {
        // The mark's centre follows the picture through zoom and pan, while its arms stay 6 widget
        // pixels long.
        const PointF s = _i2w(_clone_src->x, _clone_src->y);
        p.setPen(QPen(primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawLine(int(s.x - 6), int(s.y), int(s.x + 6), int(s.y));
        p.drawLine(int(s.x), int(s.y - 6), int(s.x), int(s.y + 6));
    }

    if (!_objects.empty()) _draw_objects(p);

    if (_shape_start && _shape_cur) {
        _paint_shape_preview(p);
    } else if (shape == Shape::None && _cursor && !_panning && !_show_orig) {
        // The ring scales with the view: size 40 at zoom 2 gives a radius of 40 widget pixels. A
        // light and a dark ring lie side by side so that one shows on any background.
        const double r = size / 2.0 * z;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 220), 1));
        p.drawEllipse(*_cursor, r, r);
        p.setPen(QPen(QColor(0, 0, 0, 120), 1));
        p.drawEllipse(*_cursor, r + 1, r + 1);
    }

    const bool drawing_lasso = _lasso && !_lasso->empty();
    // A lasso being drawn hides the outline of the finished selection. Selections from the wand or
    // a given mask have no polygon, so nothing is outlined for them.
    const std::vector<PointF>* sel = drawing_lasso ? &*_lasso : _sel_poly ? &*_sel_poly : nullptr;
    if (sel && sel->size() > 1) {
        QPen pen(primary, 1.6);
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPolygonF poly;
        for (const PointF& q : *sel) {
            const PointF w = _i2w(q.x, q.y);
            poly << QPointF(w.x, w.y);
        }
        // The lasso stays an open line during the drag and is closed once committed.
        if (!drawing_lasso)
            p.drawPolygon(poly);
        else
            p.drawPolyline(poly);
    }
}

void StudioCanvas::_paint_shape_preview(QPainter& p) {
    const PointF a = _i2w(_shape_start->x, _shape_start->y), b = _i2w(_shape_cur->x, _shape_cur->y);
    // The pen follows the zoom to match the final width on screen: size 40 at zoom 0.5 gives 2.5,
    // cut to 2.
    p.setPen(QPen(QColor(color.r, color.g, color.b), std::max(1, int(size / 8.0 * _view.zoom))));
    if (shape_fill)
        p.setBrush(QColor(color.r, color.g, color.b, 90));
    else
        p.setBrush(Qt::NoBrush);
    // Sorting the corners lets the drag run in any direction.
    const QRectF box(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
    if (shape == Shape::RoundedRectangle) {
        p.drawRoundedRect(box, 8, 8);
    } else if (shape == Shape::Rectangle) {
        p.drawRect(box);
    } else if (shape == Shape::Ellipse) {
        p.drawEllipse(box);
    } else {
        // The remaining shapes are previewed as a bare line; an arrow's head appears only when
        // _draw_shape draws it.
        p.drawLine(int(a.x), int(a.y), int(b.x), int(b.y));
    }
}

// ---- inserted objects ----

void StudioCanvas::insert_object(const raster::Image& img) {
    // Inserting, moving, reordering and deleting objects record no history step, so undo does not
    // take them back; flatten_objects is what makes a step.
    _objects.insert(img, _pil.width(), _pil.height());
    _notify_objects();
    update();
}

void StudioCanvas::set_active_prop(std::string_view key, double val) {
    // on_objects is not called here, so a callback that sets a property itself cannot loop back
    // through this method.
    if (_objects.set_active_prop(key, val)) update();
}

void StudioCanvas::obj_order(int delta) {
    if (!_objects.order(delta)) return;
    _notify_objects();
    update();
}

void StudioCanvas::obj_delete() {
    if (!_objects.remove_active()) return;
    _notify_objects();
    update();
}

void StudioCanvas::_draw_objects(QPainter& p) {
    const double z = _view.zoom;
    const std::optional<size_t> current = _objects.active_index();
    // Painting from index 0 up puts later objects on top.
    for (size_t i = 0; i < _objects.size(); ++i) {
        const InsertedObject& o = _objects.objects()[i];
        const double w = o.img.width() * o.scale * z, h = o.img.height() * o.scale * z;
        const PointF c = _i2w(o.cx, o.cy);
        // The box is centred on the origin, so after the translate the rotation turns around the
        // object's centre. An image 200 wide at scale 0.5 and zoom 2 spans -100 to 100.
        const QRectF box(-w / 2, -h / 2, w, h);
        p.save();
        p.setOpacity(o.opacity);
        p.translate(c.x, c.y);
        p.rotate(o.angle);
        p.drawPixmap(box, o.pix, QRectF(o.pix.rect()));
        p.restore();
        // The frame is drawn in a second pass at full opacity, so a nearly transparent object
        // still shows that it is selected.
        if (current && *current == i) {
            p.save();
            p.setOpacity(1.0);
            p.translate(c.x, c.y);
            p.rotate(o.angle);
            QPen pen(QColor(widgets::theme::PRIMARY), 1.6);
            pen.setStyle(Qt::DashLine);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(box);
            p.restore();
        }
    }
}

void StudioCanvas::flatten_objects() {
    if (_objects.empty()) return;
    raster::Image merged;
    // The merged picture is made before anything is recorded: a failure
    // leaves picture, objects and history as they were.
    if (!_guarded([&] {
            merged = _flatten_copy();
            _history.push(HistoryEntry::whole(_pil));
        }))
        return;
    _pil = std::move(merged);
    _objects.clear();
    _notify_objects();
    _refresh();
}

// ---- history and applied results ----

void StudioCanvas::_failed(bool out_of_memory, const char* what) {
    // `what` is null when a std::bad_alloc was caught, so it may only be read on the other branch.
    _status(out_of_memory ? kOutOfMemory : kFailed + QString::fromUtf8(what));
}

void StudioCanvas::_end_gesture() {
    // The button may still be held: what follows of the gesture does nothing
    // until the next press.
    _panning = false;
    _obj_drag = false;
    if (_lasso) _commit_lasso();
    if (_shape_start && _shape_cur) _draw_shape();
    _shape_start.reset();
    _shape_cur.reset();
    if (_painting) _end_stroke();
}

void StudioCanvas::undo() {
    // A stroke, shape or lasso under way ends first, so its step is in the
    // history before the step back, never pushed after it.
    _end_gesture();
    // Read after the gesture has ended and before the step, since the step itself may bring back a
    // picture of another size.
    const cv::Size before = _pil.size();
    bool stepped = false;
    // With nothing to undo, or after a failure, the display and the selection stay as they are.
    if (!_guarded([&] { stepped = _history.undo(_pil).has_value(); }) || !stepped) return;
    // A selection made on another size would no longer line up with the picture.
    if (_pil.size() != before) clear_selection();
    _refresh();
}

void StudioCanvas::redo() {
    _end_gesture();
    const cv::Size before = _pil.size();
    bool stepped = false;
    if (!_guarded([&] { stepped = _history.redo(_pil).has_value(); }) || !stepped) return;
    if (_pil.size() != before) clear_selection();
    _refresh();
}

void StudioCanvas::apply_pil(const raster::Image& pil) {
    const bool changed = pil.size() != _pil.size();
    raster::Image next;
    // The new picture is made before anything is recorded: a failure leaves
    // picture and history as they were.
    const bool made = _guarded([&] {
        next = as_rgba(pil);
        // The blend needs a mask of exactly the picture's size; otherwise the result is taken
        // whole.
        if (!changed && _sel_mask && _sel_mask->size() == _pil.size())
            next = blend_through_mask(next, _pil, *_sel_mask);
        _history.push(HistoryEntry::whole(_pil));
    });
    if (!made) return;
    _pil = std::move(next);
    if (changed) _orig = _pil.clone();
    _refresh();
    // Runs after the swap because _fit reads the new picture's dimensions.
    if (changed) {
        clear_selection();
        _fit();
    }
}

// ---- selections ----

void StudioCanvas::_commit_lasso() {
    std::vector<PointF> pts = _lasso ? std::move(*_lasso) : std::vector<PointF>{};
    // The lasso is dropped before anything can fail, so the gesture is over whatever happens next.
    _lasso.reset();
    // Fewer than three points enclose no area, so a mere click keeps the earlier selection.
    if (pts.size() < 3) {
        update();
        return;
    }
    // The outline is replaced only after its mask exists. On failure the old mask and old outline
    // stay together.
    if (!_guarded([&] { _sel_mask = lasso_mask(pts, _pil.width(), _pil.height()); })) return update();
    _sel_poly = std::move(pts);
    _status("영역 선택됨 — 색보정·필터를 누르면 이 안에만 적용됩니다.");
    update();
}

void StudioCanvas::_wand_select(int ix, int iy) {
    const double tol = wand_tolerance(strength);
    if (!_guarded([&] { _sel_mask = wand_mask(_pil, ix, iy, tol); })) return;
    // An outline left from an earlier lasso would no longer describe the new mask.
    _sel_poly.reset();
    _status(QString("색상 선택됨(허용범위 %1) — 색보정·필터가 이 색 영역에만 적용됩니다.").arg(int(tol)));
    update();
}

void StudioCanvas::set_selection_mask(const raster::Image& mask) {
    if (!_guarded([&] { _sel_mask = fit_mask(mask, _pil.width(), _pil.height()); })) return;
    _sel_poly.reset();
    update();
}

void StudioCanvas::clear_selection() {
    _sel_mask.reset();
    _sel_poly.reset();
    _lasso.reset();
    update();
}

// ---- brush engine ----

BrushSettings StudioCanvas::_settings() const { return {tool, size, strength, block, color}; }

void StudioCanvas::_dab(double ix, double iy, double dx, double dy) {
    // dx and dy carry the pointer's movement for this dab; they are zero for the first dab of a
    // stroke.
    const IBox reach = dab_reach(ix, iy, _img_r());
    // The earlier pixels are kept before the dab changes them.
    _stroke_record.cover(_pil, reach.x0, reach.y0, reach.x1, reach.y1);
    apply_dab(*_engine, _pil, _settings(), {_clone_src, _clone_anchor}, {ix, iy, dx, dy});
}

void StudioCanvas::_stroke_to(double ix, double iy) {
    // Reads _last but does not advance it; mouseMoveEvent does that after the whole segment
    // succeeded.
    for (const Dab& d : stroke_dabs(_last, {ix, iy}, _img_r())) _dab(d.x, d.y, d.dx, d.dy);
}

// ---- pointer input ----

void StudioCanvas::_start_stroke(PointF at) {
    // The recorder must be started before the first dab, which already hands it the tiles to keep.
    _stroke_record.begin(_pil.width(), _pil.height());
    _painting = true;
    // Each stroke sets a new anchor, while the clone source stays until another one is picked.
    _clone_anchor = at;
    _last = at;
    if (!_guarded([&] { _dab(at.x, at.y); })) return _end_stroke();
    _refresh();
}

void StudioCanvas::_end_stroke() {
    _painting = false;
    // One history step per stroke, however long: the tiles it reached.
    _guarded([&] { _history.push(HistoryEntry::patches(_stroke_record.take())); });
    _refresh();
}

void StudioCanvas::_draw_shape() {
    // Width is an eighth of the brush size, at least 2: size 40 gives 5, size 10 gives 2.
    const int w = std::max(2, int(size / 8.0));
    const std::optional<raster::Color> fill = shape_fill ? std::optional<raster::Color>(color) : std::nullopt;
    const PointF a = *_shape_start, b = *_shape_cur;
    // Clearing the drag first, after copying its ends, means a failure below cannot leave a shape
    // half under way.
    _shape_start.reset();
    _shape_cur.reset();
    // Outline, arrow head and fill all lie within the box grown by the head's length and the width.
    const double m = std::max(12, 4 * w) + w + 4;
    _guarded([&] {
        std::vector<Patch> before =
            box_patch(_pil, int(std::floor(std::min(a.x, b.x) - m)), int(std::floor(std::min(a.y, b.y) - m)),
                      int(std::ceil(std::max(a.x, b.x) + m)), int(std::ceil(std::max(a.y, b.y) + m)));
        // The entry is built from the old pixels before drawing and pushed only once the drawing
        // succeeded.
        HistoryEntry entry = HistoryEntry::patches(std::move(before));
        engines::geometry::annotate::draw(_pil, shape, {a.x, a.y}, {b.x, b.y}, color, w, fill);
        _history.push(std::move(entry));
    });
    _refresh();
}

void StudioCanvas::mousePressEvent(QMouseEvent* e) {
    setFocus();
    const QPointF pos = e->position();
    // Tested first, so panning works with any tool; with Shift held, any button pans.
    if (e->button() == Qt::MiddleButton || (e->modifiers() & Qt::ShiftModifier)) {
        _panning = true;
        _pan_last = pos;
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    const PointF at = _w2i(pos.x(), pos.y());
    // Comes before the bounds check, so a lasso may start outside the picture.
    if (tool == Tool::Lasso) {
        _lasso = std::vector<PointF>{at};
        update();
        return;
    }
    // The right and bottom edges are exclusive, which keeps the truncated position a valid pixel:
    // in a picture 800 wide, 799.9 gives column 799 and 800 is refused.
    if (!(at.x >= 0 && at.x < _pil.width() && at.y >= 0 && at.y < _pil.height())) return;
    if (tool == Tool::Wand) {
        _wand_select(int(at.x), int(at.y));
        return;
    }
    if (tool == Tool::Object) {
        // A click that hits no object clears the active one, and then no drag starts.
        _objects.set_active(_obj_at(at.x, at.y));
        _obj_drag = _objects.active() != nullptr;
        _notify_objects();
        update();
        return;
    }
    // A chosen shape takes precedence over the brush tools, but not over lasso, wand or object,
    // which have returned by now.
    if (shape != Shape::None) {
        _shape_start = at;
        _shape_cur = at;
        update();
        return;
    }
    if (tool == Tool::Clone && ((e->modifiers() & Qt::ControlModifier) || _arm_clone)) {
        _clone_src = at;
        // Arming lasts for one click; the next one paints.
        _arm_clone = false;
        _status("클론 소스 지정됨 — 이제 다른 곳을 칠하면 복제됩니다.");
        update();
        return;
    }
    if (tool == Tool::Clone && !_clone_src) {
        _status("먼저 Ctrl+클릭(또는 [클론 소스])으로 복제할 지점을 지정하세요.");
        return;
    }
    _start_stroke(at);
}

void StudioCanvas::mouseMoveEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    // Stored before any branch returns, so the ring is at the right place when the gesture ends.
    _cursor = pos;
    if (_panning && _pan_last) {
        _view.pan(pos.x() - _pan_last->x(), pos.y() - _pan_last->y());
        _pan_last = pos;
        update();
        return;
    }
    if (_obj_drag) {
        // The active object is looked up on each move because it may have been deleted during the
        // drag. Its centre jumps to the pointer; no grab offset is kept.
        if (InsertedObject* o = active()) {
            const PointF at = _w2i(pos.x(), pos.y());
            o->cx = at.x, o->cy = at.y;
            update();
            return;
        }
    }
    if (_lasso) {
        _lasso->push_back(_w2i(pos.x(), pos.y()));
        update();
        return;
    }
    if (_shape_start) {
        _shape_cur = _w2i(pos.x(), pos.y());
        update();
        return;
    }
    if (_painting) {
        const PointF at = _w2i(pos.x(), pos.y());
        // Kept because _last is about to move on, and the redraw must cover both ends of the
        // segment.
        const PointF from = _last.value_or(at);
        // A dab that cannot run ends the stroke; what it had changed stays undoable.
        if (!_guarded([&] { _stroke_to(at.x, at.y); })) return _end_stroke();
        _last = at;
        // The margin has to cover whatever the dabs changed, or stale pixels stay visible until
        // _end_stroke rebuilds the pixmap. A radius of 20 gives 58.
        const double m = _img_r() * 2.6 + 6;
        _refresh_region(std::min(from.x, at.x) - m, std::min(from.y, at.y) - m, std::max(from.x, at.x) + m,
                        std::max(from.y, at.y) + m);
    }
    update();
}

void StudioCanvas::mouseReleaseEvent(QMouseEvent*) {
    // Releasing any button ends the gesture. If undo or redo already ended it, the flags are clear
    // and nothing more is committed.
    _panning = false;
    _obj_drag = false;
    if (_lasso) {
        _commit_lasso();
        return;
    }
    if (_shape_start && _shape_cur) {
        _draw_shape();
        return;
    }
    if (_painting) _end_stroke();
}

}  // namespace features::studio
