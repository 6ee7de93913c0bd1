/*
 * Covers the primary screen with a dimmed window on which the user drags out a rectangle, then
 * hands the grabbed area to a callback. A press sets both corners, moves update the second one,
 * and the release checks the size and grabs. Escape, a selection that is too small and a missing
 * screen report nullopt instead. All these ends go through _finish, which calls the callback at
 * most once.
 */
#include "features/capture_overlay.h"

#include "features/capture.h"
#include "ui/theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace features::capture {

RegionOverlay::RegionOverlay(CaptureDone on_done) : QWidget(nullptr), _on_done(std::move(on_done)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        // Queued, because the constructor is still running: a direct call would reach the callback
        // before the caller holds the overlay's handle.
        QMetaObject::invokeMethod(
            this, [this] { _finish(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    setGeometry(screen->geometry());
    // Mouse positions are relative to the overlay, while the grab needs desktop coordinates. On a
    // screen whose corner is at (1920, 0), the point (10, 20) becomes (1930, 20).
    _origin = screen->geometry().topLeft();
    showFullScreen();
}

void RegionOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(12, 15, 22, 110));
    if (!_start || !_cur) return;
    const QRect r = selection_rect(*_start, *_cur);
    // Clear mode erases the dimming inside the selection, so the screen shows through undimmed.
    // Normal mode has to return before the border is drawn, or the border would be erased too.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(r, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(QColor(ui::theme::PRIMARY), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

void RegionOverlay::mousePressEvent(QMouseEvent* event) {
    _start = _cur = event->position().toPoint();
    update();
}

void RegionOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!_start) return;
    _cur = event->position().toPoint();
    update();
}

void RegionOverlay::mouseReleaseEvent(QMouseEvent*) {
    if (!_start) {
        _finish(std::nullopt);
        return;
    }
    const QRect r = selection_rect(*_start, *_cur);
    hide();
    if (!selection_is_large_enough(r)) {
        _finish(std::nullopt);
        return;
    }
    // Let the hidden overlay leave the screen before the grab.
    QApplication::processEvents();
    _finish(grab_screen_area(r.translated(_origin)));
}

void RegionOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        event->ignore();
        return;
    }
    hide();
    _finish(std::nullopt);
}

void RegionOverlay::_finish(std::optional<raster::Image> result) {
    // The callback is moved out before close() and before it is called, so a second call of
    // _finish finds nothing to run.
    CaptureDone done = std::move(_on_done);
    _on_done = nullptr;
    close();
    if (done) done(std::move(result));
}

// Deferred deletion lets the handle be dropped inside the callback, while an event handler of the
// overlay is still on the call stack.
void DeleteLater::operator()(QObject* object) const { object->deleteLater(); }

OverlayHandle capture_region(CaptureDone on_done) { return OverlayHandle(new RegionOverlay(std::move(on_done))); }

}  // namespace features::capture
