// The geometry and gestures of the head-line canvas, without widgets: where
// the picture sits in the view, the mapping between view and source pixels,
// which line a pointer height grabs, the crop frame and its shade bands, and
// the drag that moves a line or the picture. The canvas widget only paints
// and forwards the mouse.
#pragma once

#include "features/idphoto/idphoto_specs.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace features::idphoto {

// Grab distance of the two lines, in view pixels.
inline constexpr int GRAB = 9;
// The crown and chin lines never come closer than this, in source pixels.
inline constexpr double MIN_LINE_GAP = 8.0;

// An integer rectangle in view pixels; right and bottom are the last column
// and row inside it.
struct ViewRect {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w - 1; }
    int bottom() const { return y + h - 1; }
    bool operator==(const ViewRect&) const = default;
};

// The picture of pic_w x pic_h (0 x 0: none) fitted into a widget of
// widget_w x widget_h. Computed from the sizes alone, so the canvas makes a
// new one at every use and never caches it.
class HeadView {
public:
    HeadView(int widget_w, int widget_h, int pic_w, int pic_h);

    bool has_picture() const { return _pic_w > 0 && _pic_h > 0; }
    // The picture rectangle, centred inside a 10-pixel margin; empty without a picture.
    ViewRect fit() const { return _fit; }
    // View pixels per source pixel, from the truncated width; 1.0 without a picture.
    double k() const;
    std::pair<double, double> to_view(double x, double y) const;
    std::pair<double, double> to_img(double vx, double vy) const;
    // "crown" or "chin" when `vy` lies within GRAB of that line (the crown
    // first), else empty; always empty without a picture or a head.
    std::string hit(double vy, const features::idphoto::specs::Head* head) const;
    // The crop box in view pixels, each side at least 1.
    ViewRect crop_rect(const std::array<double, 4>& box) const;
    // The shade outside `crop` inside the picture: top, bottom, left, right.
    // A band may come out empty or negative when the box leaves the picture.
    std::array<ViewRect, 4> shade_bands(const ViewRect& crop) const;

private:
    int _pic_w = 0, _pic_h = 0;
    ViewRect _fit;
};

// The gesture under way: none, a line drag ("crown", "chin") or a picture
// drag ("move"). Its kind is fixed at the press.
class HeadDrag {
public:
    // What one pointer movement of a gesture did.
    struct Step {
        bool changed = false;                             // emit `changed`
        std::optional<std::pair<double, double>> panned;  // emit `panned` first, with dx, dy in source pixels
    };

    const std::string& kind() const { return _kind; }
    const std::optional<std::pair<double, double>>& last() const { return _last; }
    bool active() const { return !_kind.empty(); }

    // A press at view (vx, vy): starts a line drag on a grabbed line, else a
    // picture drag. Nothing starts without a picture.
    void press(const HeadView& view, double vx, double vy, const features::idphoto::specs::Head* head);
    // A movement to view (vx, vy) while the gesture runs: moves the line of
    // `head` (and clears its `automatic`), or reports the picture's movement.
    Step move(const HeadView& view, double vx, double vy, features::idphoto::specs::Head* head);
    void release();

private:
    std::string _kind;
    std::optional<std::pair<double, double>> _last;
};

}  // namespace features::idphoto
