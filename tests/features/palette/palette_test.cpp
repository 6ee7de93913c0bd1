#include "features/palette/palette.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

using features::palette::extract_palette;
using features::palette::Rgb;
using features::palette::detail::hex;
using raster::Color;
using raster::Image;
using raster::Mode;

TEST(Palette, HexCodes) {
    EXPECT_EQ(hex({255, 128, 0}), "#FF8000");
    EXPECT_EQ(hex({0, 10, 171}), "#000AAB");
    EXPECT_EQ(hex({0, 0, 0}), "#000000");
}

TEST(Palette, OneMoreIsAskedAndTheListIsCutNeverPadded) {
    // 14 colours in stripes of growing width.
    const Image many = testutil::make_image(14 * 20, 30, Mode::RGB, [](int x, int) {
        const int i = x / 20;
        return Color(uint8_t(i * 18 + 4), uint8_t(255 - i * 18), uint8_t((i * 77) % 256));
    });
    for (int count : {2, 6, 12}) EXPECT_EQ(extract_palette(many, count).size(), size_t(count)) << count;
    EXPECT_EQ(extract_palette(many, 1).size(), 1u);

    const Image two = testutil::make_image(40, 10, Mode::RGB,
                                           [](int x, int) { return x < 20 ? Color(252, 4, 4) : Color(4, 4, 252); });
    EXPECT_EQ(extract_palette(two, 6).size(), 2u);
    EXPECT_EQ(extract_palette(Image(8, 8, Mode::LA, Color::grey(100, 0)), 6), (std::vector<Rgb>{{100, 100, 100}}));
}

TEST(Palette, APictureWithoutPixelsFails) { EXPECT_THROW(extract_palette(Image(), 6), raster::Error); }
