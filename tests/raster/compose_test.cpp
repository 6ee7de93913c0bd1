#include "raster/compose.h"

#include "raster/convert.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using namespace raster;

namespace {

// A picture drawn as letters, one per pixel, each standing for a colour.
Image drawn(const std::vector<std::string>& rows, const std::map<char, Color>& colours) {
    return testutil::make_image(int(rows[0].size()), int(rows.size()), Mode::RGBA,
                                [&](int x, int y) { return colours.at(rows[size_t(y)][size_t(x)]); });
}

}  // namespace

// Three visible pixels (one of them barely: alpha 40) among hidden ones of
// every colour; by the squared distances worked out by hand, column 3 (which
// has no visible pixel) takes its colours from the columns beside it.
// (2, 1): R 5, G 9, B 4; (3, 1): R 10, G 4, B 5; (0, 2): R 4, B 5; (4, 3): G 5, B 4.
TEST(FillHidden, HiddenPixelsTakeTheNearestVisibleColour) {
    const Color red(255, 0, 0, 255), green(0, 255, 0, 40), blue(0, 0, 255, 255);
    const std::map<char, Color> colours = {{'R', red},
                                           {'G', green},
                                           {'B', blue},
                                           {'k', Color(0, 0, 0, 0)},
                                           {'w', Color(255, 255, 255, 0)},
                                           {'n', Color(91, 17, 203, 0)}};
    const Image in = drawn({"Rkwnkk",  //
                            "knwwkG",  //
                            "wkkkwn",  //
                            "knBkkw"},
                           colours);
    // Capitals: a clear pixel given that colour; small letters: the visible pixel itself.
    const std::map<char, Color> hidden = {{'R', Color(255, 0, 0, 0)},
                                          {'G', Color(0, 255, 0, 0)},
                                          {'B', Color(0, 0, 255, 0)},
                                          {'r', red},
                                          {'g', green},
                                          {'b', blue}};
    const Image want = drawn({"rRRGGG",  //
                              "RRBGGg",  //
                              "RBBBGG",  //
                              "BBbBBG"},
                             hidden);
    const Image out = fill_hidden(in);
    EXPECT_EQ(out.mode(), Mode::RGBA);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(out.pixel(x, y), want.pixel(x, y)) << x << ", " << y;
    EXPECT_EQ(in.pixel(1, 0), Color(0, 0, 0, 0)) << "the input stays";

    // Grey with alpha alike: a column of one visible pixel spreads along it.
    const Image la = testutil::make_image(
        1, 3, Mode::LA, [](int, int y) { return y == 2 ? Color::grey(180, 9) : Color::grey(uint8_t(y * 40), 0); });
    const Image la_out = fill_hidden(la);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(la_out.pixel(0, y), Color::grey(180, y == 2 ? 9 : 0)) << y;
}

TEST(FillHidden, PicturesWithNothingToFillOrNothingToFillFrom) {
    // Nothing visible: black throughout, still clear.
    const Image clear = testutil::make_image(
        3, 2, Mode::RGBA, [](int x, int y) { return Color(uint8_t(x * 90), uint8_t(y * 200), 77, 0); });
    const Image black = fill_hidden(clear);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(black.pixel(x, y), Color(0, 0, 0, 0));
    // Nothing hidden, or no alpha band: as it was.
    const Image opaque(4, 4, Mode::RGBA, Color(10, 20, 30, 255));
    EXPECT_TRUE(fill_hidden(opaque).same_pixels(opaque));
    Image keyed(2, 1, Mode::RGB, Color(5, 6, 7));
    keyed.info().transparency = Transparency{.key = std::array<int, 3>{5, 6, 7}};
    const Image kept = fill_hidden(keyed);
    EXPECT_TRUE(kept.same_pixels(keyed));
    EXPECT_EQ(kept.mode(), Mode::RGB);
}

// Sparse visible pixels over a wider picture: every hidden pixel takes the
// colour of a visible pixel at the least distance, found by looking at them all.
TEST(FillHidden, MatchesTheNearestFoundByLookingAtEveryPixel) {
    std::mt19937 rng(7);
    for (const double share : {0.002, 0.03, 0.3}) {
        std::bernoulli_distribution shown(share);
        std::uniform_int_distribution<int> level(0, 255);
        Image in = testutil::make_image(61, 37, Mode::RGBA, [&](int, int) {
            return Color(uint8_t(level(rng)), uint8_t(level(rng)), uint8_t(level(rng)),
                         shown(rng) ? uint8_t(1 + level(rng) % 255) : 0);
        });
        in.set_pixel(60, 36, Color(1, 2, 3, 255));  // at least one
        const Image out = fill_hidden(in);
        int wrong = 0;
        for (int y = 0; y < 37; ++y)
            for (int x = 0; x < 61; ++x) {
                const Color c = in.pixel(x, y), got = out.pixel(x, y);
                if (c.a != 0) {
                    wrong += got != c;
                    continue;
                }
                int best = INT32_MAX;
                bool matches = false;
                for (int v = 0; v < 37; ++v)
                    for (int u = 0; u < 61; ++u) {
                        const Color p = in.pixel(u, v);
                        if (p.a == 0) continue;
                        const int d = (u - x) * (u - x) + (v - y) * (v - y);
                        const bool same = Color(p.r, p.g, p.b, 0) == got;
                        if (d < best) {
                            best = d;
                            matches = same;
                        } else if (d == best) {
                            matches = matches || same;
                        }
                    }
                wrong += !matches;
            }
        EXPECT_EQ(wrong, 0) << share;
    }
}
