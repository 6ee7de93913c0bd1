// The studio's view of its picture: how many canvas pixels one picture pixel
// takes and where the picture's top-left corner sits on the canvas. Plain
// numbers, so the canvas maths is tested without a window.
#pragma once

#include <string>

namespace features::studio {

// A point in picture pixels or in canvas (widget) pixels; never rounded or clamped.
struct PointF {
    double x = 0, y = 0;
    bool operator==(const PointF&) const = default;
};

// A fit shows the whole picture but never enlarges it beyond 100 %; the
// buttons and the wheel reach further in both directions.
inline constexpr double FIT_MIN = 0.02, FIT_MAX = 1.0;
inline constexpr double ZOOM_MIN = 0.05, ZOOM_MAX = 16.0;
inline constexpr double BUTTON_STEP = 1.25;
inline constexpr double WHEEL_IN = 1.15, WHEEL_OUT = 0.8695652173913044;  // 1 / 1.15

struct StudioView {
    double zoom = 1.0;
    double offx = 0.0, offy = 0.0;

    // Centres a picture of w x h in a canvas of W x H with a 10-pixel margin.
    void fit(double W, double H, int w, int h);
    // Zooms to z (clamped) keeping the picture point under the canvas point (cx, cy) in place.
    void zoom_to(double z, double cx, double cy);
    void pan(double dx, double dy) {
        offx += dx;
        offy += dy;
    }
    PointF w2i(double x, double y) const { return {(x - offx) / zoom, (y - offy) / zoom}; }
    PointF i2w(double ix, double iy) const { return {ix * zoom + offx, iy * zoom + offy}; }
};

// One wheel event is one step, whatever its size; a vertical delta of 0 steps out.
inline double wheel_factor(int angle_delta_y) { return angle_delta_y > 0 ? WHEEL_IN : WHEEL_OUT; }

// "25%  ·  4000×3000": the zoom in whole per cent (truncated), then the picture size.
std::string zoom_status(double zoom, int w, int h);

}  // namespace features::studio
