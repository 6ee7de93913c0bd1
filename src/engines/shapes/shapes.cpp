/*
 * Builds silhouettes as greyscale masks and uses them to cut photo tiles. Template outlines are
 * computed in fractions of a box and scaled to pixels when drawn, while a trace is already in
 * pixels and is smoothed before filling. The cut clamps its box to the photo, makes one mask of
 * that size, and stacks shadow, border and photo on a larger transparent tile. Each layer is
 * placed relative to the same padding, so the sizes and offsets have to change together.
 */
#include "engines/shapes/shapes.h"

#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/enhance.h"
#include "raster/filter.h"
#include "raster/geometry.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engines::shapes {

namespace {

using raster::Image;
using raster::Mode;

constexpr raster::Color ON = raster::Color::grey(255);

// Scales first, then shifts; the defaults leave the points as they are.
std::vector<raster::Point> to_points(const Points& pts, double sx = 1, double sy = 1, double dx = 0, double dy = 0) {
    std::vector<raster::Point> out;
    out.reserve(pts.size());
    for (const auto& [x, y] : pts) out.push_back({x * sx + dx, y * sy + dy});
    return out;
}

using Generator = Points (*)();
// A function with default arguments still has its full parameter list in its type, so star and
// flower need these wrappers to fit Generator.
Points star_default() { return detail::star(); }
Points flower_default() { return detail::flower(); }

// The polygon shapes; each use runs the generator again.
Generator polygon_of(std::string_view key) {
    if (key == "star") return &star_default;
    if (key == "flower") return &flower_default;
    if (key == "diamond") return &detail::diamond;
    if (key == "hexagon") return &detail::hexagon;
    return &detail::heart;
}

// The template key the cut draws: `free` without a trace is the circle.
std::string_view template_key(std::string_view key) { return key == "free" ? std::string_view("circle") : key; }

// The free-hand outline grown by `by` pixels on every side, on a mask `by`
// larger on each side than `inner`.
Image grown(const Image& inner, int by) {
    Image out(inner.width() + 2 * by, inner.height() + 2 * by, Mode::L);
    inner.mat().copyTo(out.mat()(cv::Rect(by, by, inner.width(), inner.height())));
    // An odd side gives the disc a centre pixel and a reach of `by` each way: by = 3 makes it 7 x
    // 7. Dilation takes the maximum under the disc, so no in-between greys arise.
    const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * by + 1, 2 * by + 1));
    cv::dilate(out.mat(), out.mat(), disc);
    return out;
}

}  // namespace

Points detail::norm(const Points& pts) {
    if (pts.empty()) return {};
    double x0 = pts[0].first, x1 = x0, y0 = pts[0].second, y1 = y0;
    for (const auto& [x, y] : pts)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    // An axis without extent keeps scale 1, which avoids dividing by zero. With x running from 2
    // to 6, x = 3 maps to 0.25.
    const double sx = x1 - x0 != 0 ? 1.0 / (x1 - x0) : 1.0;
    const double sy = y1 - y0 != 0 ? 1.0 / (y1 - y0) : 1.0;
    Points out;
    out.reserve(pts.size());
    for (const auto& [x, y] : pts) out.emplace_back((x - x0) * sx, (y - y0) * sy);
    return out;
}

Points detail::heart() {
    Points pts;
    for (int i = 0; i <= 180; ++i) {
        const double t = 2 * std::numbers::pi * i / 180;
        const double s = std::sin(t);
        // y is negated because the curve is written for y pointing up and images count downwards.
        // The curve spans about -16 to 16 in x, hence the norm() at the end; the last point
        // repeats the first.
        pts.emplace_back(16 * s * s * s,
                         -(13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t)));
    }
    return detail::norm(pts);
}

