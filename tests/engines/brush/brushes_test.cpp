#include "engines/brush/brushes.h"

#include "toolkit/cv_switch.h"
#include "raster/convert.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

using namespace engines::brush;
using raster::Color;
using raster::Mode;

namespace {

std::vector<int> mask_values(const Image& m) {
    std::vector<int> v;
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) v.push_back(m.pixel(x, y).r);
    return v;
}

// A picture in which every pixel differs from its neighbours.
Image unique_pixels(int w, int h) {
    return testutil::make_image(w, h, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 4), uint8_t(y * 4), uint8_t((x * 7 + y * 13) % 256), 255);
    });
}

bool same_outside(const Image& a, const Image& b, const Box& box) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool in = x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1;
            if (!in && a.pixel(x, y) != b.pixel(x, y)) return false;
        }
    return true;
}

}  // namespace

TEST(BrushFrame, SoftMasks) {
    EXPECT_EQ(mask_values(engines::brush::detail::soft_mask(2, 0.5)), (std::vector<int>{149, 149, 149, 149}));
    EXPECT_EQ(mask_values(engines::brush::detail::soft_mask(3, 0.5)),
              (std::vector<int>{29, 170, 29, 170, 255, 170, 29, 170, 29}));
    EXPECT_EQ(mask_values(engines::brush::detail::soft_mask(4, 0.5)),
              (std::vector<int>{0, 106, 106, 0, 106, 255, 255, 106, 106, 255, 255, 106, 0, 106, 106, 0}));
    EXPECT_EQ(mask_values(engines::brush::detail::soft_mask(4, 1.0)),
              (std::vector<int>{0, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 0}));
    EXPECT_EQ(mask_values(engines::brush::detail::soft_mask(4, 1.0)),
              mask_values(engines::brush::detail::soft_mask(4, 0.98)));
    // Hardness 0 or below: only an exact centre reaches 255.
    const auto soft = mask_values(engines::brush::detail::soft_mask(5, -1));
    EXPECT_EQ(soft, mask_values(engines::brush::detail::soft_mask(5, 0)));
    EXPECT_EQ(std::count(soft.begin(), soft.end(), 255), 1);
    EXPECT_EQ(soft[12], 255);
    const auto even = mask_values(engines::brush::detail::soft_mask(4, 0));
    EXPECT_EQ(std::count(even.begin(), even.end(), 255), 0);
}

TEST(BrushFrame, MaskCacheSharesRoundedKeysAndStaysBounded) {
    EXPECT_TRUE(engines::brush::detail::mask(9, 0.301).same_pixels(engines::brush::detail::mask(9, 0.304)));
    EXPECT_FALSE(engines::brush::detail::mask(9, 0.301).same_pixels(engines::brush::detail::mask(9, 0.31)));
    EXPECT_EQ(mask_values(engines::brush::detail::mask(9, 0.304)),
              mask_values(engines::brush::detail::soft_mask(9, 0.301)));

    // Add fresh keys until a probe drops out: the cache was just emptied and now holds exactly the last
    // key and the rebuilt probe. 62 more keys fill it to 64 and the probe stays; one more empties it again.
    const Image first = engines::brush::detail::mask(7, 0.77);
    int added = 0;
    while (engines::brush::detail::mask(7, 0.77).same_pixels(first)) {
        ASSERT_LT(added, 65);
        engines::brush::detail::mask(6, added++ / 100.0);
    }
    const Image kept = engines::brush::detail::mask(7, 0.77);
    for (int i = 0; i < 62; ++i) engines::brush::detail::mask(8, i / 100.0);
    EXPECT_TRUE(engines::brush::detail::mask(7, 0.77).same_pixels(kept));
    engines::brush::detail::mask(8, 0.62);
    const Image rebuilt = engines::brush::detail::mask(7, 0.77);
    EXPECT_FALSE(rebuilt.same_pixels(kept));
    EXPECT_TRUE(raster::pixels_equal(rebuilt, kept));
}

