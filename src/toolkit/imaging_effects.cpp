/*
 * Applies grain, vignette, light leak and duotone to the colour of an image while its alpha passes
 * by untouched. The first three prepare per-image or per-axis tables and hand a small function to
 * per_pixel, which splits off the alpha, runs the function over the rows in parallel and merges
 * the alpha back. Duotone needs no position, so it goes through lookup tables instead.
 */
#include "toolkit/imaging_effects.h"

#include "toolkit/imaging_alpha.h"
#include "raster/convert.h"
#include "raster/pixel_ops.h"
#include "raster/random.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace toolkit::imaging {

using raster::Image;
using raster::Mode;

namespace {

// Runs fn(x, y, source, target) on every pixel of the colour part, which writes
// the three new channel values, and puts the alpha back.
template <class F>
Image per_pixel(const Image& image, F&& fn) {
    // Rows may run on several threads at once, so fn may only read what it shares and must write
    // nothing but the three bytes at d.
    auto [rgb, alpha] = detail::split_alpha(image);
    Image out(cv::Mat(rgb.height(), rgb.width(), CV_8UC3), Mode::RGB);  // every pixel is written below
    raster::detail::parallel_rows(rgb.height(), rgb.pixel_count() * 3, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = rgb.row(y);
            uint8_t* d = out.row(y);
            for (int x = 0; x < rgb.width(); ++x, s += 3, d += 3) fn(x, y, s, d);
        }
    });
    return detail::merge_alpha(out, alpha);
}

// floor(a / b) for b > 0, also for negative a.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

Image effect_grain(const Image& image, double amount) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(amount >= 0.0)) throw raster::Error("그레인 강도는 0 이상이어야 합니다.");
    std::vector<float> noise(size_t(image.pixel_count()), 0.0f);
    // The samples are drawn before the parallel pass, which then only reads them. An amount of
    // 0.09 gives a standard deviation of 22.95 levels; for 0 the zeros stay and no sample is
    // drawn.
    if (amount > 0.0) raster::random::normal_fill(noise.data(), int64_t(noise.size()), 0.0, 255.0 * amount);
    const int w = image.width();
    return per_pixel(image, [&](int x, int y, const uint8_t* s, uint8_t* d) {
        const float n = noise[size_t(y) * size_t(w) + size_t(x)];
        for (int c = 0; c < 3; ++c) d[c] = raster::clip_trunc(double(float(s[c]) + n));
    });
}

Image effect_vignette(const Image& image, double strength) {
    const int w = image.width(), h = image.height();
    const double hw = w / 2.0, hh = h / 2.0;
    std::vector<double> dx2(size_t(w), 0.0), dy2(size_t(h), 0.0);
    for (int x = 0; x < w; ++x) dx2[size_t(x)] = std::pow((x - hw) / hw, 2);
    for (int y = 0; y < h; ++y) dy2[size_t(y)] = std::pow((y - hh) / hh, 2);
    return per_pixel(image, [&](int x, int y, const uint8_t* s, uint8_t* d) {
        const double d2 = dx2[size_t(x)] + dy2[size_t(y)];
        // 0.3025 is 0.55 squared, which spares the root. The tiny margin sends values at the very
        // edge through the full formula, so rounding cannot decide the result.
        if (d2 < 0.3025 * (1.0 - 1e-9)) {  // well inside d <= 0.55, where the factor is exactly 1
            std::copy(s, s + 3, d);
            return;
        }
        const double dist = std::sqrt(d2);
        // At the corner pixel (0, 0) dist is 1.414, so strength 0.55 gives m = 0.441 and a level
        // of 200 becomes 88.
        const double m = std::clamp(1.0 - strength * std::max(dist - 0.55, 0.0) / 0.85, 0.0, 1.0);
        for (int c = 0; c < 3; ++c) d[c] = raster::clip_trunc(double(s[c]) * m);
    });
}

Image effect_lightleak(const Image& image, double strength) {
    const int w = image.width(), h = image.height();
    std::vector<double> dx2(size_t(w), 0.0), dy2(size_t(h), 0.0);
    for (int x = 0; x < w; ++x) dx2[size_t(x)] = std::pow((x - 0.85 * w) / w, 2);
    for (int y = 0; y < h; ++y) dy2[size_t(y)] = std::pow((y - 0.15 * h) / h, 2);
    constexpr double leak[3] = {255.0, 170.0, 90.0};
    return per_pixel(image, [&](int x, int y, const uint8_t* s, uint8_t* d) {
        const double d2 = dx2[size_t(x)] + dy2[size_t(y)];
        // 1.6 * 0.625 is 1, so g has reached 0 from this squared distance on.
        if (d2 >= 0.390625) {  // d >= 0.625: no glow, and the screen blend of nothing is exact
            std::copy(s, s + 3, d);
            return;
        }
        const double g = std::clamp(1.0 - 1.6 * std::sqrt(d2), 0.0, 1.0);
        for (int c = 0; c < 3; ++c) {
            const double l = g * leak[c] * strength;
            // At the centre of the glow with strength 0.55 the red leak is 140.25, and a red level
            // of 100 becomes 255 - 155 * 114.75 / 255 = 185.
            d[c] = raster::clip_trunc(255.0 - (255.0 - s[c]) * (255.0 - l) / 255.0);
        }
    });
}

Image effect_duotone(const Image& image, std::array<int, 3> dark, std::array<int, 3> light) {
    auto [rgb, alpha] = detail::split_alpha(image);
    std::array<raster::Table, 3> tables{};
    // The floor keeps the rounding direction when light is below dark. With 28 to 255, level 128
    // gives 28 + floor(29056 / 255) = 141.
    for (size_t c = 0; c < 3; ++c) {
        for (int g = 0; g < 255; ++g)
            tables[c][size_t(g)] = uint8_t(std::clamp(dark[c] + floor_div(g * (light[c] - dark[c]), 255), 0, 255));
        tables[c][255] = uint8_t(std::clamp(light[c], 0, 255));
    }
    // Going to "L" and back puts the same grey level in all three channels, so each table is
    // indexed by brightness.
    const Image grey = raster::convert(raster::convert(rgb, Mode::L), Mode::RGB);
    return detail::merge_alpha(raster::point(grey, tables), alpha);
}

}  // namespace toolkit::imaging
