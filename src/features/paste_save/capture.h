// Screen capture of the primary screen: the whole screen, or a rectangle the
// user drags on the overlay of capture_overlay.h over a picture of the whole
// screen. The picture comes from QScreen::grabWindow on X11, and from the
// desktop portal under Wayland (where a grab gives nothing) or when the grab
// fails. Where no picture can be had the result is nothing. GUI thread only.
#pragma once

#include "raster/image.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>

namespace features::paste_save::capture {

using ShotDone = std::function<void(std::optional<QImage> shot)>;

// Takes the whole primary screen. `done` runs once, from the event loop,
// unless `context` is gone by then.
void take_screen(QObject* context, ShotDone done);

// The whole primary screen as an "RGBA" picture, handed to `done` as take_screen does.
void capture_full(QObject* context, std::function<void(std::optional<raster::Image>)> done);

// The selection dragged from `a` to `b`, any direction: as wide and tall as
// the distance dragged (400 x 300 pixels for a 400 x 300 drag); a click is empty.
QRect selection_rect(QPoint a, QPoint b);

// A selection is captured only when it is wider and taller than 4 pixels.
bool selection_is_large_enough(const QRect& r);

}  // namespace features::paste_save::capture
