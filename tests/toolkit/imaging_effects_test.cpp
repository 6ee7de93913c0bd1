/*
 * Checks the grain, vignette, light-leak and duotone effects on small synthetic pictures whose
 * results can be worked out by hand. Grain is random, so it is judged by its statistics; the
 * others are held to exact pixel values that pin down their geometry and truncation. Grain and
 * vignette at strength zero must equal a plain conversion to RGBA. The last test puts all four
 * effects through one RGBA picture to hold them to the same alpha rule.
 */
#include "toolkit/imaging_effects.h"

#include "raster/convert.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace toolkit::imaging;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

Image white(int w, int h) { return Image(w, h, Mode::RGB, Color::grey(255)); }

}  // namespace

TEST(Effects, GrainIsMonochromeAndNewEveryCall) {
    // Mid-grey lies more than five standard deviations from both 0 and 255 (127 / 22.95 = 5.5), so
    // values cut off at the ends of the range cannot bias the mean or the deviation.
    const Image grey(256, 128, Mode::RGB, Color::grey(128));
    const Image a = effect_grain(grey), b = effect_grain(grey);
    EXPECT_GT(testutil::max_channel_diff(a, b), 0);
    double sum = 0, sq = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Color c = a.pixel(x, y);
            ASSERT_EQ(c.r, c.g);
            ASSERT_EQ(c.g, c.b);
            ASSERT_EQ(c.a, 255);
            sum += c.r - 128.0;
            sq += (c.r - 128.0) * (c.r - 128.0);
        }
    // Standard deviation 0.09 * 255 = 22.95; truncation shifts the mean by about -0.5. With 32768 samples
    // the tolerances below are more than ten standard errors wide, so the check does not flake.
    const double n = double(a.pixel_count()), mean = sum / n;
    EXPECT_NEAR(mean, -0.5, 1.5);
    EXPECT_NEAR(std::sqrt(sq / n - mean * mean), 22.95, 1.5);

    const Image rgb = testutil::make_image(5, 3, Mode::RGB, [](int x, int y) { return Color(x * 50, y * 90, 7); });
    EXPECT_TRUE(testutil::images_near(effect_grain(rgb, 0.0), raster::convert(rgb, Mode::RGBA), 0, "grain_zero"));
    EXPECT_THROW(effect_grain(rgb, -0.01), raster::Error);
}

TEST(Effects, VignetteFactors) {
    const int w = 200, h = 100;
    // Distances run from (w / 2, h / 2) in units of half the width and half the height: column 0
    // has d = 100 / 100, column 199 only 99 / 100.
    const Image out = effect_vignette(white(w, h));
    // Middle of the left edge: d = 1, factor 1 - 0.55 * 0.45 / 0.85 = 0.7088.
    EXPECT_EQ(out.pixel(0, h / 2).r, int(255 * (1 - 0.55 * 0.45 / 0.85)));
    // The top-left corner (d = sqrt 2) is darkest; the last column a little lighter than the first.
    EXPECT_EQ(out.pixel(0, 0).r, int(255 * (1 - 0.55 * (std::sqrt(2.0) - 0.55) / 0.85)));
    EXPECT_GT(out.pixel(w - 1, h / 2).r, out.pixel(0, h / 2).r);
    // Inside d <= 0.55 nothing changes.
    for (int x = 50; x <= 150; ++x) EXPECT_EQ(out.pixel(x, h / 2), Color::grey(255)) << x;
    EXPECT_EQ(out.pixel(100, 25), Color::grey(255));
    EXPECT_EQ(out.pixel(100, 24), Color::grey(255));  // d = 0.52, still inside

    // In a single pixel the centre lies half a pixel away on both axes, so it counts as a corner:
    // d = sqrt 2, and 255 * 0.4408 = 112.4 gives 112.
    EXPECT_EQ(effect_vignette(white(1, 1)).pixel(0, 0), Color::grey(112));
    // At full strength the corner factor is 1 - 0.8642 / 0.85 = -0.017, which has to end as 0 and
    // not wrap round to a bright byte.
    EXPECT_EQ(effect_vignette(white(w, h), 1.0).pixel(0, 0), Color(0, 0, 0));
    EXPECT_TRUE(testutil::images_near(effect_vignette(white(9, 9), 0.0), raster::convert(white(9, 9), Mode::RGBA), 0,
                                      "vignette_zero"));
}

TEST(Effects, LightLeakCentreAndReach) {
    const Image black(100, 100, Mode::RGB, Color(0, 0, 0));
    const Image out = effect_lightleak(black);
    EXPECT_EQ(out.pixel(85, 15), Color(140, 93, 49));  // (140.25, 93.5, 49.5) truncated
    EXPECT_EQ(out.pixel(0, 99), Color(0, 0, 0));       // d >= 0.625
    // Never darker than the input.
    const Image mid(100, 100, Mode::RGB, Color(120, 60, 200));
    const Image lit = effect_lightleak(mid);
    // Steps of 7 take in (84, 14), right beside the centre of the leak, as well as points it does
    // not reach.
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 100; x += 7) {
            const Color c = lit.pixel(x, y);
            EXPECT_TRUE(c.r >= 120 && c.g >= 60 && c.b >= 200) << x << "," << y;
        }
    EXPECT_TRUE(testutil::images_near(effect_lightleak(white(30, 20)), raster::convert(white(30, 20), Mode::RGBA), 0,
                                      "lightleak_white"));
}

TEST(Effects, DuotoneMapping) {
    const Image ramp = testutil::make_image(256, 1, Mode::L, [](int x, int) { return Color::grey(uint8_t(x)); });
    const Image out = effect_duotone(ramp);
    EXPECT_EQ(out.pixel(0, 0), Color(28, 30, 80));
    EXPECT_EQ(out.pixel(127, 0), Color(141, 87, 124));
    // Results are cut, not rounded: red is 28 + 128 * 227 / 255 = 141.9, giving 141. From 127 to
    // 128 only blue passes a whole number, 124.8 to 125.2.
    EXPECT_EQ(out.pixel(128, 0), Color(141, 87, 125));
    EXPECT_EQ(out.pixel(254, 0), Color(254, 144, 169));
    EXPECT_EQ(out.pixel(255, 0), Color(255, 145, 170));
    // A light colour darker than the dark one rounds toward minus infinity: 200 + floor(1 * -100 / 255) = 199.
    EXPECT_EQ(effect_duotone(ramp, {200, 0, 0}, {100, 0, 0}).pixel(1, 0).r, 199);
}

TEST(Effects, AlphaIsKept) {
    const Image rgba = testutil::make_image(20, 10, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 12), uint8_t(y * 25), 90, uint8_t((x + y) * 8));
    });
    for (const auto& fx : {effect_vignette(rgba), effect_lightleak(rgba), effect_duotone(rgba), effect_grain(rgba)}) {
        ASSERT_EQ(fx.mode(), Mode::RGBA);
        EXPECT_TRUE(testutil::images_near(raster::alpha_band(fx), raster::alpha_band(rgba), 0, "effect_alpha"));
    }
    const Image la(4, 4, Mode::LA, Color(50, 0, 0, 9));
    EXPECT_EQ(effect_duotone(la).pixel(1, 1).a, 9);
    // A mode without alpha comes out opaque.
    EXPECT_EQ(effect_vignette(Image(4, 4, Mode::L, Color::grey(50))).pixel(1, 1).a, 255);
}
