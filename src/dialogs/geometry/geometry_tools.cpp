/*
 * Holds the arithmetic for cropping, sizing, guide lines and corner dragging, free of widgets.
 * CornerCanvas keeps its corners in the pixels of a _pw by _ph picture; press() and move() take
 * widget coordinates and work out the fit anew from the widget size passed in. move() has no
 * effect until press() has caught a corner.
 */
#include "dialogs/geometry/geometry_tools.h"

#include <algorithm>
#include <cmath>

namespace dialogs::geometry {

namespace G = engines::geometry;

raster::Image crop_result(const raster::Image& src, const CropParams& p) {
    // Straightening comes first, so the circle or ratio is cut from the turned image; a circular
    // crop ignores the aspect.
    raster::Image out = G::straighten(src, p.angle);
    if (p.circular) return G::circular(out);
    const size_t i = size_t(std::clamp(p.aspect_index, 0, int(G::ASPECTS.size()) - 1));
    if (const auto& ratio = G::ASPECTS[i].ratio) return G::crop_ratio(out, ratio);
    return out;
}

std::string angle_text(int angle) { return std::to_string(angle) + "°"; }

WH clamp_size(double w, double h) {
    auto side = [](double v) {
        // Negated because comparisons with NaN are false; converting NaN or a huge double to int
        // would be undefined.
        if (!(v >= 1)) return 1;  // NaN too
        return v >= MAX_SIDE ? MAX_SIDE : int(v);
    };
    return {side(w), side(h)};
}

WH pct_to_wh(int W, int H, int pct) {
    const double p = pct / 100.0;
    return clamp_size(std::max(1.0, std::trunc(W * p)), std::max(1.0, std::trunc(H * p)));
}

namespace {
// Rounds down where C++ rounds towards zero: -3 / 2 gives -2, not -1. Offsets turn negative when
// the picture is larger than its label.
int floordiv(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
}  // namespace

std::array<Line, 4> thirds_lines(int lw, int lh, int pw, int ph) {
    const int ox = floordiv(lw - pw, 2), oy = floordiv(lh - ph, 2);
    std::array<Line, 4> out{};
    for (int i = 1; i <= 2; ++i) {
        // With lw 400 and pw 300, ox is 50 and the vertical lines stand at 150 and 250.
        const int x = ox + floordiv(pw * i, 3), y = oy + floordiv(ph * i, 3);
        out[size_t(2 * (i - 1))] = {x, oy, x, oy + ph};
        out[size_t(2 * (i - 1) + 1)] = {ox, y, ox + pw, y};
    }
    return out;
}

// Sides of at least 1 keep the divisions in fit() and base_corners() defined.
CornerCanvas::CornerCanvas(int pw, int ph) : _pw(std::max(1, pw)), _ph(std::max(1, ph)) {
    const double a = INSET, b = 1 - INSET;
    corners = {G::Pt{a * _pw, a * _ph}, G::Pt{b * _pw, a * _ph}, G::Pt{b * _pw, b * _ph}, G::Pt{a * _pw, b * _ph}};
}

Fit CornerCanvas::fit(int ww, int wh) const {
    const double aw = ww - MARGIN, ah = wh - MARGIN;
    const double s = std::min(aw / _pw, ah / _ph);
    return {(ww - _pw * s) / 2, (wh - _ph * s) / 2, s};
}

G::Pt CornerCanvas::i2w(const Fit& f, double ix, double iy) const { return {f.ox + ix * f.s, f.oy + iy * f.s}; }

G::Pt CornerCanvas::w2i(const Fit& f, double wx, double wy) const { return {(wx - f.ox) / f.s, (wy - f.oy) / f.s}; }

std::optional<int> CornerCanvas::press(int ww, int wh, double px, double py) {
    const Fit f = fit(ww, wh);
    for (int i = 0; i < 4; ++i) {
        const G::Pt w = i2w(f, corners[size_t(i)].x, corners[size_t(i)].y);
        if (std::abs(w.x - px) < CATCH && std::abs(w.y - py) < CATCH) {
            _drag = i;
            return _drag;
        }
    }
    return std::nullopt;
}

bool CornerCanvas::move(int ww, int wh, double px, double py) {
    if (!_drag) return false;
    const Fit f = fit(ww, wh);
    // A widget no larger than MARGIN gives a scale of zero or less, which w2i() cannot divide by.
    if (!(f.s > 0)) return false;  // a widget too small to show the picture
    const G::Pt i = w2i(f, px, py);
    corners[size_t(*_drag)] = {std::clamp(i.x, 0.0, double(_pw)), std::clamp(i.y, 0.0, double(_ph))};
    return true;
}

G::Quad CornerCanvas::base_corners(int W, int H) const {
    const double fx = double(W) / _pw, fy = double(H) / _ph;
    G::Quad out = corners;
    for (G::Pt& p : out) p = {p.x * fx, p.y * fy};
    return out;
}

}  // namespace dialogs::geometry
