#include "features/presets/presets.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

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

// The numbers a label shows: "폭 966" gives {966}, "1200×630" gives {1200, 630}.
std::vector<int> numbers_in(std::string_view label) {
    std::vector<int> out;
    const size_t open = label.rfind('(');
    for (size_t i = open == std::string_view::npos ? 0 : open; i < label.size(); ++i) {
        if (label[i] < '0' || label[i] > '9') continue;
        int v = 0;
        for (; i < label.size() && label[i] >= '0' && label[i] <= '9'; ++i) v = v * 10 + (label[i] - '0');
        out.push_back(v);
    }
    return out;
}

// Every row brings a large landscape picture to the size its label promises:
// the width it names, or the width and height, or a square of that side; and
// the page writes every row as JPEG (its own test).
TEST(Presets, EveryRowGivesTheSizeItsLabelNames) {
    const Image src = solid(3000, 2000);
    for (const Preset& p : PRESETS) {
        SCOPED_TRACE(std::string(p.label));
        const std::vector<int> n = numbers_in(p.label);
        ASSERT_TRUE(n.size() == 1 || n.size() == 2);
        const Image out = apply_preset(src, p.kind, p.value);
        EXPECT_EQ(out.mode(), Mode::RGB);
        if (n.size() == 2) {
            EXPECT_EQ(out.size(), cv::Size(n[0], n[1]));
        } else if (p.kind == "square") {
            EXPECT_EQ(out.size(), cv::Size(n[0], n[0]));
        } else {
            EXPECT_EQ(out.width(), n[0]);
            EXPECT_EQ(out.height(), int(std::lround(2000.0 * n[0] / 3000.0)));  // the proportions stay
        }
    }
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
