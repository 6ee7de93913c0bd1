/*
 * Checks how transparency is set aside before colour work and put back afterwards, and the warmth
 * step that runs on the colours in between. Splitting yields an RGB image plus an optional alpha,
 * and merging the two gives RGBA, opaque where there was no alpha. Images are one or two pixels
 * wide in the split tests, so each expected value can be read off directly.
 */
#include "toolkit/imaging_alpha.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <vector>

using namespace raster;
using namespace toolkit::imaging;

namespace {

// Pixel 0 uses palette entry 0 and pixel 1 entry 1, so the two output pixels show how each entry's
// transparency is treated.
Image palette_image(std::optional<Transparency> t) {
    Image p(2, 1, Mode::P);
    p.palette() = {10, 20, 30, 40, 50, 60};
    p.set_pixel(1, 0, Color::grey(1));
    p.info().transparency = std::move(t);
    return p;
}

}  // namespace

TEST(SplitMergeAlpha, EveryModeComesBackAsRgba) {
    Image rgb_keyed(2, 1, Mode::RGB, Color(5, 6, 7));
    // Both pixels match the key, so if colour keys were turned into alpha they would come back
    // transparent. The cases below expect them opaque, with no alpha reported.
    rgb_keyed.info().transparency = Transparency{.key = std::array<int, 3>{5, 6, 7}};
    Image grey_keyed(2, 1, Mode::L, Color::grey(9));
    // A grey key sits in the first of the three slots.
    grey_keyed.info().transparency = Transparency{.key = std::array<int, 3>{9, 0, 0}};
    const struct {
        const char* name;
        Image in;
        bool has_alpha;
        std::vector<Color> want;  // after split and merge
    } cases[] = {
        {"RGB", Image(2, 1, Mode::RGB, Color(1, 2, 3)), false, {{1, 2, 3, 255}, {1, 2, 3, 255}}},
        {"RGBA", Image(2, 1, Mode::RGBA, Color(1, 2, 3, 128)), true, {{1, 2, 3, 128}, {1, 2, 3, 128}}},
        {"LA", Image(2, 1, Mode::LA, Color(77, 0, 0, 128)), true, {{77, 77, 77, 128}, {77, 77, 77, 128}}},
        {"P with transparent index",
         palette_image(Transparency{.index = 1}),
         true,
         {{10, 20, 30, 255}, {40, 50, 60, 0}}},
        {"P with entry alphas",
         palette_image(Transparency{.palette_alpha = {99}}),
         true,
         {{10, 20, 30, 99}, {40, 50, 60, 255}}},
        {"P without transparency", palette_image(std::nullopt), false, {{10, 20, 30, 255}, {40, 50, 60, 255}}},
        {"L with a colour key", grey_keyed, false, {{9, 9, 9, 255}, {9, 9, 9, 255}}},
        {"RGB with a colour key", rgb_keyed, false, {{5, 6, 7, 255}, {5, 6, 7, 255}}},
    };
    for (const auto& c : cases) {
        const auto [rgb, a] = toolkit::imaging::detail::split_alpha(c.in);
        EXPECT_EQ(rgb.mode(), Mode::RGB) << c.name;
        EXPECT_EQ(a.has_value(), c.has_alpha) << c.name;
        const Image out = toolkit::imaging::detail::merge_alpha(rgb, a);
        EXPECT_EQ(out.mode(), Mode::RGBA) << c.name;
        EXPECT_EQ(out.pixel(0, 0), c.want[0]) << c.name;
        EXPECT_EQ(out.pixel(1, 0), c.want[1]) << c.name;
    }
}

TEST(SplitMergeAlpha, AlphaSurvivesColourWork) {
    Image in(1, 1, Mode::RGBA, Color(200, 10, 10, 128));
    auto [rgb, a] = toolkit::imaging::detail::split_alpha(in);
    rgb = Image(1, 1, Mode::RGB, Color(0, 0, 0));  // whatever the colour processing did
    EXPECT_EQ(toolkit::imaging::detail::merge_alpha(rgb, a).pixel(0, 0), Color(0, 0, 0, 128));
    EXPECT_EQ(in.pixel(0, 0), Color(200, 10, 10, 128));  // the argument is untouched
    // The alpha is 1 x 1 and the colours 2 x 1; a size mismatch is an error rather than being
    // cropped or stretched.
    EXPECT_THROW(toolkit::imaging::detail::merge_alpha(Image(2, 1, Mode::RGB), a), Error);
}

TEST(Warm, TruncatedShiftsOfRedAndBlue) {
    const struct {
        double warmth;
        // Each pair is checked on its own channel. At warmth 32 the shift is 19.2, so blue 20
        // becomes 0.8 and truncates to 0, while red 240 goes past the top and stops at 255. A
        // negative warmth swaps the directions: -30 takes 18 from red and adds it to blue.
        std::vector<std::pair<int, int>> red, blue;  // level in, level out
    } cases[] = {
        {32, {{0, 19}, {100, 119}, {240, 255}}, {{0, 0}, {19, 0}, {20, 0}, {100, 80}, {255, 235}}},
        {-30, {{0, 0}, {100, 82}, {255, 237}}, {{0, 18}, {100, 118}, {240, 255}}},
        {100, {{200, 255}}, {{100, 40}, {50, 0}}},
        {1, {{0, 0}, {128, 128}, {255, 255}}, {{255, 254}, {0, 0}, {1, 0}}},
        {0.5, {{7, 7}}, {{1, 0}, {0, 0}, {200, 199}}},
    };
    for (const auto& c : cases) {
        // Red and blue lists can differ in length, so the image is as wide as the longer one. The
        // missing levels are filled with 0 and skipped in the checks below.
        const size_t n = std::max(c.red.size(), c.blue.size());
        const Image in = testutil::make_image(int(n), 1, Mode::RGB, [&](int x, int) {
            const size_t i = size_t(x);
            // Green changes from column to column and stays below 256 for these widths, so any
            // change to it would show.
            return Color(uint8_t(i < c.red.size() ? c.red[i].first : 0), uint8_t(37 * x + 3),
                         uint8_t(i < c.blue.size() ? c.blue[i].first : 0));
        });
        const Image out = toolkit::imaging::detail::warm(in, c.warmth);
        ASSERT_EQ(out.mode(), Mode::RGB);
        for (size_t i = 0; i < n; ++i) {
            const Color p = out.pixel(int(i), 0);
            if (i < c.red.size()) {
                EXPECT_EQ(p.r, c.red[i].second) << "warmth " << c.warmth << " red " << c.red[i].first;
            }
            if (i < c.blue.size()) {
                EXPECT_EQ(p.b, c.blue[i].second) << "warmth " << c.warmth << " blue " << c.blue[i].first;
            }
            EXPECT_EQ(p.g, in.pixel(int(i), 0).g);
        }
    }
    const Image rgb(3, 2, Mode::RGB, Color(1, 2, 3));
    // Zero warmth hands back the same pixels without a copy, unlike a neutral adjust, which makes
    // new ones.
    EXPECT_TRUE(toolkit::imaging::detail::warm(rgb, 0).same_pixels(rgb));
    EXPECT_THROW(toolkit::imaging::detail::warm(Image(1, 1, Mode::RGBA), 5), Error);
}