TEST(BrushFrame, MaskCacheUnderConcurrentUse) {
    // Far more keys than the cache holds, from several threads: every answer is the right mask.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 300; ++i) {
                const int size = 2 + (i * 7 + t) % 23;
                const double hardness = ((i * 13 + t * 5) % 10) / 10.0;
                if (!raster::pixels_equal(engines::brush::detail::mask(size, hardness),
                                          engines::brush::detail::soft_mask(size, hardness)))
                    ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(BrushFrame, BoxIsStartCornerPlusSize) {
    EXPECT_EQ(engines::brush::detail::box(10.6, 5.2, 3), (Box{7, 2, 13, 8}));
    EXPECT_EQ(engines::brush::detail::box(1.2, 9.0, 2.5).x0, -1);  // truncation toward zero, not floor
    EXPECT_EQ(engines::brush::detail::box(1.2, 9.0, 2.5).size(), 5);
    EXPECT_EQ(engines::brush::detail::box(-0.5, -0.5, 2.2), (Box{-2, -2, 2, 2}));
    EXPECT_EQ(engines::brush::detail::box(5, 5, 0.3), (Box{4, 4, 6, 6}));  // at least two pixels
}

TEST(BrushFrame, DabsAtEdgesAndCornersFollowTheMaskExactly) {
    // Painting opaque white at full strength onto transparent black leaves the mask value in all four channels
    // inside the image part of the box, and nothing anywhere else.
    struct Case {
        double cx, cy, r;
    };
    const Case cases[] = {{0, 0, 4},      {19.5, 15.5, 3}, {1.2, 9.0, 2.5}, {10, -1, 3},   {19, 0, 5},
                          {0, 15, 6.5},   {10.6, 5.2, 3},  {10, 8, 0.4},    {25, 8, 4},    {-4, 8, 4},
                          {10, 20.5, 4},  {10, -8.5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " r " << c.r);
        Image img(20, 16, Mode::RGBA);
        paint(img, c.cx, c.cy, c.r, Color(255, 255, 255, 255));
        ASSERT_EQ(img.size(), cv::Size(20, 16));
        const Box b = engines::brush::detail::box(c.cx, c.cy, c.r);
        const Image m = engines::brush::detail::soft_mask(b.size(), 0.5);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool in = x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
                const uint8_t v = in ? m.pixel(x - b.x0, y - b.y0).r : 0;
                ASSERT_EQ(img.pixel(x, y), Color(v, v, v, v)) << x << "," << y;
            }
    }
}

TEST(BrushFrame, StrengthBlendsAndEdgesPullInTransparentBlack) {
    Image img(30, 30, Mode::RGBA, Color(0, 0, 0, 255));
    paint(img, 15, 15, 10, Color(255, 255, 255, 255), 0.5);
    EXPECT_NEAR(img.pixel(15, 15).r, 127.5, 0.5);  // mask 255: half way
    EXPECT_EQ(img.pixel(5, 5), Color(0, 0, 0, 255));  // mask 0 in the box corner
    EXPECT_EQ(img.pixel(15, 15).a, 255);

    // A blur overhanging the right edge mixes in the transparent black beyond it.
    Image white(30, 30, Mode::RGBA, Color(255, 255, 255, 255));
    blur(white, 29, 15, 6, 1.0);
    EXPECT_LT(white.pixel(29, 15).a, 255);
    EXPECT_EQ(white.pixel(10, 15), Color(255, 255, 255, 255));

    Image rgb(4, 4, Mode::RGB);
    EXPECT_THROW(paint(rgb, 2, 2, 2), raster::Error);
}

// ---- Tools ------------------------------------------------------------------------------

