/*
 * Warps by inverse mapping: each brush works out, for a pixel of the square, where in the old
 * square its new value is read from. The brushes share one path: the arguments are checked, the
 * square is copied out, falloff grids are built, a per-brush formula fills two grids of sample
 * points, and the result is resampled and pasted. The image is written in that last step alone, so
 * sampling sees the pixels as they were before the dab.
 */
#include "engines/geometry/liquify.h"

#include "raster/enhance.h"
#include "raster/geometry.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <numbers>

namespace engines::geometry::liquify {

namespace {

// Has to run before region(), which turns these doubles into int: that conversion is undefined for
// NaN and infinity.
void require_rgba_finite(const raster::Image& img, std::initializer_list<double> values) {
    if (img.mode() != raster::Mode::RGBA || img.empty()) throw raster::Error("liquify: an RGBA image is needed");
    for (double v : values)
        if (!std::isfinite(v)) throw raster::Error("liquify: the arguments must be finite numbers");
}

// Runs the five steps every warp shares; `source` gives the sample point of
// square position (i, j) from its falloff weight and distance.
template <class F>
void warp(raster::Image& img, double cx, double cy, double r_in, F&& source) {
    Region reg = detail::region(img, cx, cy, r_in);
    cv::Mat arr;
    // A float copy apart from the image; sample() reads its four channels as Vec4f.
    reg.region.mat().convertTo(arr, CV_32FC4);
    const Falloff f = detail::fall(reg.size, reg.r);
    cv::Mat sx(reg.size, reg.size, CV_64F), sy(reg.size, reg.size, CV_64F);
    for (int j = 0; j < reg.size; ++j) {
        const double* fall = f.fall.ptr<double>(j);
        const double* dist = f.dist.ptr<double>(j);
        double* px = sx.ptr<double>(j);
        double* py = sy.ptr<double>(j);
        for (int i = 0; i < reg.size; ++i) {
            // Points are in the square's own pixels, not the image's, and may fall outside it;
            // sample() clamps them.
            const auto [x, y] = source(i, j, reg.r, fall[i], dist[i]);
            px[i] = x;
            py[i] = y;
        }
    }
    detail::apply(img, reg.x0, reg.y0, detail::sample(arr, sx, sy));
}

// A fractional sample point; warp() unpacks it by position, so x has to stay first.
struct Src {
    double x, y;
};

}  // namespace

Region detail::region(const raster::Image& img, double cx, double cy, double r) {
    Region reg;
    // The cap comes before the cast so the value fits an int. 12.9 gives r = 12 and side 24; 0.5
    // or a negative radius gives 2.
    reg.r = int(std::max(2.0, std::trunc(std::min(r, 1e5))));
    reg.size = 2 * reg.r;
    // Truncation goes towards zero, also left of the image: cx = 5.7 with r = 12 gives -6, not -7.
    reg.x0 = int(std::trunc(cx - reg.r));
    reg.y0 = int(std::trunc(cy - reg.r));
    reg.region = raster::crop(img, reg.x0, reg.y0, reg.x0 + reg.size, reg.y0 + reg.size);
    return reg;
}

Falloff detail::fall(int size, int r, double power) {
    Falloff f{cv::Mat(size, size, CV_64F), cv::Mat(size, size, CV_64F), cv::Mat(size, size, CV_64F),
              cv::Mat(size, size, CV_64F)};
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            const double d = std::hypot(double(i - r), double(j - r));
            f.xx.at<double>(j, i) = i;
            f.yy.at<double>(j, i) = j;
            f.dist.at<double>(j, i) = d;
            // The clamp also keeps pow() defined: in the corners d exceeds r, and a negative base
            // with power 1.5 would give NaN. Halfway out the weight is 0.5^1.5, about 0.354.
            f.fall.at<double>(j, i) = std::pow(std::clamp(1.0 - d / r, 0.0, 1.0), power);
        }
    return f;
}

