// Screen capture of the primary screen: the whole screen, or a rectangle the
// user drags on the overlay of capture_overlay.h over a picture of the whole
// screen. The picture comes from QScreen::grabWindow on X11, and from the
// desktop portal under Wayland (where a grab gives nothing) or when the grab
// fails. Where no picture can be had the result says why, unless the user
// cancelled. GUI thread only.
#pragma once

#include "platform/portal_screenshot.h"
#include "raster/image.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace features::paste_save::capture {

// A picture taken of the screen, or why there is none.
struct Shot {
    std::optional<QImage> image;
    // The picture shows the whole desktop (every screen, as the portal takes
    // it), not the primary screen alone (as a grab does).
    bool whole_desktop = false;
    // Why there is no picture, in Korean for the user; empty when there is
    // one or the user cancelled, which is not reported.
    QString problem;
};

using ShotDone = std::function<void(Shot shot)>;

// Takes a picture of the screen. `done` runs once, from the event loop,
// unless `context` is gone by then.
void take_screen(QObject* context, ShotDone done);

// What a capture hands over: the picture, or why there is none (empty: there
// is a picture, or the user cancelled).
struct Captured {
    std::optional<raster::Image> image;
    QString problem;
};

// The whole primary screen as an "RGBA" picture, handed to `done` as take_screen does.
void capture_full(QObject* context, std::function<void(Captured)> done);

// The selection dragged from `a` to `b`, any direction, both corners
// included: a drag from (100, 100) to (104, 104) is 5 x 5 pixels, a click 1 x 1.
QRect selection_rect(QPoint a, QPoint b);

// A selection is captured only when it is wider and taller than 4 pixels.
bool selection_is_large_enough(const QRect& r);

// What the user is told when the portal gave no picture; empty for a picture
// or a capture the user cancelled.
QString problem_text(const platform::PortalAnswer& answer);

// Where one screen lies in a picture the capture took. A grab pictures that
// screen alone. The desktop portal pictures the whole desktop: the rectangle
// around every screen's logical geometry, at one pixel ratio for all of it
// (compositors render it at the highest screen scale), whatever the screens'
// arrangement and scales. Plain geometry, no widget.
class ShotLayout {
public:
    // `screens`: the logical geometry of every screen of the desktop;
    // `screen`: the one the overlay covers; `picture`: the picture's size in
    // pixels; `whole_desktop` as in Shot.
    ShotLayout(const std::vector<QRect>& screens, const QRect& screen, QSize picture, bool whole_desktop);

    // Whether the picture holds any of the screen.
    bool valid() const { return !screen_in_picture().isEmpty(); }
    // The picture's pixels that show the screen, inside the picture.
    QRect screen_in_picture() const;
    // A selection in the screen's own logical coordinates (its top left at
    // 0, 0) as the picture's pixels that show it, inside the screen's part.
    QRect to_picture(const QRect& selection) const;

private:
    QRect _picture;     // the whole picture: (0, 0) and its size
    QPointF _origin;    // where the screen's top left falls in the picture
    double _sx = 1.0;   // the picture's pixels per logical unit, across
    double _sy = 1.0;   // and down
    QSize _logical;     // the screen's logical size
};

// A part cut from a shot that shows `logical` logical pixels of a screen
// whose own pixel ratio is `ratio`, at that screen's own pixels: the portal
// renders the whole desktop at its highest scale, so beside a scale-2 screen
// a scale-1 screen's part holds twice its pixels, which are averaged back.
// A part already at (or below) the screen's pixels is kept as it is.
raster::Image at_screen_pixels(const QImage& part, QSize logical, qreal ratio);

// Where the primary screen lies in the shot's picture (all of the picture
// where no screen is known). Nothing when the shot has no picture, or when
// its picture shows none of the screen: the shot's problem then says so.
std::optional<ShotLayout> locate_primary(Shot& shot);

}  // namespace features::paste_save::capture
