/*
 * Implements the crop, rotation, perspective and resize operations on an RGBA conversion of the
 * input. Each operation works out its target size or box here and leaves the pixel work to the
 * raster layer. Sizes derived from real numbers go through at_least_one, after the public
 * functions have refused non-finite arguments. Straightening and perspective take their geometry
 * from the two helpers in `detail`, which work on numbers alone.
 */
#include "engines/geometry/geometry.h"

#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/enhance.h"
#include "raster/geometry.h"
#include "raster/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engines::geometry {

namespace {

using raster::Image;
using raster::Mode;

Image rgba(const Image& pil) { return raster::convert(pil, Mode::RGBA); }

void require_finite(std::initializer_list<double> values, const char* what) {
    for (double v : values)
        if (!std::isfinite(v)) throw raster::Error(std::string(what) + ": the arguments must be finite numbers");
}

// trunc(x) raised to at least 1, for sizes computed from reals. A side beyond
// any image the raster layer could hold is refused before it overflows an int.
int at_least_one(double x) {
    // NaN would pass this comparison and reach the int conversion, so callers must rule it out
    // first; infinity is refused here.
    if (x > 1e8) throw raster::Error("geometry: the requested size is too large");
    return std::max(1, int(std::trunc(x)));
}

}  // namespace

// Taking absolute values of sine and cosine makes the result the same for either direction of
// turn. The result is truncated, so it does not exceed the exact rectangle unless a side is raised
// to 1.
Size detail::max_inscribed(double w, double h, double angle_rad) {
    if (w <= 0 || h <= 0) return {0, 0};
    const bool wide = w >= h;
    const double lng = wide ? w : h, shrt = wide ? h : w;
    const double s = std::abs(std::sin(angle_rad)), c = std::abs(std::cos(angle_rad));
    double wr = 0, hr = 0;
    // Here the short side is the only limit: two opposite corners of the result touch the long
    // sides. Since shrt is positive, the first test can hold only when s and c are both non-zero,
    // so the divisions below are defined. The second test catches 45 degrees, where cos2a in the
    // other branch would be zero.
    if (shrt <= 2.0 * s * c * lng || std::abs(s - c) < 1e-10) {
        const double x = 0.5 * shrt;
        if (wide)
            wr = x / s, hr = x / c;
        else
            wr = x / c, hr = x / s;
    } else {
        // All four corners touch a side, so w = wr * c + hr * s and h = wr * s + hr * c; these
        // lines solve that pair. For 400 x 300 at 10 degrees, wr is 363.8 and hr 240.5, giving 363
        // x 240.
        const double cos2a = c * c - s * s;
        wr = (w * c - h * s) / cos2a;
        hr = (h * c - w * s) / cos2a;
    }
    return {at_least_one(wr), at_least_one(hr)};
}

Image straighten(const Image& pil, double angle_deg, bool auto_crop) {
    require_finite({angle_deg}, "straighten");
    if (std::abs(angle_deg) < 0.001) return rgba(pil);
    const Image src = rgba(pil);
    Image rot = raster::rotate(src, angle_deg, raster::Filter::Bicubic, true);
    if (!auto_crop) return rot;
    // The rectangle is computed from the size before rotation, since `rot` already has the
    // enlarged canvas. Only the centre comes from `rot`.
    const Size in = detail::max_inscribed(src.width(), src.height(), angle_deg * std::numbers::pi / 180.0);
    const double cx = rot.width() / 2.0, cy = rot.height() / 2.0;
    // Truncating both edges keeps the width when the left edge is not negative: a centre of 223
    // and a width of 363 give 41 to 404.
    return raster::crop(rot, int(cx - in.w / 2.0), int(cy - in.h / 2.0), int(cx + in.w / 2.0), int(cy + in.h / 2.0));
}

