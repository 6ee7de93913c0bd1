// Tone and detail: HDR, backlight correction, dehaze.
#include "engines/fx/fx.h"
#include "engines/fx/fx_internal.h"
#include "toolkit/imaging_alpha.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/filter.h"

#include <opencv2/photo.hpp>

#include <algorithm>

namespace engines::fx {

using raster::Mode;
using namespace detail;

// OpenCV's detail filter supplies the result when its branch succeeds. If OpenCV is switched off
// or throws, `enhanced` is empty and the unsharp-style loop below runs instead.
Image hdr(const Image& pil, double amount) {
    finite(amount, "hdr");
    const auto [rgb, a] = detail::suffix_split(pil);
    const auto enhanced = guarded_opencv([&] {
        cv::Mat d;
        cv::detailEnhance(to_bgr(rgb), d, 12, 0.15f);
        // The weight reaches 1 at amount 1 and stays there. At amount 0 it is still 0.4, whereas
        // the fallback loop at 0 leaves the pixels as they were.
        const Image out = raster::blend(rgb, from_bgr(d), std::min(1.0, 0.4 + 0.6 * amount));
        return detail::merge(raster::color(out, 1 + 0.3 * amount), a);
    });
    if (enhanced) return *enhanced;

    // Detail above a blurred base amplified, highlights compressed and shadows lifted by
    // one factor per pixel taken from the input's luminance.
    const Image base = toolkit::imaging::detail::split_alpha(pil).rgb;
    const int r = std::max(2, std::min(base.width(), base.height()) / 40);
    const Image blur = raster::gaussian_blur(base, r);
    const float detail_gain = float(1.4 * amount), tone = float(amount);
    const Image res = map_pixels<3>(Mode::RGB, {&base, &blur}, [&](int, int, const uint8_t* const* p, float* o) {
        const float l = lum(p[0][0], p[0][1], p[0][2]) / 255.0f;
        // With tone 1, black gets 1.25, mid-grey 1 and white 0.75. The lower clamp matters for
        // large amounts, where bright pixels would otherwise get a negative factor.
        const float comp = std::clamp(1.0f - (l - 0.5f) * 0.5f * tone, 0.0f, 2.0f);
        for (int c = 0; c < 3; ++c) {
            const float v = p[0][c];
            o[c] = (v + (v - float(p[1][c])) * detail_gain) * comp;
        }
    });
    return detail::merge(raster::color(res, 1 + 0.35 * amount), a);
}

Image backlight(const Image& pil, double amount) {
    finite(amount, "backlight");
    const auto [rgb, a] = toolkit::imaging::detail::split_alpha(pil);
    const float gain = float(amount);
    const Image res = map_pixels<3>(Mode::RGB, {&rgb}, [&](int, int, const uint8_t* const* p, float* o) {
        const float l = lum(p[0][0], p[0][1], p[0][2]) / 255.0f;
        // The lift fades to nothing at l = 0.625 (1 / 1.6). At amount 1, black gains 150 and l =
        // 0.25 gains 90. Adding the same value to R, G and B keeps their differences until a
        // channel clips.
        const float lift = std::clamp(1.0f - 1.6f * l, 0.0f, 1.0f) * 150.0f * gain;
        for (int c = 0; c < 3; ++c) o[c] = float(p[0][c]) + lift;
    });
    return detail::merge(raster::contrast(res, 1 + 0.1 * amount), a);
}

Image dehaze(const Image& pil, double amount) {
    finite(amount, "dehaze");
    const auto [rgb, a] = toolkit::imaging::detail::split_alpha(pil);
    const Image darkest = map_pixels<1>(Mode::L, {&rgb}, [](int, int, const uint8_t* const* p, float* o) {
        o[0] = std::min({p[0][0], p[0][1], p[0][2]});
    });
    // Blurring the per-pixel channel minimum turns it into a smooth haze estimate, so fine dark
    // detail does not show up as local jumps in the correction.
    const Image veil = raster::gaussian_blur(darkest, 15);
    // Past 0.99 the divisor below would reach zero under a full veil.
    const double k = std::min(0.55 * amount, 0.99);
    const Image res = map_pixels<3>(Mode::RGB, {&rgb, &veil}, [&](int, int, const uint8_t* const* p, float* o) {
        const double kw = k * p[1][0];
        // Subtracts the veil and stretches the rest so that 255 stays 255. With amount 1 and a
        // veil of 200, kw is 110 and the divisor about 0.569, so 200 becomes 158. Values below kw
        // turn negative and leave map_pixels as 0.
        for (int c = 0; c < 3; ++c) o[c] = float((p[0][c] - kw) / (1.0 - kw / 255.0));
    });
    return detail::merge(raster::contrast(raster::color(res, 1 + 0.25 * amount), 1 + 0.15 * amount), a);
}

}  // namespace engines::fx