Points detail::star(int points, double inner) {
    Points pts;
    for (int i = 0; i < 2 * points; ++i) {
        // Even corners lie on the outer circle, odd ones on the inner: by default radii 0.5 and
        // 0.21, ten corners 36 degrees apart, starting at the top. The result is not passed
        // through norm(), so the five-pointed star ends at about y = 0.905.
        const double r = i % 2 == 0 ? 0.5 : 0.5 * inner;
        const double a = -std::numbers::pi / 2 + std::numbers::pi * i / points;
        pts.emplace_back(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
    }
    return pts;
}

Points detail::flower(int petals) {
    Points pts;
    for (int i = 0; i <= 360; ++i) {
        const double a = i * std::numbers::pi / 180;
        // The radius swings between 0.3 and 0.5. The absolute value doubles the peaks of the
        // cosine, so the angle is halved to get exactly `petals` of them, for odd counts too.
        const double r = 0.5 * (0.6 + 0.4 * std::abs(std::cos(petals * a / 2)));
        pts.emplace_back(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
    }
    return pts;
}

Points detail::diamond() { return {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}; }

Points detail::hexagon() {
    Points pts;
    for (int i = 0; i < 6; ++i) {
        // Starts at the top corner, so the sides stay short of the box: x runs from about 0.067 to
        // 0.933.
        const double a = (60 * i - 90) * std::numbers::pi / 180;
        pts.emplace_back(0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a));
    }
    return pts;
}

void detail::paint_cloud(Image& mask, int w, int h) {
    raster::Draw d(mask);
    // Centre x, centre y and radius as fractions. The radius is scaled by w across and by h down,
    // so the lobes become ellipses on a mask that is not square.
    static constexpr double lobes[5][3] = {
        {0.3, 0.62, 0.26}, {0.5, 0.44, 0.34}, {0.7, 0.6, 0.28}, {0.42, 0.68, 0.24}, {0.6, 0.68, 0.24}};
    // The sum or difference first, then the product, truncated.
    for (const auto& [cx, cy, r] : lobes)
        d.ellipse(std::trunc((cx - r) * w), std::trunc((cy - r) * h), std::trunc((cx + r) * w),
                  std::trunc((cy + r) * h), ON);
    // Fills the gaps between the lower lobes so the cloud is one solid piece.
    d.rectangle(std::trunc(0.16 * w), std::trunc(0.6 * h), std::trunc(0.84 * w), std::trunc(0.88 * h), ON);
}

void detail::paint_bubble(Image& mask, int w, int h) {
    raster::Draw d(mask);
    const int bh = int(h * 0.8);
    d.rounded_rectangle(int(w * 0.04), int(h * 0.04), int(w * 0.96), bh, int(std::min(w, bh) * 0.22), ON);
    // The tail starts 2 pixels above the body's bottom edge so that the two overlap without a gap.
    // For 200 x 100 the body ends at 80, its corner radius is 17, and the tail runs from 78 to 98.
    d.polygon({{double(int(w * 0.34)), double(bh - 2)},
               {double(int(w * 0.3)), double(h - 2)},
               {double(int(w * 0.56)), double(bh - 2)}},
              ON);
}

Image shape_mask(std::string_view key, int w, int h) {
    w = std::max(1, w), h = std::max(1, h);
    Image mask(w, h, Mode::L);
    if (key == "circle") {
        raster::Draw(mask).ellipse(0, 0, w - 1, h - 1, ON);
    } else if (key == "cloud") {
        detail::paint_cloud(mask, w, h);
    } else if (key == "bubble") {
        detail::paint_bubble(mask, w, h);
    } else {
        // Scaling by w - 1 puts coordinate 1 on the last pixel: 99 for a width of 100.
        raster::Draw(mask).polygon(to_points(polygon_of(key)(), w - 1, h - 1), ON);
    }
    return mask;
}

Points smooth_closed(const Points& points, int iters) {
    Points cur = points;
    if (cur.size() < 3) return cur;
    for (int pass = 0; pass < iters; ++pass) {
        Points next;
        next.reserve(cur.size() * 2);
        for (size_t i = 0; i < cur.size(); ++i) {
            const auto& [px, py] = cur[i];
            // The modulo pairs the last point with the first, which closes the outline.
            const auto& [qx, qy] = cur[(i + 1) % cur.size()];
            // Each edge is replaced by its quarter points: (0, 0) to (4, 0) gives (1, 0) and (3,
            // 0). The count doubles per pass, so 10 points become 80 after three.
            next.emplace_back(0.75 * px + 0.25 * qx, 0.75 * py + 0.25 * qy);
            next.emplace_back(0.25 * px + 0.75 * qx, 0.25 * py + 0.75 * qy);
        }
        cur = std::move(next);
    }
    return cur;
}

Image stroke_mask(const Points& points, int w, int h) {
    Image mask(std::max(1, w), std::max(1, h), Mode::L);
    if (points.size() >= 3) raster::Draw(mask).polygon(to_points(smooth_closed(points)), ON);
    return mask;
}

Image cut(const Image& photo, std::string_view key, const Box& box, const CutOptions& opts) {
    const Image rgba = raster::convert(photo, Mode::RGBA);
    int x0 = int(std::trunc(box[0])), y0 = int(std::trunc(box[1]));
    int x1 = int(std::trunc(box[2])), y1 = int(std::trunc(box[3]));
    x0 = std::max(0, x0), y0 = std::max(0, y0);
    x1 = std::min(rgba.width(), x1), y1 = std::min(rgba.height(), y1);
    // A box that is reversed or lies outside the photo still gives a side of 1, so the images
    // below are not empty.
    const int bw = std::max(1, x1 - x0), bh = std::max(1, y1 - y0);

    const bool free_hand = key == "free" && !opts.stroke.empty();
    Image mask;
    if (free_hand) {
        Points local;
        // Shifts by the clamped corner, the same one the photo is cropped from, so trace and
        // pixels stay aligned.
        for (const auto& [x, y] : opts.stroke) local.emplace_back(x - x0, y - y0);
        mask = stroke_mask(local, bw, bh);
    } else {
        mask = shape_mask(template_key(key), bw, bh);
    }

    const int bwid = std::max(0, opts.border_w);
    // With bw = 440, a border of 8 and a shadow, pad is 8 + 20 + 2 = 30 and the tile is 500 wide.
    const int pad = bwid + (opts.shadow ? std::max(10, bw / 22) : 0) + 2;
    const int W = bw + 2 * pad, H = bh + 2 * pad;
    Image out(W, H, Mode::RGBA);

    if (opts.shadow) {
        Image alpha(W, H, Mode::L);
        raster::paste(alpha, mask, pad, pad);
        // Turns the mask into the shadow's alpha: 120 of 255, about 47 percent, over the black
        // colour planes below.
        cv::threshold(alpha.mat(), alpha.mat(), 0, 120, cv::THRESH_BINARY);
        Image layer(W, H, Mode::RGBA);
        cv::Mat planes[4] = {cv::Mat::zeros(H, W, CV_8U), cv::Mat::zeros(H, W, CV_8U), cv::Mat::zeros(H, W, CV_8U),
                             alpha.mat()};
        cv::merge(planes, 4, layer.mat());
        // The shadow falls further down than right: bw = 440 gives a blur of 14 and an offset of 7
        // across and 14 down.
        const int blur = std::max(4, bw / 30);
        raster::alpha_composite_at(out, raster::gaussian_blur(layer, blur), std::max(1, blur / 2), std::max(2, blur));
    }

    if (bwid > 0) {
        const int bigw = bw + 2 * bwid, bigh = bh + 2 * bwid;
        // A template is fitted to the box grown by the border width; a
        // free-hand outline is grown by it, so the rim shows all round.
        const Image big = free_hand ? grown(mask, bwid) : shape_mask(template_key(key), bigw, bigh);
        Image layer(W, H, Mode::RGBA);
        // The larger silhouette is painted whole and starts `bwid` before the photo's corner, so
        // both share a centre; the photo laid on top later leaves the rim showing.
        raster::paste(layer, Image(bigw, bigh, Mode::RGBA, opts.border_color), pad - bwid, pad - bwid, big);
        raster::alpha_composite_at(out, layer, 0, 0);
    }

    // Uses bw and bh rather than x1 and y1, so the crop matches the mask even where a side was
    // raised to 1.
    const Image region = raster::crop(rgba, x0, y0, x0 + bw, y0 + bh);
    Image fill(bw, bh, Mode::RGBA);
    if (opts.bg) raster::paste(fill, Image(bw, bh, Mode::RGBA, *opts.bg), 0, 0, mask);
    // The photo is blended over the inside colour first and then pasted through the mask, so its
    // translucent pixels show that colour while everything outside the shape stays clear.
    raster::paste(fill, raster::alpha_composite(fill, region), 0, 0, mask);
    raster::alpha_composite_at(out, fill, pad, pad);
    // The tile is the photo's pixels on plain colours: the photo's profile describes it.
    out.info().icc = photo.info().icc;
    return out;
}

std::array<int, 4> default_box(int w, int h, double frac) {
    const int s = int(std::min(w, h) * frac);
    // Halves rounding down, where plain division would round -3 / 2 to -1 instead of -2; negative
    // values occur when frac exceeds 1. As w - s and w + s differ by 2s, the side stays exactly s:
    // 100 x 50 at 0.9 gives (27, 2, 72, 47).
    auto half = [](int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    return {half(w - s), half(h - s), half(w + s), half(h + s)};
}

}  // namespace engines::shapes
