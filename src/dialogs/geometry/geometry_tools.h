// The widget-free half of the geometry dialog: the first tab's straighten and
// crop, the percent fill of the resize fields, the thirds grid of the preview
// and the perspective corner canvas's mapping and drag state.
#pragma once

#include "engines/geometry/geometry.h"
#include "raster/image.h"

#include <array>
#include <optional>
#include <string>

namespace dialogs::geometry {

// Longest side of the preview proxy, in pixels.
inline constexpr int PROXY = 720;
// Largest width or height the resize fields accept.
inline constexpr int MAX_SIDE = 12000;
inline constexpr int ANGLE_MIN = -45, ANGLE_MAX = 45;
inline constexpr int PCT_MIN = 5, PCT_MAX = 400;

// The first tab's controls.
struct CropParams {
    int angle = 0;          // whole degrees, counter-clockwise
    int aspect_index = 0;   // row of engines::geometry::ASPECTS
    bool circular = false;  // wins over the aspect
};

// Straighten by the angle, then the circle or, with a ratio, the aspect crop.
raster::Image crop_result(const raster::Image& src, const CropParams& p);

// The angle label: the value and "°", no plus sign.
std::string angle_text(int angle);

struct WH {
    int w = 0, h = 0;
    bool operator==(const WH&) const = default;
};

// A typed size as the spin boxes hold it: each side clamped to 1..MAX_SIDE.
WH clamp_size(double w, double h);

// The resize fields after "% 적용" at `pct` percent of the W x H image
// (not of the current fields): trunc(side * pct / 100), kept within 1..MAX_SIDE.
WH pct_to_wh(int W, int H, int pct);

// One line of the thirds grid, in label pixels.
struct Line {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Line&) const = default;
};
// The four grid lines over a pw x ph pixmap centred in a lw x lh label
// (vertical then horizontal, for i = 1 and then 2), floor division throughout.
std::array<Line, 4> thirds_lines(int lw, int lh, int pw, int ph);

// How the corner canvas fits the proxy into itself.
struct Fit {
    double ox = 0, oy = 0, s = 1;
};

// The four corners over a pw x ph proxy and the drag of one of them. Corners
// are proxy pixels, top-left, top-right, bottom-right, bottom-left, and always
// lie within 0..pw x 0..ph; they may cross or coincide.
class CornerCanvas {
public:
    static constexpr double INSET = 0.12;
    static constexpr double CATCH = 14.0;  // half side of the square a press must fall in
    static constexpr int MARGIN = 12;      // widget width and height less this are filled

    CornerCanvas(int pw, int ph);

    int pw() const { return _pw; }
    int ph() const { return _ph; }

    // The fit into a widget of ww x wh logical pixels.
    Fit fit(int ww, int wh) const;
    engines::geometry::Pt i2w(const Fit& f, double ix, double iy) const;
    engines::geometry::Pt w2i(const Fit& f, double wx, double wy) const;

    // A press at widget point (px, py): grabs the first corner, in list order,
    // whose widget position is less than CATCH away on both axes. Returns the
    // grabbed index or none.
    std::optional<int> press(int ww, int wh, double px, double py);
    // Moves the grabbed corner to the pointer, clamped to the proxy. Returns
    // whether a corner moved (a repaint is due).
    bool move(int ww, int wh, double px, double py);
    void release() { _drag.reset(); }
    std::optional<int> drag() const { return _drag; }

    // The corners in the pixels of the W x H image the proxy was made from:
    // x scaled by W / pw and y by H / ph, neither rounded nor clamped.
    engines::geometry::Quad base_corners(int W, int H) const;

    engines::geometry::Quad corners;

private:
    int _pw = 1, _ph = 1;
    std::optional<int> _drag;
};

}  // namespace dialogs::geometry
