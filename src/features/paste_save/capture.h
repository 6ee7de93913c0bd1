// Screen capture of the primary screen: the whole screen, or a rectangle the
// user drags on the overlay of capture_overlay.h. Where the screen cannot be
// grabbed (no primary screen, a session that refuses grabs) the result is
// nothing, which the caller reports. GUI thread only.
#pragma once

#include "raster/image.h"

#include <QPoint>
#include <QRect>

#include <optional>

namespace features::paste_save::capture {

// The whole primary screen as an "RGBA" picture.
std::optional<raster::Image> capture_full();

// The selection dragged from `a` to `b`, any direction: as wide and tall as
// the distance dragged (400 x 300 pixels for a 400 x 300 drag); a click is empty.
QRect selection_rect(QPoint a, QPoint b);

// A selection is captured only when it is wider and taller than 4 pixels.
bool selection_is_large_enough(const QRect& r);

}  // namespace features::paste_save::capture