TEST(BrushTools, PixelsUnderAFullMask) {
    // The centre pixel of a dab of radius 10 lies under mask value 255 for every tool's hardness.
    struct Case {
        const char* what;
        std::function<void(Image&)> dab;
        Color in, out;
    };
    const Case cases[] = {
        {"dodge 0.5", [](Image& i) { dodge(i, 15, 15, 10); }, Color(100, 200, 50, 255), Color(130, 255, 65, 255)},
        {"burn 0.5", [](Image& i) { burn(i, 15, 15, 10); }, Color(100, 200, 40, 255), Color(75, 150, 30, 255)},
        {"burn 1", [](Image& i) { burn(i, 15, 15, 10, 1.0); }, Color(100, 200, 40, 9), Color(50, 100, 20, 9)},
        {"red eye", [](Image& i) { red_eye(i, 15, 15, 10); }, Color(200, 40, 40, 255), Color(40, 40, 40, 255)},
        {"red eye leaves green", [](Image& i) { red_eye(i, 15, 15, 10); }, Color(100, 200, 30, 255),
         Color(100, 200, 30, 255)},
        {"red eye catchlight", [](Image& i) { red_eye(i, 15, 15, 10); }, Color(255, 255, 255, 255),
         Color(127, 255, 255, 255)},
        {"erase", [](Image& i) { erase(i, 15, 15, 10); }, Color(10, 20, 30, 255), Color(10, 20, 30, 0)},
        {"erase half", [](Image& i) { erase(i, 15, 15, 10, 0.5); }, Color(10, 20, 30, 255), Color(10, 20, 30, 128)},
        {"paint over transparent", [](Image& i) { paint(i, 15, 15, 10, Color(0, 0, 255, 255)); }, Color(0, 0, 0, 0),
         Color(0, 0, 255, 255)},
    };
    for (const auto& c : cases) {
        Image img(30, 30, Mode::RGBA, c.in);
        c.dab(img);
        EXPECT_EQ(img.pixel(15, 15), c.out) << c.what;
    }
}

TEST(BrushTools, EraseFollowsItsMask) {
    Image img(12, 12, Mode::RGBA, Color(1, 2, 3, 255));
    erase(img, 0.5, 11.5, 3);  // box (-2, 8) .. (4, 14), overhanging two edges
    const Image m = engines::brush::detail::soft_mask(6, 0.4);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool in = x < 4 && y >= 8;
            const int a = in ? 255 - m.pixel(x + 2, y - 8).r : 255;
            ASSERT_EQ(img.pixel(x, y), Color(1, 2, 3, uint8_t(a))) << x << "," << y;
        }
}

TEST(BrushTools, CloneCopiesTheSourceBox) {
    Image img = unique_pixels(60, 40);
    const Image before = img.clone();
    clone(img, 20, 20, 20, 20, 8);
    EXPECT_TRUE(raster::pixels_equal(img, before));

    clone(img, 15, 15, 45, 25, 8);  // centre (15,15) takes the source pixel (45,25)
    EXPECT_EQ(img.pixel(15, 15), before.pixel(45, 25));
    EXPECT_EQ(img.pixel(12, 14), before.pixel(42, 24));
    EXPECT_TRUE(same_outside(img, before, engines::brush::detail::box(15, 15, 8)));
}

TEST(BrushTools, MosaicCells) {
    auto core_colours = [](const Image& img, double cx, double cy, double r, double hardness) {
        const Box b = engines::brush::detail::box(cx, cy, r);
        const Image m = engines::brush::detail::soft_mask(b.size(), hardness);
        std::set<std::array<uint8_t, 4>> seen;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                if (m.pixel(x - b.x0, y - b.y0).r == 255) {
                    const Color c = img.pixel(x, y);
                    seen.insert({c.r, c.g, c.b, c.a});
                }
        return seen.size();
    };
    Image img = unique_pixels(60, 60);
    mosaic(img, 30, 30, 20);  // box of 40 with cells of 12: 3 x 3 cells
    EXPECT_EQ(core_colours(img, 30, 30, 20, 0.85), 9u);
    // Along one row of the core the colour changes at the cell edges, 13 or 14 pixels apart.
    int changes = 0;
    for (int x = 15; x < 45; ++x) changes += img.pixel(x, 30) != img.pixel(x - 1, 30);
    EXPECT_EQ(changes, 2);

    Image small = unique_pixels(30, 30);
    mosaic(small, 15, 15, 5);  // box of 10: one cell
    EXPECT_EQ(core_colours(small, 15, 15, 5, 0.85), 1u);

    Image a = unique_pixels(40, 40), b = a.clone();
    mosaic(a, 20, 20, 10, 1);
    mosaic(b, 20, 20, 10, 2);
    EXPECT_TRUE(raster::pixels_equal(a, b));
}

