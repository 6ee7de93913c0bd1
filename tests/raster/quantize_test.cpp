/*
 * Checks quantize() by turning RGB, RGBA and grey images into palette images and converting them
 * back. Images with few colours must come back exactly, while a gradient with far more colours
 * than the budget is held only to a palette limit and a mean error.
 */
#include "raster/convert.h"
#include "raster/quantize.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <set>

using namespace raster;
using testutil::make_image;

TEST(Quantize, FewColoursAreKeptExactly) {
    const Image rgb = make_image(10, 6, Mode::RGB, [](int x, int y) {
        static const Color kColors[] = {Color(1, 2, 3), Color(250, 0, 0), Color(0, 128, 255)};
        return kColors[(x + 2 * y) % 3];
    });
    for (int colors : {3, 16, 256}) {
        const Image p = quantize(rgb, colors);
        ASSERT_EQ(p.mode(), Mode::P);
        // The palette holds just the colours in use, even when the budget is 16 or 256.
        EXPECT_EQ(p.palette_size(), 3);
        EXPECT_FALSE(p.has_transparency());
        EXPECT_TRUE(pixels_equal(convert(p, Mode::RGB), rgb));
    }
}

TEST(Quantize, TransparentPixelsShareOneTransparentIndex) {
    const Image rgba = make_image(6, 4, Mode::RGBA, [](int x, int y) {
        // Transparent pixels with different hidden colours.
        return x < 3 ? Color(uint8_t(x * 80), uint8_t(y * 60), 9, 0) : Color(200, 100, uint8_t(y), 255);
    });
    const Image p = quantize(rgba, 8);
    ASSERT_TRUE(p.has_transparency());
    const int t = *p.info().transparency->index;
    std::set<double> hidden;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) hidden.insert(p.samples(x, y)[0]);
    // Equality with a one-element set proves that all twelve clear pixels carry the index named in
    // the transparency info.
    EXPECT_EQ(hidden, std::set<double>{double(t)});
    EXPECT_EQ(p.palette_size(), 5);  // four opaque colours and the transparent entry
    const Image back = convert(p, Mode::RGBA);
    EXPECT_EQ(back.pixel(4, 2), Color(200, 100, 2, 255));
    EXPECT_EQ(back.pixel(0, 0).a, 0);
}

TEST(Quantize, ManyColoursFitTheBudgetCloselyWithAndWithoutDither) {
    // Both x and y step by more than one level, so all 96 * 64 = 6144 pixels differ in colour.
    const Image rgb = make_image(96, 64, Mode::RGB, [](int x, int y) {
        return Color(uint8_t(x * 255 / 95), uint8_t(y * 255 / 63), uint8_t((x + y) * 255 / 158));
    });
    for (bool dither : {false, true}) {
        const Image p = quantize(rgb, 64, dither);
        EXPECT_LE(p.palette_size(), 64);
        const Image back = convert(p, Mode::RGB);
        cv::Mat diff;
        cv::absdiff(back.mat(), rgb.mat(), diff);
        // Reshaping to one channel makes element 0 the mean over all three bands; without it only
        // the first band would count.
        const double mean_error = cv::mean(diff.reshape(1))[0];
        EXPECT_LT(mean_error, 10.0) << dither;
    }
    // Grey images and tiny budgets work too.
    const Image grey = quantize(convert(rgb, Mode::L), 2);
    EXPECT_LE(grey.palette_size(), 2);
    EXPECT_EQ(quantize(rgb, 1).palette_size(), 1);
}