cv::Mat detail::sample(const cv::Mat& arr, const cv::Mat& sx, const cv::Mat& sy) {
    const int h = arr.rows, w = arr.cols;
    cv::Mat out(sx.rows, sx.cols, CV_64FC4);
    for (int j = 0; j < sx.rows; ++j) {
        const double* px = sx.ptr<double>(j);
        const double* py = sy.ptr<double>(j);
        cv::Vec4d* row = out.ptr<cv::Vec4d>(j);
        for (int i = 0; i < sx.cols; ++i) {
            const double x = std::clamp(px[i], 0.0, double(w - 1));
            const double y = std::clamp(py[i], 0.0, double(h - 1));
            const int xa = int(std::floor(x)), ya = int(std::floor(y));
            // On the last column xa + 1 would lie outside the array; it is held at w - 1, where fx
            // is 0 anyway. For x = 3.25, columns 3 and 4 weigh 0.75 and 0.25.
            const int xb = std::clamp(xa + 1, 0, w - 1), yb = std::clamp(ya + 1, 0, h - 1);
            const double fx = x - xa, fy = y - ya;
            const cv::Vec4f a = arr.at<cv::Vec4f>(ya, xa), b = arr.at<cv::Vec4f>(ya, xb);
            const cv::Vec4f c = arr.at<cv::Vec4f>(yb, xa), d = arr.at<cv::Vec4f>(yb, xb);
            cv::Vec4d& o = row[i];
            for (int k = 0; k < 4; ++k)
                o[k] = double(a[k]) * (1 - fx) * (1 - fy) + double(b[k]) * fx * (1 - fy) +
                       double(c[k]) * (1 - fx) * fy + double(d[k]) * fx * fy;
        }
    }
    return out;
}

void detail::apply(raster::Image& img, int x0, int y0, const cv::Mat& out) {
    raster::Image patch(out.cols, out.rows, raster::Mode::RGBA);
    // The rounding mode belongs to the whole thread, so the caller's mode is put back after the
    // loop.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);  // halves go to the even neighbour
    for (int j = 0; j < out.rows; ++j) {
        uint8_t* row = patch.row(j);
        for (int i = 0; i < out.cols; ++i) {
            const cv::Vec4d& v = out.at<cv::Vec4d>(j, i);
            for (int k = 0; k < 4; ++k) row[4 * i + k] = uint8_t(std::clamp(std::nearbyint(v[k]), 0.0, 255.0));
        }
    }
    std::fesetround(saved);
    raster::paste(img, patch, x0, y0);
}

void push(raster::Image& img, double cx, double cy, double dx, double dy, double r, double strength) {
    require_rgba_finite(img, {cx, cy, dx, dy, r, strength});
    warp(img, cx, cy, r, [&](int i, int j, int, double fall, double) {
        // The offset is subtracted because the point is where the colour comes from: at the
        // centre, dx = 10 and strength 0.5 read 5 pixels to the left, so the picture moves 5 to
        // the right.
        const double f = fall * strength;
        return Src{i - dx * f, j - dy * f};
    });
}

namespace {
// The radial sample point of bloat (sign -1, towards the centre) and pucker (+1).
Src radial(int i, int j, int r, double fall, double dist, double strength, double sign) {
    // The 0.001 avoids 0 / 0 at the centre, where the direction becomes (0, 0) and the pixel stays
    // put.
    const double ux = (i - r) / (dist + 0.001), uy = (j - r) / (dist + 0.001);
    // With r = 100, dist = 50 and strength 0.5 the shift is 0.354 * 100 * 0.35 * 0.5, about 6.2
    // pixels.
    const double amt = fall * r * 0.35 * strength;
    return {i + sign * ux * amt, j + sign * uy * amt};
}
}  // namespace

// Reading nearer the centre spreads a smaller area over the brush, which enlarges it.
void bloat(raster::Image& img, double cx, double cy, double r, double strength) {
    require_rgba_finite(img, {cx, cy, r, strength});
    warp(img, cx, cy, r,
         [&](int i, int j, int rr, double fall, double dist) { return radial(i, j, rr, fall, dist, strength, -1); });
}

void pucker(raster::Image& img, double cx, double cy, double r, double strength) {
    require_rgba_finite(img, {cx, cy, r, strength});
    warp(img, cx, cy, r,
         [&](int i, int j, int rr, double fall, double dist) { return radial(i, j, rr, fall, dist, strength, +1); });
}

void twirl(raster::Image& img, double cx, double cy, double r, double strength, bool cw) {
    require_rgba_finite(img, {cx, cy, r, strength});
    warp(img, cx, cy, r, [&](int i, int j, int rr, double fall, double) {
        // Strength 1 turns the centre by 110 degrees; the angle fades to 0 at the radius, so the
        // rim joins the still picture.
        double theta = fall * (110.0 * std::numbers::pi / 180.0) * strength;
        if (!cw) theta = -theta;
        const double rx = i - rr, ry = j - rr;
        // Looks up the point turned back by theta. As y grows downwards, a positive theta fetches
        // the right-hand pixel from above, which turns the picture clockwise.
        return Src{rr + rx * std::cos(theta) + ry * std::sin(theta), rr - rx * std::sin(theta) + ry * std::cos(theta)};
    });
}

}  // namespace engines::geometry::liquify