// Keeps one side whole and shortens the other. For 1000 x 600 at 3:2, the picture is too wide, so
// nw becomes 900 and the box runs from x = 50 to 950. When the leftover is odd, the extra pixel is
// cut from the right or bottom.
raster::Box aspect_box(int w, int h, Ratio ratio) {
    if (ratio.w <= 0 || ratio.h <= 0) throw raster::Error("aspect_box: the ratio must be positive");
    const double target = double(ratio.w) / ratio.h;
    int nw = w, nh = h;
    if (double(w) / h > target)
        nw = int(std::trunc(h * target));
    else
        nh = int(std::trunc(w / target));
    // A sliver image must still keep one pixel on the short side.
    nw = std::max(1, nw);
    nh = std::max(1, nh);
    const int x0 = (w - nw) / 2, y0 = (h - nh) / 2;
    return {x0, y0, x0 + nw, y0 + nh};
}

Image crop_ratio(const Image& pil, std::optional<Ratio> ratio) {
    Image src = rgba(pil);
    if (!ratio) return src;
    const raster::Box b = aspect_box(src.width(), src.height(), *ratio);
    return raster::crop(src, b.x0, b.y0, b.x1, b.y1);
}

Image circular(const Image& pil, std::optional<raster::Color> bg) {
    const Image src = rgba(pil);
    const int s = std::min(src.width(), src.height());
    const int x0 = (src.width() - s) / 2, y0 = (src.height() - s) / 2;
    const Image sq = raster::crop(src, x0, y0, x0 + s, y0 + s);
    Image mask(s, s, Mode::L);
    // The mask starts at 0, so whatever the ellipse does not cover keeps the background that `out`
    // was filled with.
    raster::Draw(mask).ellipse(0, 0, s - 1, s - 1, raster::Color::grey(255));
    Image out(s, s, Mode::RGBA, bg.value_or(raster::Color(0, 0, 0, 0)));
    raster::paste(out, sq, 0, 0, mask);
    return out;
}

std::array<double, 8> detail::coeffs(const Quad& src_quad, double dst_w, double dst_h) {
    const std::array<std::array<double, 2>, 4> dst{{{0, 0}, {dst_w, 0}, {dst_w, dst_h}, {0, dst_h}}};
    std::array<std::array<double, 2>, 4> src{};
    for (size_t i = 0; i < 4; ++i) src[i] = {src_quad[i].x, src_quad[i].y};
    // The output rectangle is passed first because resampling looks up a source position for each
    // output pixel. Both arrays must list the corners in the same order, clockwise from the top
    // left.
    return raster::perspective_coeffs(dst, src);
}

Image perspective(const Image& pil, const Quad& corners, std::optional<double> out_w, std::optional<double> out_h) {
    for (const Pt& p : corners) require_finite({p.x, p.y}, "perspective");
    // A missing size is checked as 0 only to pass this test; the real default is computed from the
    // corners below.
    require_finite({out_w.value_or(0), out_h.value_or(0)}, "perspective");
    const Image src = rgba(pil);
    const auto& [tl, tr, br, bl] = corners;
    const auto dist = [](Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); };
    // With a top edge of 300 and a bottom edge of 340, the default width is 340.
    const int w = at_least_one(out_w.value_or(std::max(dist(tl, tr), dist(bl, br))));
    const int h = at_least_one(out_h.value_or(std::max(dist(tl, bl), dist(tr, br))));
    return raster::perspective(src, w, h, detail::coeffs(corners, w, h), raster::Filter::Bicubic);
}

Image resize_exact(const Image& pil, double w, double h, bool keep_ratio) {
    require_finite({w, h}, "resize_exact");
    const Image src = rgba(pil);
    int tw = at_least_one(w), th = at_least_one(h);
    if (keep_ratio) {
        // The smaller factor makes both sides fit: 800 x 600 into 400 x 400 gives r = 0.5 and 400
        // x 300. The sides go through at_least_one again because a very thin picture can scale to
        // below one pixel.
        const double r = std::min(double(tw) / src.width(), double(th) / src.height());
        tw = at_least_one(src.width() * r);
        th = at_least_one(src.height() * r);
    }
    return raster::resize(src, tw, th, raster::Filter::Lanczos);
}

Image resize_percent(const Image& pil, double pct) {
    require_finite({pct}, "resize_percent");
    const Image src = rgba(pil);
    // The floor also turns zero and negative percentages into 1 percent, so r stays positive.
    const double r = std::max(1.0, pct) / 100.0;
    return raster::resize(src, at_least_one(src.width() * r), at_least_one(src.height() * r), raster::Filter::Lanczos);
}

}  // namespace engines::geometry
