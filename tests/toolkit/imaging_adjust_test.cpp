/*
 * Checks the colour adjustment chain by feeding it tiny one-row images and comparing exact pixel
 * values. The arguments are brightness, contrast, saturation, a fourth factor and warmth, where 1
 * is neutral for the factors and 0 for warmth. Results come back as RGBA with the input's
 * transparency kept, whatever the input mode.
 */
#include "toolkit/imaging_adjust.h"

#include "raster/convert.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <vector>

using namespace raster;
using toolkit::imaging::adjust;

namespace {

Image row_of(Mode mode, const std::vector<Color>& px) {
    return testutil::make_image(int(px.size()), 1, mode, [&](int x, int) { return px[size_t(x)]; });
}

// Reads the first row only, which is enough for the one-row images made here.
std::vector<Color> pixels_of(const Image& img) {
    std::vector<Color> out;
    for (int x = 0; x < img.width(); ++x) out.push_back(img.pixel(x, 0));
    return out;
}

}  // namespace

TEST(Adjust, NeutralCallsKeepColourAndAlpha) {
    const Image rgb = row_of(Mode::RGB, {{1, 2, 3}, {250, 128, 0}});
    const Image out = adjust(rgb);
    EXPECT_EQ(out.mode(), Mode::RGBA);
    EXPECT_EQ(pixels_of(out), (std::vector<Color>{{1, 2, 3, 255}, {250, 128, 0, 255}}));

    const Image rgba = row_of(Mode::RGBA, {{1, 2, 3, 0}, {250, 128, 0, 128}});
    const Image same = adjust(rgba);
    EXPECT_TRUE(pixels_equal(same, rgba));
    // A neutral call still returns pixels of its own: equal in value, but not shared with the
    // input.
    EXPECT_FALSE(same.same_pixels(rgba));

    const Image la = row_of(Mode::LA, {Color(77, 0, 0, 5)});
    EXPECT_EQ(adjust(la).pixel(0, 0), Color(77, 77, 77, 5));

    Image p(3, 1, Mode::P);
    p.palette() = {10, 20, 30, 40, 50, 60};
    p.set_pixel(1, 0, Color::grey(1));
    p.info().transparency = Transparency{.index = 1};
    // Pixels 0 and 2 keep index 0. Brightness works on the palette's colours, 10 * 1.2 = 12, and
    // the transparent entry is scaled too while its alpha stays 0.
    EXPECT_EQ(pixels_of(adjust(p, 1.2)), (std::vector<Color>{{12, 24, 36, 255}, {48, 60, 72, 0}, {12, 24, 36, 255}}));
}

TEST(Adjust, FactorsAtZero) {
    // The alphas differ widely, yet the contrast mean below counts each pixel equally, so alpha
    // does not weight it.
    const Image in = row_of(Mode::RGBA, {{255, 0, 0, 128}, {0, 0, 0, 255}, {90, 200, 30, 1}});
    // brightness 0: black with the alpha kept.
    EXPECT_EQ(pixels_of(adjust(in, 0.0)), (std::vector<Color>{{0, 0, 0, 128}, {0, 0, 0, 255}, {0, 0, 0, 1}}));
    // saturation 0: every pixel its luma (76, 0, 148).
    EXPECT_EQ(pixels_of(adjust(in, 1, 1, 0.0)),
              (std::vector<Color>{{76, 76, 76, 128}, {0, 0, 0, 255}, {148, 148, 148, 1}}));
    // contrast 0: one grey of the mean luma, (76 + 0 + 148) / 3 = 74.7 -> 75.
    EXPECT_EQ(pixels_of(adjust(in, 1, 0.0)),
              (std::vector<Color>{{75, 75, 75, 128}, {75, 75, 75, 255}, {75, 75, 75, 1}}));
}

TEST(Adjust, Warmth) {
    const Image in = row_of(Mode::RGB, {{100, 7, 100}, {250, 8, 10}, {0, 9, 0}, {255, 10, 1}});
    // Red gains and blue loses 0.6 per unit of warmth, then the result is clamped and truncated:
    // at 32 the shift is 19.2, so red 100 becomes 119 and blue 100 becomes 80. At 0.5 truncation
    // leaves red at 100 but takes blue from 99.7 to 99. Green differs per pixel to show that it
    // passes through.
    const struct {
        double warmth;
        std::vector<Color> want;
    } cases[] = {
        {32, {{119, 7, 80, 255}, {255, 8, 0, 255}, {19, 9, 0, 255}, {255, 10, 0, 255}}},
        {-30, {{82, 7, 118, 255}, {232, 8, 28, 255}, {0, 9, 18, 255}, {237, 10, 19, 255}}},
        {0.5, {{100, 7, 99, 255}, {250, 8, 9, 255}, {0, 9, 0, 255}, {255, 10, 0, 255}}},
    };
    for (const auto& c : cases) EXPECT_EQ(pixels_of(adjust(in, 1, 1, 1, 1, c.warmth)), c.want) << c.warmth;
}

TEST(Adjust, StepsRunInOrder) {
    // Brightness 1.5 first: 300 -> 255 and 150, mean 202.5 -> 203; then contrast 1.2:
    // 203 + 1.2 * 52 = 265 -> 255 and 203 - 1.2 * 53 = 139.4 -> 139.
    // (Contrast first would give 255 and 135.)
    const Image in = row_of(Mode::RGB, {{200, 200, 200}, {100, 100, 100}});
    EXPECT_EQ(pixels_of(adjust(in, 1.5, 1.2)), (std::vector<Color>{{255, 255, 255, 255}, {139, 139, 139, 255}}));

    // All five at once keep the alpha and the size.
    const Image rgba = testutil::make_image(6, 5, Mode::RGBA, [](int x, int y) {
        // Each pixel gets its own alpha, at most 5 * 40 + 4 = 204, so nothing wraps and a swapped
        // or shifted pixel would be noticed.
        return Color(uint8_t(40 * x), uint8_t(50 * y), 90, uint8_t(x * 40 + y));
    });
    const Image out = adjust(rgba, 1.1, 1.2, 0.8, 1.5, 20);
    ASSERT_EQ(out.size(), rgba.size());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(out.pixel(x, y).a, rgba.pixel(x, y).a);
}
