#include "features/palette/palette.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// A picture of count + 1 colours, each a whole number of rows (so that every
// sampled stride sees each in proportion) and each at the centre of its
// histogram bin: asked for one colour more than wanted, the extractor can give
// every colour a box of its own, so each colour of the palette is one of the
// picture's, exactly. Asked for only `count`, two of them would share a box
// and come out as a blend that is in no pixel.
TEST(Palette, TakesEachColourWholeFromAPictureWithOneColourMore) {
    const std::vector<Rgb> colours = {
        {252, 4, 4},   {4, 252, 4},  {4, 4, 252},     {252, 252, 4}, {4, 252, 252},   {252, 4, 252}, {124, 124, 124},
        {252, 124, 4}, {60, 4, 124}, {188, 252, 124}, {4, 60, 60},   {252, 188, 188}, {124, 4, 60},
    };
    for (const int count : {2, 5, 12}) {
        // Colour i takes count + 1 - i rows.
        std::vector<int> row_colour;
        for (int i = 0; i <= count; ++i) row_colour.insert(row_colour.end(), size_t(count + 1 - i), i);
        const Image img = testutil::make_image(50, int(row_colour.size()), Mode::RGB, [&](int, int y) {
            const Rgb& c = colours[size_t(row_colour[size_t(y)])];
            return Color(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]));
        });
        const std::vector<Rgb> shown(colours.begin(), colours.begin() + count + 1);
        std::vector<Rgb> got = extract_palette(img, count);
        ASSERT_EQ(got.size(), size_t(count));
        for (const Rgb& c : got)
            EXPECT_TRUE(std::find(shown.begin(), shown.end(), c) != shown.end())
                << count << ": " << c[0] << "," << c[1] << "," << c[2] << " is in no pixel";
        std::sort(got.begin(), got.end());
        EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end()) << count;
        // The most used colour is always among them.
        EXPECT_TRUE(std::find(got.begin(), got.end(), colours[0]) != got.end()) << count;
    }
}

TEST(Palette, APictureWithoutPixelsFails) { EXPECT_THROW(extract_palette(Image(), 6), raster::Error); }
