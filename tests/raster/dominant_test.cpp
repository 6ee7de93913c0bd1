#include "raster/dominant.h"

#include "raster/convert.h"
#include "raster/quantize.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using raster::Color;
using raster::DominantColors;
using raster::Image;
using raster::Mode;
using raster::Rgb;

namespace {

// Colours at the middle of their histogram bins come back exactly.
Rgb centre(int r5, int g5, int b5) { return {r5 * 8 + 4, g5 * 8 + 4, b5 * 8 + 4}; }

// `colors.size()` vertical stripes; stripe i is (i + 1) times as wide as the first.
Image stripes(const std::vector<Rgb>& colors, int h = 40) {
    std::vector<int> edges{0};
    for (size_t i = 0; i < colors.size(); ++i) edges.push_back(edges.back() + 10 * int(i + 1));
    return testutil::make_image(edges.back(), h, Mode::RGB, [&](int x, int) {
        size_t i = 0;
        while (x >= edges[i + 1]) ++i;
        const Rgb& c = colors[i];
        return Color(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]));
    });
}

}  // namespace

TEST(DominantColors, FlatRegionsComeBackExactly) {
    const std::vector<Rgb> all = {centre(31, 0, 0),  centre(0, 31, 0),   centre(0, 0, 31),   centre(31, 31, 0),
                                  centre(0, 31, 31), centre(31, 0, 31),  centre(16, 16, 16), centre(5, 25, 12),
                                  centre(25, 5, 18), centre(10, 10, 28), centre(28, 20, 4),  centre(2, 2, 2)};
    for (size_t n : {2u, 6u, 12u}) {
        const std::vector<Rgb> want(all.begin(), all.begin() + ptrdiff_t(n));
        const std::vector<Rgb> got = DominantColors(stripes(want)).palette(int(n), 1);
        ASSERT_EQ(got.size(), n);
        EXPECT_EQ(std::set<Rgb>(got.begin(), got.end()), std::set<Rgb>(want.begin(), want.end())) << n;
    }
}

TEST(DominantColors, AskingForMoreColoursThanThereAreGivesNoInventedOnes) {
    const std::vector<Rgb> two = {centre(31, 0, 0), centre(0, 0, 31)};
    const std::vector<Rgb> got = DominantColors(stripes(two)).palette(7);
    EXPECT_EQ(std::set<Rgb>(got.begin(), got.end()), std::set<Rgb>(two.begin(), two.end()));

    const Image flat(64, 48, Mode::RGB, Color(200, 100, 50));
    const std::vector<Rgb> one = DominantColors(flat).palette(5);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (Rgb{204, 100, 52}));  // the middle of the colour's bin
    EXPECT_EQ(DominantColors(flat).dominant(), one[0]);
}

TEST(DominantColors, AGradientSpreadsOverItsRange) {
    const Image ramp = testutil::make_image(256, 8, Mode::RGB, [](int x, int) { return Color::grey(uint8_t(x)); });
    const std::vector<Rgb> got = DominantColors(ramp).palette(8, 1);
    ASSERT_EQ(got.size(), 8u);
    std::set<int> greys;
    for (const Rgb& c : got) {
        EXPECT_EQ(c[0], c[1]);
        EXPECT_EQ(c[1], c[2]);
        greys.insert(c[0]);
    }
    ASSERT_EQ(greys.size(), 8u);
    EXPECT_LT(*greys.begin(), 64);
    EXPECT_GT(*greys.rbegin(), 160);
}

TEST(DominantColors, ModesAlphaAndStability) {
    const std::vector<Rgb> colors = {centre(31, 0, 0), centre(0, 31, 0), centre(0, 0, 31)};
    const Image rgb = stripes(colors);
    const std::vector<Rgb> base = DominantColors(rgb).palette(4);
    // A picture with nothing visible counts its stored colours; palette pictures read as RGB.
    Image rgba = raster::convert(rgb, Mode::RGBA);
    for (int y = 0; y < rgba.height(); ++y)
        for (int x = 0; x < rgba.width(); ++x) rgba.row(y)[4 * x + 3] = 0;
    EXPECT_EQ(DominantColors(rgba).palette(4), base);
    EXPECT_EQ(DominantColors(raster::convert(rgba, Mode::LA)).palette(4).size(), 3u);
    EXPECT_EQ(DominantColors(raster::quantize(rgb, 8)).palette(4), base);
    // The same answer every time.
    const Image noise = testutil::noise_image(300, 200);
    EXPECT_EQ(DominantColors(noise).palette(10), DominantColors(noise).palette(10));
    // The largest stripe is the most populated: it leads.
    EXPECT_EQ(base.front(), colors.back());
}

// A cut-out: a small subject on a large transparent area whose hidden colour
// is black. Only the subject's colours count, whatever the alpha band's mode;
// a faint fringe below the threshold counts as hidden.
TEST(DominantColors, OnlyVisiblePixelsCount) {
    const Rgb subject = centre(28, 20, 4), second = centre(4, 12, 30);
    const Image cut = testutil::make_image(100, 100, Mode::RGBA, [&](int x, int y) {
        if (x < 20) return Color(uint8_t(subject[0]), uint8_t(subject[1]), uint8_t(subject[2]), 255);  // 20 %
        if (x < 30 && y < 30) return Color(uint8_t(second[0]), uint8_t(second[1]), uint8_t(second[2]), 200);
        if (x < 40) return Color(250, 250, 250, DominantColors::VISIBLE_ALPHA);  // a fringe, not seen
        return Color(0, 0, 0, 0);
    });
    const std::vector<Rgb> pal = DominantColors(cut).palette(5);
    EXPECT_EQ(pal.front(), subject);
    EXPECT_EQ(DominantColors(cut).dominant(), subject);
    EXPECT_EQ(std::set<Rgb>(pal.begin(), pal.end()), (std::set<Rgb>{subject, second}));
}

TEST(DominantColors, TheSamplingStrideSkipsPixels) {
    // Every 5th pixel of a 1-pixel-high row: only multiples of 5 are seen.
    const Image row = testutil::make_image(50, 1, Mode::RGB,
                                           [](int x, int) { return x % 5 == 0 ? Color(252, 4, 4) : Color(4, 4, 252); });
    EXPECT_EQ(DominantColors(row).palette(3, 5), (std::vector<Rgb>{{252, 4, 4}}));
    EXPECT_EQ(DominantColors(row).palette(3, 1).size(), 2u);
    // A stride wider than a row carries over to the next rows.
    const Image tall = testutil::make_image(
        3, 10, Mode::RGB, [](int x, int y) { return (y * 3 + x) % 7 == 0 ? Color(252, 4, 4) : Color(4, 4, 252); });
    EXPECT_EQ(DominantColors(tall).palette(3, 7), (std::vector<Rgb>{{252, 4, 4}}));
}

TEST(DominantColors, BadRequestsThrow) {
    const Image img(4, 4, Mode::RGB);
    EXPECT_THROW(DominantColors(img).palette(1), raster::Error);
    EXPECT_THROW(DominantColors(img).palette(257), raster::Error);
    EXPECT_THROW(DominantColors(Image()).palette(5), raster::Error);
    EXPECT_THROW(DominantColors(Image()).dominant(), raster::Error);
}
