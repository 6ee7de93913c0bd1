/*
 * Holds the committed picture apart from what is on screen: _pil is the edited picture, _pix the
 * pixmap painted, which may be a preview. Edits build a new picture from _pil and pass it to
 * _commit, which records the undo step and notifies the page. Painting also stores the rectangle
 * the picture occupies, and the mouse handlers read that rectangle to turn drags into a selection
 * or a tile position. While an overlay tile is being placed, the mouse moves the tile and no new
 * selection is started.
 */
#include "features/editor/ui/editor_canvas.h"

#include "core/errors.h"
#include "core/fit.h"
#include "features/editor/upscale_flow.h"
#include "raster/convert.h"
#include "raster/geometry.h"
#include "raster/resample.h"
#include "toolkit/imaging_qt.h"
#include "toolkit/imaging_stickers.h"
#include "widgets/theme.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

namespace features::editor {

namespace {

// The pixmap of `img`; a pixmap that could not be made (no memory) is a failure.
QPixmap pixmap_of(const raster::Image& img) {
    QPixmap pix = toolkit::imaging::pil_to_qpixmap(img);
    if (pix.isNull() && !img.empty())
        throw core::errors::Error("the picture could not be shown", core::errors::Kind::Memory);
    return pix;
}

}  // namespace

EditorCanvas::EditorCanvas(std::function<void()> on_change) : QWidget(nullptr), _on_change(std::move(on_change)) {
    setMinimumHeight(300);
    setCursor(Qt::CrossCursor);
}

void EditorCanvas::load(const raster::Image& pil) {
    raster::Image rgba = raster::convert(pil, raster::Mode::RGBA);
    rgba.detach();  // never the caller's pixels, whatever the conversion shared
    // Made before any member changes, so a failed pixmap leaves the old picture and history in
    // place.
    QPixmap pix = pixmap_of(rgba);
    _pil = std::move(rgba);
    _undo.clear();
    _sel.reset();
    _text_on = false;
    _text_rot.reset();
    _text_pix = QPixmap();
    _pix = std::move(pix);
    update();
    _notify();
}

std::optional<raster::Image> EditorCanvas::export_image() const {
    if (!_pil) return std::nullopt;
    return *_pil;  // copy-on-write: later edits of either never reach the other
}

bool EditorCanvas::undo() {
    if (!_undo.can_undo() || !_pil) return false;
    // The pixmap comes from the step while it is still in the history; if it fails, the step
    // remains and undo can be tried again.
    QPixmap pix = pixmap_of(*_undo.newest_undo().whole_image());
    _undo.undo(*_pil);
    _pix = std::move(pix);
    _sel.reset();
    update();
    _notify();
    return true;
}

void EditorCanvas::clear() {
    _pil.reset();
    _undo.clear();
    _sel.reset();
    _pix = QPixmap();
    update();
    _notify();
}

// Callers must have checked that _pil is set, since it is dereferenced here. The step takes the
// old picture before it is overwritten.
void EditorCanvas::_commit(raster::Image next) {
    QPixmap pix = pixmap_of(next);
    _undo.push(core::history::Step::whole(*_pil));
    _pil = std::move(next);
    _pix = std::move(pix);
    _sel.reset();
    update();
    _notify();
}

void EditorCanvas::rotate(bool clockwise) {
    if (!_pil) return;
    _commit(clockwise ? raster::rotate270(*_pil) : raster::rotate90(*_pil));
}

void EditorCanvas::flip(bool horizontal) {
    if (!_pil) return;
    _commit(horizontal ? raster::flip_left_right(*_pil) : raster::flip_top_bottom(*_pil));
}

void EditorCanvas::replace(const raster::Image& pil) {
    if (!_pil) return;
    raster::Image rgba = raster::convert(pil, raster::Mode::RGBA);
    rgba.detach();
    // Every edit works on the picture's own numbers: a result that lost the
    // profile on the way is still in the picture's colour space.
    if (rgba.info().icc.empty()) rgba.info().icc = _pil->info().icc;
    _commit(std::move(rgba));
}

// Leaves _pil alone and does not call _notify: the page's callback clears its pending preview and
// resets its sliders, which would cancel the very preview being shown.
void EditorCanvas::show_preview(const raster::Image& pil) {
    if (pil.empty()) return;
    _pix = pixmap_of(pil);
    _sel.reset();
    update();
}

void EditorCanvas::clear_preview() { _rebuild(); }

bool EditorCanvas::crop_to_selection() {
    if (!_pil || !_sel) return false;
    // The selection is mapped onto the committed picture's size, so the crop is cut from
    // full-resolution pixels and not from the scaled pixmap.
    const std::optional<CropBox> box = crop_box(*_sel, QSize(_pil->width(), _pil->height()));
    if (!box) return false;
    _commit(raster::crop(*_pil, box->x0, box->y0, box->x1, box->y1));
    return true;
}

void EditorCanvas::upscale(int factor) {
    if (!_pil) return;
    // Tested before resizing, so a refused size is never allocated.
    if (!upscale_fits(_pil->width(), _pil->height(), factor)) {
        QMessageBox::information(this, QStringLiteral("업스케일"),
                                 QStringLiteral("결과 이미지가 너무 큽니다. 더 작은 배율을 사용하세요."));
        return;
    }
    _commit(raster::resize(*_pil, _pil->width() * factor, _pil->height() * factor, raster::Filter::Lanczos));
}

void EditorCanvas::_rebuild() {
    _pix = _pil ? pixmap_of(*_pil) : QPixmap();
    update();
    _notify();
}

void EditorCanvas::_notify() {
    if (_on_change) _on_change();
}

QRect EditorCanvas::_fit_rect() const {
    if (_pix.isNull()) return {};
    return core::fit::fit_rect(size(), _pix.size());
}

void EditorCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(widgets::theme::SURFACE_ALT));
    if (_pix.isNull()) {
        p.setPen(QColor(widgets::theme::TEXT_MUTED));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("이미지를 붙여넣거나 파일을 열어주세요."));
        return;
    }
    // Kept for the mouse handlers and _text_rect, which must use the same rectangle the picture
    // was last painted in.
    _img_rect = _fit_rect();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(_img_rect, _pix);

    const QColor primary(widgets::theme::PRIMARY);
    if (_text_on && !_text_pix.isNull()) {
        const QRect tr = _text_rect();
        if (tr.isValid()) {
            p.drawPixmap(tr, _text_pix);
            p.setPen(QPen(primary, 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(tr.adjusted(-2, -2, 2, 2));
        }
        return;
    }
    // Placement is on but the tile has nothing to draw; the selection stays hidden all the same.
    if (_text_on) return;

    // A finished selection is mapped onto the current rectangle at each paint, so it follows a
    // resize; a drag in progress is drawn from raw widget positions.
    QRect r;
    if (_sel)
        r = selection_on(*_sel, _img_rect);
    else if (_dragging)
        r = span(_start, _cur);
    else
        return;
    p.setPen(QPen(primary, 2, Qt::DashLine));
    p.setBrush(QColor(primary.red(), primary.green(), primary.blue(), 40));
    p.drawRect(r);
}

void EditorCanvas::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (_text_on) {
        if (_img_rect.contains(p)) {
            _text_drag = true;
            _move_text_to(p);
        }
        return;
    }
    if (_pix.isNull() || !_img_rect.contains(p)) return;
    _dragging = true;
    _start = _cur = p;
    _sel.reset();
    update();
}

