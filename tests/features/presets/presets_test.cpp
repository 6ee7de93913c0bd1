#include "features/presets/presets.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using features::presets::apply_preset;
using features::presets::Preset;
using features::presets::PRESETS;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

Image solid(int w, int h, Mode mode = Mode::RGB) { return Image(w, h, mode, Color(40, 120, 200, 255)); }

Image apply_row(const Image& img, int row) {
    const Preset& p = PRESETS[size_t(row - 1)];
    return apply_preset(img, p.kind, p.value);
}

}  // namespace

// Every row brings a large landscape picture to the size its label promises.
TEST(Presets, EveryRowGivesItsTableSize) {
    const Image src = solid(3000, 2000);
    const int expected[12][2] = {{966, 644},   {1000, 667}, {1200, 800},  {1200, 630},  {1080, 1080}, {1080, 1350},
                                 {1080, 1920}, {1280, 720}, {2560, 1440}, {1000, 1000}, {1000, 1500}, {1600, 900}};
    for (int row = 1; row <= 12; ++row) {
        const Image out = apply_row(src, row);
        EXPECT_EQ(out.width(), expected[row - 1][0]) << PRESETS[size_t(row - 1)].label;
        EXPECT_EQ(out.height(), expected[row - 1][1]) << PRESETS[size_t(row - 1)].label;
        EXPECT_EQ(out.mode(), Mode::RGB);
        EXPECT_EQ(PRESETS[size_t(row - 1)].format, "JPG");
    }
    EXPECT_EQ(PRESETS[0].label, "네이버 블로그 (폭 966)");
    EXPECT_EQ(PRESETS[3].label, "링크 공유 썸네일·OG (1200×630)");
    EXPECT_EQ(PRESETS[3].quality, 88);
    EXPECT_EQ(PRESETS[2].quality, 82);
}

TEST(Presets, SizesAtTheEdges) {
    struct Case {
        int w, h, row, ow, oh;
    };
    const Case cases[] = {
        {2000, 1000, 1, 966, 483},  {2000, 1001, 2, 1000, 500},  // 500.5 rounds to the even neighbour
        {5000, 1, 1, 966, 1},                                    // never 0 high
        {600, 400, 5, 1080, 1080},                               // enlarged
        {1000, 1000, 4, 1200, 630}, {100, 50, 9, 2560, 1440},   {300, 2000, 7, 1080, 1920},
    };
    for (const Case& c : cases) {
        const Image out = apply_row(solid(c.w, c.h), c.row);
        EXPECT_EQ(out.width(), c.ow) << c.w << "x" << c.h << " row " << c.row;
        EXPECT_EQ(out.height(), c.oh) << c.w << "x" << c.h << " row " << c.row;
    }
}

// A picture no wider than a width preset is handed back as it is.
TEST(Presets, WidthPresetNeverEnlarges) {
    for (int w : {500, 966}) {
        const Image src = solid(w, 300, Mode::RGBA);
        const Image out = apply_row(src, 1);
        EXPECT_TRUE(out.same_pixels(src)) << w;
    }
}

// The square keeps the centre of the picture: its left edge at floor((w - h) / 2).
TEST(Presets, SquareKeepsTheCentre) {
    for (int w : {600, 601}) {
        const Image src = testutil::make_image(w, 400, Mode::RGB, [](int x, int) {
            return x < 100 ? Color(255, 0, 0) : x < 500 ? Color(0, 255, 0) : Color(0, 0, 255);
        });
        const Image out = apply_row(src, 5);
        ASSERT_EQ(out.width(), 1080);
        EXPECT_TRUE(testutil::images_near(out, Image(1080, 1080, Mode::RGB, Color(0, 255, 0)), 1, "square_centre"));
        EXPECT_EQ(src.pixel(0, 0), Color(255, 0, 0));  // the source is untouched
    }
}

// The cover window cuts the overhang evenly: rows 285 to 914 of the 1200 × 1200 scale remain.
TEST(Presets, CoverCutsTheOverhangEvenly) {
    const Image src = testutil::make_image(1000, 1000, Mode::RGB, [](int, int y) {
        return y < 200 ? Color(255, 0, 0) : y < 800 ? Color(0, 255, 0) : Color(0, 0, 255);
    });
    const Image out = apply_row(src, 4);
    EXPECT_TRUE(testutil::images_near(out, Image(1200, 630, Mode::RGB, Color(0, 255, 0)), 1, "cover_centre"));
}

TEST(Presets, ValueMustFitTheKind) {
    const Image src = solid(100, 100);
    EXPECT_THROW(apply_preset(src, "cover", 500), std::invalid_argument);
    EXPECT_THROW(apply_preset(src, "square", std::pair{5, 5}), std::invalid_argument);
}
