/*
 * Tests the selection masks and the blend that applies them. Masks are grey pictures, 255 for
 * selected and 0 for not: the wand picks by colour distance, the lasso fills a polygon, and
 * fit_mask stretches a given mask to the picture size. blend_through_mask mixes new and old pixels
 * by the mask value.
 */
#include "features/studio/selection.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

using namespace features::studio;
using raster::Color;
using raster::Image;
using raster::Mode;

TEST(StudioWand, ToleranceIsStrictAndCoversTheWholePicture) {
    // Column 0 black (clicked), then the colours under test; the black pixel
    // at the far end is not joined to the clicked one.
    const Color cols[] = {Color(0, 0, 0),       Color(123, 0, 0), Color(124, 0, 0), Color(100, 100, 100),
                          Color(120, 120, 120), Color(33, 0, 0),  Color(34, 0, 0),  Color(0, 0, 0)};
    const int n = int(std::size(cols));
    // Wide cells so the blur of radius 1 leaves each cell's centre at its own value.
    Image img = testutil::make_image(n * 9, 9, Mode::RGBA, [&](int x, int) { return cols[x / 9]; });
    struct Case {
        double strength;
        std::vector<int> selected;  // per colour: 255 or 0
    };
    // The tolerances noted fit 25 + 165 * strength. Colours are judged by their straight-line
    // distance from black, and a distance equal to the tolerance is out: 123 passes at 124, 124
    // does not.
    const Case cases[] = {
        {0.6, {255, 255, 0, 0, 0, 255, 255, 255}},      // tol 124
        {1.0, {255, 255, 255, 255, 0, 255, 255, 255}},  // tol 190: 173.2 in, 207.8 out
        {0.05, {255, 0, 0, 0, 0, 255, 0, 255}},         // tol 33.25
    };
    for (const Case& c : cases) {
        const Image m = wand_mask(img, 1, 1, wand_tolerance(c.strength));
        ASSERT_EQ(m.mode(), Mode::L);
        for (int i = 0; i < n; ++i) EXPECT_EQ(m.pixel(i * 9 + 4, 4).r, c.selected[i]) << c.strength << " col " << i;
    }
    EXPECT_EQ(int(wand_tolerance(0.05)), 33);
    EXPECT_EQ(int(wand_tolerance(0.6)), 124);
}

TEST(StudioWand, AlphaIsIgnoredAndOneColourSelectsAll) {
    Image img(30, 20, Mode::RGBA, Color(10, 200, 30, 255));
    img.set_pixel(29, 19, Color(10, 200, 30, 0));  // transparent, same stored colour
    const Image m = wand_mask(img, 0, 0, wand_tolerance(0.05));
    // A minimum of 255 means that no pixel is left out, the transparent one at (29, 19) included.
    double lo = 0, hi = 0;
    cv::minMaxLoc(m.mat(), &lo, &hi);
    EXPECT_EQ(lo, 255);
}

TEST(StudioLasso, FillsInsideOnlyAndSoftensTheEdge) {
    const std::vector<PointF> pts{{-20, -20}, {30, -20}, {30, 30}, {-20, 30}};
    const Image m = lasso_mask(pts, 60, 40);
    EXPECT_EQ(m.size(), cv::Size(60, 40));
    EXPECT_EQ(m.pixel(5, 5).r, 255);
    EXPECT_EQ(m.pixel(50, 35).r, 0);
    // x = 30 is the polygon's right side, where the softened mask is partial; the left and top
    // sides lie outside the picture.
    const int edge = m.pixel(30, 10).r;
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
}

TEST(StudioOutsideMask, IsStretchedToThePicture) {
    Image small(10, 5, Mode::L);
    small.mat()(cv::Rect(0, 0, 5, 5)).setTo(255);
    const Image m = fit_mask(small, 100, 20);
    EXPECT_EQ(m.size(), cv::Size(100, 20));
    // The edge at column 5 moves to about x = 50, so both samples are far from any interpolated
    // values.
    EXPECT_EQ(m.pixel(10, 10).r, 255);
    EXPECT_EQ(m.pixel(90, 10).r, 0);
}

TEST(StudioApply, BlendThroughMaskRoundsEveryChannel) {
    const Image neu(3, 1, Mode::RGBA, Color(200, 100, 0, 255));
    const Image old(3, 1, Mode::RGBA, Color(0, 50, 255, 0));
    Image mask(3, 1, Mode::L);
    mask.set_pixel(0, 0, Color::grey(0));
    mask.set_pixel(1, 0, Color::grey(128));
    mask.set_pixel(2, 0, Color::grey(255));
    const Image out = blend_through_mask(neu, old, mask);
    // Mask 0 returns the old pixel with its colour intact although its alpha is 0: channels are
    // mixed independently, not weighted by alpha.
    EXPECT_EQ(out.pixel(0, 0), Color(0, 50, 255, 0));
    // (200*128)/255 = 100.39 -> 100; (100*128 + 50*127)/255 = 75.1 -> 75; (255*127)/255 = 127; alpha 128.
    EXPECT_EQ(out.pixel(1, 0), Color(100, 75, 127, 128));
    EXPECT_EQ(out.pixel(2, 0), Color(200, 100, 0, 255));
}