void EditorCanvas::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (_text_on) {
        if (_text_drag) _move_text_to(p);
        return;
    }
    if (!_dragging) return;
    _cur = p;
    update();
}

void EditorCanvas::mouseReleaseEvent(QMouseEvent* e) {
    if (_text_on) {
        _text_drag = false;
        return;
    }
    if (!_dragging) return;
    _dragging = false;
    _cur = e->position().toPoint();
    _sel = selection_from_drag(_start, _cur, _img_rect);
    update();
}

void EditorCanvas::_move_text_to(QPoint pos) {
    const std::optional<QPointF> c = tile_centre_at(pos, _img_rect);
    // A position that gives no centre leaves the tile where it was.
    if (!c) return;
    _text_cx = c->x();
    _text_cy = c->y();
    update();
}

void EditorCanvas::enter_text_mode(const raster::Image& tile, int angle) {
    _text_on = true;
    // The centre is stored as fractions of the picture, so 0.5, 0.5 is the middle at any size.
    _text_cx = 0.5;
    _text_cy = 0.5;
    set_text_tile(tile, angle);
}

void EditorCanvas::set_text_tile(const raster::Image& tile, int angle) {
    // The turned tile is kept twice: the image for stamping, the pixmap for painting. The centre
    // is untouched, so a changed setting does not move the tile.
    raster::Image rot = angle != 0 ? raster::rotate(tile, angle, raster::Filter::Bicubic, true) : tile;
    QPixmap pix = pixmap_of(rot);
    _text_rot = std::move(rot);
    _text_pix = std::move(pix);
    update();
}

QRect EditorCanvas::_text_rect() const {
    if (!_text_rot || _text_pix.isNull() || !_pil) return {};
    return tile_rect(_img_rect, _pil->width(), QSize(_text_rot->width(), _text_rot->height()), {_text_cx, _text_cy});
}

bool EditorCanvas::commit_text() {
    bool stamped = false;
    if (_text_on && _pil && _text_rot) {
        const QPointF c = stamp_centre({_text_cx, _text_cy}, QSize(_pil->width(), _pil->height()));
        // Same order as in _commit: the new picture and its pixmap first, then the step, then the
        // members. An exception on the way leaves the tile in placement.
        raster::Image next = toolkit::imaging::paste_tile(*_pil, *_text_rot, c.x(), c.y());
        QPixmap pix = pixmap_of(next);
        _undo.push(core::history::Step::whole(*_pil));
        _pil = std::move(next);
        _pix = std::move(pix);
        stamped = true;
    }
    _text_on = false;
    _text_rot.reset();
    _text_pix = QPixmap();
    if (stamped) {
        update();
        _notify();
    } else {
        _rebuild();
    }
    return stamped;
}

// The tile was painted over _pix and never into it, so a repaint is enough to remove it.
void EditorCanvas::cancel_text() {
    _text_on = false;
    _text_rot.reset();
    _text_pix = QPixmap();
    update();
}

}  // namespace features::editor