TEST(BrushTools, BlurAndSharpenStrengths) {
    const Image base = unique_pixels(30, 30);
    auto blurred = [&](double r, double s) {
        Image i = base.clone();
        blur(i, 15, 15, r, s);
        return i;
    };
    // r 3: strength 0.6 and 1.0 both give deviation 1; strength 3 gives 3.
    EXPECT_TRUE(raster::pixels_equal(blurred(3, 0.6), blurred(3, 1.0)));
    EXPECT_FALSE(raster::pixels_equal(blurred(3, 0.6), blurred(3, 3.0)));
    EXPECT_FALSE(raster::pixels_equal(blurred(3, 0.6), base));

    auto sharpened = [&](double s) {
        Image i = base.clone();
        sharpen(i, 15, 15, 6, s);
        return i;
    };
    // The percent truncates: 120 x 0.605 = 72.6 acts as 72, like 0.6.
    EXPECT_TRUE(raster::pixels_equal(sharpened(0.6), sharpened(0.605)));
    EXPECT_FALSE(raster::pixels_equal(sharpened(0.6), base));
}

namespace {

// A gentle grey gradient with varying alpha and a dark blemish of side `blemish` centred on (cx, cy).
Image blemished(int w, int h, int cx, int cy, int blemish) {
    return testutil::make_image(w, h, Mode::RGBA, [=](int x, int y) {
        const bool spot = std::abs(x - cx) <= blemish / 2 && std::abs(y - cy) <= blemish / 2;
        const uint8_t v = spot ? 20 : uint8_t(150 + x / 8);
        return Color(v, v, uint8_t(v - 10), uint8_t(200 + (x + y) % 50));
    });
}

}  // namespace

TEST(BrushTools, HealInpaintsWithinItsBlock) {
    const Image before = blemished(200, 200, 100, 100, 7);
    Image img = before.clone();
    heal(img, 100, 100, 10);
    // The block is (80, 80) .. (120, 120); the blemish is filled from the surroundings.
    EXPECT_TRUE(same_outside(img, before, Box{80, 80, 120, 120}));
    EXPECT_NEAR(img.pixel(100, 100).r, 162, 6);
    EXPECT_TRUE(raster::pixels_equal(raster::alpha_band(img), raster::alpha_band(before)));

    // The radius is made whole: 10.9 acts as 10, 1.7 as 2.
    Image a = before.clone(), b = before.clone();
    heal(a, 100, 100, 10.9);
    EXPECT_TRUE(raster::pixels_equal(a, img));
    a = before.clone();
    heal(a, 100, 100, 1.7);
    heal(b, 100, 100, 2);
    EXPECT_TRUE(raster::pixels_equal(a, b));

    // At a corner the block reaches outside; transparent black takes part, alpha never changes.
    Image corner = blemished(40, 40, 1, 1, 3);
    const Image corner_before = corner.clone();
    heal(corner, 1, 1, 6);
    EXPECT_TRUE(raster::pixels_equal(raster::alpha_band(corner), raster::alpha_band(corner_before)));
    EXPECT_FALSE(raster::pixels_equal(corner, corner_before));
    EXPECT_TRUE(same_outside(corner, corner_before, Box{-11, -11, 13, 13}));

    Image away = before.clone();
    heal(away, -100, 100, 10);
    EXPECT_TRUE(raster::pixels_equal(away, before));
}

TEST(BrushTools, HealWithoutOpenCvUsesMedianAndGaussian) {
    toolkit::ScopedOpenCvDisabled no_cv;
    // A flat picture with a 5 x 5 blemish. From r 24 on the median is 9 wide and removes it outright; at
    // r 11 it is 3 wide and the blemish survives, only blurred.
    auto flat = [] {
        return testutil::make_image(100, 100, Mode::RGBA, [](int x, int y) {
            const bool spot = std::abs(x - 50) <= 2 && std::abs(y - 50) <= 2;
            return spot ? Color(10, 10, 10, 255) : Color(180, 170, 160, 255);
        });
    };
    Image big = flat();
    heal(big, 50, 50, 30);
    EXPECT_EQ(big.pixel(50, 50), Color(180, 170, 160, 255));
    EXPECT_EQ(big.pixel(52, 48), Color(180, 170, 160, 255));

    Image small = flat();
    heal(small, 50, 50, 11);
    EXPECT_LT(small.pixel(50, 50).r, 150);
    EXPECT_TRUE(same_outside(small, flat(), engines::brush::detail::box(50, 50, 11)));
}
