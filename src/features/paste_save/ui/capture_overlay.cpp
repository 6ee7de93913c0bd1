#include "features/paste_save/ui/capture_overlay.h"

#include "features/paste_save/capture.h"
#include "toolkit/imaging_qt.h"
#include "widgets/theme.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace features::paste_save::capture {

RegionOverlay::RegionOverlay(CaptureDone on_done, const QString& instruction)
    : QWidget(nullptr), _on_done(std::move(on_done)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
    // The caller's instruction stands at the top, letting the mouse through so
    // that a drag may start beneath it; the overlay has no text of its own.
    if (!instruction.isEmpty()) {
        _instruction = new QLabel(instruction, this);
        _instruction->setObjectName(QStringLiteral("capture_instruction"));
        _instruction->setAttribute(Qt::WA_TransparentForMouseEvents);
        _instruction->setStyleSheet(
            QStringLiteral("QLabel{color:white;background:rgba(12,15,22,200);border-radius:8px;"
                           "padding:8px 16px;font-size:15px;font-weight:700;}"));
        _instruction->adjustSize();
    }
    // The screen is taken before the overlay covers it, and the selection is cut
    // from that picture: a grab after the overlay hides could still find the
    // overlay on the screen, since the window system and a compositor remove a
    // window in their own time, and without a compositor a translucent window
    // shows black rather than the desktop beneath. Under Wayland the picture
    // comes from the desktop portal, which answers later.
    take_screen(this, [this](Shot shot) { _show_over(std::move(shot)); });
}

void RegionOverlay::_show_over(Shot shot) {
    QScreen* screen = QGuiApplication::primaryScreen();
    _layout = locate_primary(shot);
    if (!screen || !_layout) {
        _finish({.problem = shot.problem});
        return;
    }
    setGeometry(screen->geometry());
    _origin = screen->geometry().topLeft();
    _picture = std::move(*shot.image);
    const QRect part = _layout->screen_in_picture();
    _shot = QPixmap::fromImage(_picture.copy(part));
    // The picture holds device pixels, whatever scale the desktop uses.
    _shot.setDevicePixelRatio(qreal(part.width()) / std::max(1, screen->geometry().width()));
    showFullScreen();
}

void RegionOverlay::resizeEvent(QResizeEvent*) {
    if (!_instruction) return;
    _instruction->adjustSize();
    _instruction->move((width() - _instruction->width()) / 2, 24);
}

void RegionOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const std::optional<QRect> r = _start && _cur ? std::optional(selection_rect(*_start, *_cur)) : std::nullopt;
    if (!_shot.isNull()) {
        // The taken picture, dimmed everywhere but in the selection.
        p.drawPixmap(rect(), _shot);
        if (r) p.setClipRegion(QRegion(rect()).subtracted(*r));
        p.fillRect(rect(), QColor(12, 15, 22, 110));
        p.setClipping(false);
    } else {
        p.fillRect(rect(), QColor(12, 15, 22, 110));
        if (r) {
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(*r, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
    if (!r) return;
    p.setPen(QPen(QColor(widgets::theme::PRIMARY), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(*r);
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
        _finish({});
        return;
    }
    const QRect r = selection_rect(*_start, *_cur);
    hide();
    if (!selection_is_large_enough(r)) {
        _finish({});
        return;
    }
    _finish({.image = cut_from_shot(r)});
}

std::optional<raster::Image> RegionOverlay::cut_from_shot(const QRect& r) const {
    if (_picture.isNull() || !_layout) return std::nullopt;
    // The selection is in the screen's logical pixels; the picture may hold
    // device pixels and other screens too.
    const QRect pixels = _layout->to_picture(r);
    if (pixels.isEmpty()) return std::nullopt;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return at_screen_pixels(_picture.copy(pixels), r.size(), screen ? screen->devicePixelRatio() : 1.0);
}

void RegionOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        event->ignore();
        return;
    }
    hide();
    _finish({});
}

void RegionOverlay::_finish(Captured result) {
    CaptureDone done = std::move(_on_done);
    _on_done = nullptr;
    close();
    if (done) done(std::move(result));
}

void DeleteLater::operator()(QObject* object) const { object->deleteLater(); }

OverlayHandle capture_region(CaptureDone on_done, const QString& instruction) {
    return OverlayHandle(new RegionOverlay(std::move(on_done), instruction));
}

}  // namespace features::paste_save::capture
