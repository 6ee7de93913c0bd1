// Colour and film effects: sepia, cyanotype, invert, posterize, cross-processing, old photo.
#include "engines/fx/fx.h"
#include "engines/fx/fx_internal.h"
#include "toolkit/imaging_alpha.h"
#include "toolkit/imaging_effects.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/random.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engines::fx {

using raster::Mode;
using namespace detail;

namespace {

// The grey levels of `pil`'s colour source toned from `dark` (level 0) to `light` (level 255).
Image toned(const Image& pil, std::array<int, 3> dark, std::array<int, 3> light) {
    const auto [rgb, a] = detail::suffix_split(pil);
    return detail::merge(toolkit::imaging::effect_duotone(rgb, dark, light), a);
}

}  // namespace

Image sepia(const Image& pil) { return toned(pil, {38, 27, 18}, {255, 240, 214}); }

Image cyanotype(const Image& pil) { return toned(pil, {5, 20, 60}, {200, 228, 255}); }

Image invert(const Image& pil) {
    const auto [rgb, a] = detail::suffix_split(pil);
    return detail::merge(raster::invert(rgb), a);
}

Image posterize(const Image& pil, int bits) {
    const auto [rgb, a] = detail::suffix_split(pil);
    return detail::merge(raster::posterize(rgb, std::clamp(bits, 1, 8)), a);
}

Image cross_process(const Image& pil, double amount) {
    const float k = float(finite(amount, "cross_process"));
    const auto [rgb, a] = toolkit::imaging::detail::split_alpha(pil);
    // Shadows gain green and blue, highlights red and green; mid-grey stays.
    const Image res = map_pixels<3>(Mode::RGB, {&rgb}, [&](int, int, const uint8_t* const* p, float* o) {
        const float l = lum(p[0][0], p[0][1], p[0][2]) / 255.0f;
        const float sh = std::clamp(1.0f - 2.0f * l, 0.0f, 1.0f), hi = std::clamp(2.0f * (l - 0.5f), 0.0f, 1.0f);
        o[0] = float(p[0][0]) + 16.0f * hi * k;
        o[1] = float(p[0][1]) + (12.0f * sh + 10.0f * hi) * k;
        o[2] = float(p[0][2]) + 22.0f * sh * k;
    });
    return detail::merge(raster::contrast(res, 1 + 0.12 * amount), a);
}

Image old_photo(const Image& pil, double amount) {
    if (!(finite(amount, "old_photo") >= 0)) throw raster::Error("old_photo: the amount must not be negative");
    const auto [rgb, a] = detail::suffix_split(pil);
    const Image s = raster::contrast(raster::convert(sepia(rgb), Mode::RGB), 0.9);
    const int w = s.width(), h = s.height();

    // The vignette: the distance from the centre with the half width and half height as unit.
    const double hw = w / 2.0, hh = h / 2.0;
    std::vector<double> dx2(size_t(w), 0.0), dy2(size_t(h), 0.0);
    for (int x = 0; x < w; ++x) dx2[size_t(x)] = std::pow((x - hw) / hw, 2);
    for (int y = 0; y < h; ++y) dy2[size_t(y)] = std::pow((y - hh) / hh, 2);
    const double fall = 0.6 * amount / 0.7;

    // Monochrome grain: one sample per pixel, the same on R, G and B.
    std::vector<float> grain(size_t(s.pixel_count()), 0.0f);
    if (amount > 0) raster::random::normal_fill(grain.data(), int64_t(grain.size()), 0.0, 12.75 * amount);

    const Image res = map_pixels<3>(Mode::RGB, {&s}, [&](int x, int y, const uint8_t* const* p, float* o) {
        const double d = std::sqrt(dx2[size_t(x)] + dy2[size_t(y)]);
        const double vig = std::clamp(1.0 - fall * std::max(d - 0.5, 0.0), 0.0, 1.0);
        const double n = grain[size_t(y) * size_t(w) + size_t(x)];
        for (int c = 0; c < 3; ++c) o[c] = float(p[0][c] * vig + n);
    });
    return detail::merge(res, a);
}

}  // namespace engines::fx
