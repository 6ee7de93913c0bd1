// The region capture: a dimmed, frameless, full-screen overlay over the primary
// screen on which the user drags a rectangle. The screen is taken first
// (capture.h's take_screen) and its part of the picture shown dimmed beneath
// it once it is there (the portal's picture shows every screen); no picture
// ends the capture with nothing and the reason; on release the overlay hides
// and the rectangle, cut from that picture, is handed to the callback; Escape,
// a release without a press or a selection of 4 pixels or less on a side hands
// over nothing. The callback runs once, after the overlay has closed. A short
// instruction (the child "capture_instruction") stands at the top.
#pragma once

#include "features/paste_save/capture.h"
#include "raster/image.h"

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QLabel;

#include <functional>
#include <memory>
#include <optional>

namespace features::paste_save::capture {

using CaptureDone = std::function<void(Captured)>;

class RegionOverlay : public QWidget {
    Q_OBJECT

public:
    // Takes the screen, then shows itself full screen over the primary screen,
    // with the caller's `instruction` at the top (none when it is empty).
    explicit RegionOverlay(CaptureDone on_done, const QString& instruction = {});

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows the overlay over the screen's picture, or ends when there is none.
    void _show_over(Shot shot);
    // Takes the callback (so that it runs at most once), closes, then calls it.
    void _finish(Captured result);
    // The selection `r` (overlay coordinates) of the picture taken at the start.
    std::optional<raster::Image> cut_from_shot(const QRect& r) const;

    CaptureDone _on_done;
    QPoint _origin;
    std::optional<QPoint> _start;
    std::optional<QPoint> _cur;
    QImage _picture;                   // what was taken, whole
    std::optional<ShotLayout> _layout;  // where the covered screen is in it
    QPixmap _shot;                     // the covered screen's part, painted beneath
    QLabel* _instruction = nullptr;
};

// Drops the overlay through the event loop, so that a callback may let go of
// the overlay that is calling it.
struct DeleteLater {
    void operator()(QObject* object) const;
};
using OverlayHandle = std::unique_ptr<RegionOverlay, DeleteLater>;

// Starts a region capture. The caller keeps the handle until `on_done` ran.
OverlayHandle capture_region(CaptureDone on_done, const QString& instruction = {});

}  // namespace features::paste_save::capture
