/*
 * Checks the stitching functions on small pictures, mostly of one flat colour, whose sizes let the
 * layout be worked out by hand. The vertical, horizontal and grid joins scale or crop their inputs
 * and place them on a background; finish then adds a margin and cuts the corners of such a canvas.
 * box_is compares exact pixels, which works because scaling a flat colour leaves it flat. The
 * tests share no state.
 */
#include "features/stitch/stitch.h"

#include "raster/convert.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

using namespace features::stitch;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

constexpr Color kWhite(255, 255, 255, 255), kBlack(0, 0, 0, 255), kClear(0, 0, 0, 0);
constexpr Color kRed(200, 0, 0, 255), kGreen(0, 180, 0, 255), kBlue(0, 0, 220, 255);

Image solid(int w, int h, Color c, Mode mode = Mode::RGBA) { return raster::convert(Image(w, h, Mode::RGBA, c), mode); }

// Whether every pixel of the box [x0, x1) x [y0, y1) is `c`.
bool box_is(const Image& img, int x0, int y0, int x1, int y1, Color c) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (img.pixel(x, y) != c) return false;
    return true;
}

}  // namespace

TEST(Stitch, ScaledSizesFollowTheCommonSide) {
    const Image pic = solid(100, 50, kRed);
    struct Case {
        int target;
        bool vertical;
        int w, h;
    };
    // The target fixes one side and the other keeps the ratio of 100 x 50: width 300 gives height
    // 150, while height 200 gives width 400. Target 40 covers shrinking.
    for (const Case& c : {Case{300, true, 300, 150}, Case{40, true, 40, 20}, Case{200, false, 400, 200}}) {
        const Image out =
            c.vertical ? stitch_vertical({pic}, c.target, 7, kWhite) : stitch_horizontal({pic}, c.target, 7, kWhite);
        EXPECT_EQ(out.width(), c.w) << c.target;
        EXPECT_EQ(out.height(), c.h) << c.target;
        EXPECT_EQ(out.mode(), Mode::RGBA);
        EXPECT_TRUE(box_is(out, 0, 0, out.width(), out.height(), kRed))
            << "one picture fills it, the gap plays no part";
    }
}

TEST(Stitch, VerticalAndHorizontalLeaveGapsOnlyBetweenPictures) {
    const std::vector<Image> pics = {solid(100, 50, kRed), solid(50, 50, kGreen, Mode::RGB), solid(20, 10, kBlue)};
    const Image v = stitch_vertical(pics, 100, 6, kBlack);
    ASSERT_EQ(v.width(), 100);
    // Scaled to width 100 the heights become 50, 100 and 50, and three pictures have two gaps, so
    // 200 + 12 = 212.
    ASSERT_EQ(v.height(), 50 + 100 + 50 + 2 * 6);
    EXPECT_TRUE(box_is(v, 0, 0, 100, 50, kRed));
    EXPECT_TRUE(box_is(v, 0, 50, 100, 56, kBlack));
    EXPECT_TRUE(box_is(v, 0, 56, 100, 156, kGreen));
    EXPECT_TRUE(box_is(v, 0, 156, 100, 162, kBlack));
    EXPECT_TRUE(box_is(v, 0, 162, 100, 212, kBlue));

    const Image h = stitch_horizontal(pics, 20, 0, kWhite);
    ASSERT_EQ(h.height(), 20);
    ASSERT_EQ(h.width(), 40 + 20 + 40);
    EXPECT_TRUE(box_is(h, 0, 0, 40, 20, kRed));
    EXPECT_TRUE(box_is(h, 40, 0, 60, 20, kGreen));
    EXPECT_TRUE(box_is(h, 60, 0, 100, 20, kBlue));
}

TEST(Stitch, GridOfSevenInThreeColumns) {
    std::vector<Image> pics;
    for (int i = 0; i < 7; ++i) pics.push_back(solid(80 + 30 * i, 120, Color(uint8_t(30 * i), 90, 200, 255)));
    const Image g = stitch_grid(pics, 3, 100, 10, kWhite);
    // Three cells and four gaps make 3 * 100 + 4 * 10 = 340; seven pictures need three rows, so
    // the height is the same.
    ASSERT_EQ(g.width(), 340);
    ASSERT_EQ(g.height(), 340);
    for (int i = 0; i < 7; ++i) {
        const int x = 10 + (i % 3) * 110, y = 10 + (i / 3) * 110;
        EXPECT_TRUE(box_is(g, x, y, x + 100, y + 100, pics[size_t(i)].pixel(0, 0))) << "cell " << i;
    }
    EXPECT_TRUE(box_is(g, 120, 230, 220, 330, kWhite)) << "empty cells stay background";
    EXPECT_TRUE(box_is(g, 230, 230, 330, 330, kWhite));
    // The gap lies around the outer cells too.
    EXPECT_TRUE(box_is(g, 0, 0, 340, 10, kWhite));
    EXPECT_TRUE(box_is(g, 0, 330, 340, 340, kWhite));
    EXPECT_TRUE(box_is(g, 0, 0, 10, 340, kWhite));
    EXPECT_TRUE(box_is(g, 110, 10, 120, 110, kWhite));
}

TEST(Stitch, GridCropsEachPictureToItsCentre) {
    // Left half red, right half blue: a tall cell crop keeps the middle, where both meet.
    const Image pic = testutil::make_image(300, 100, Mode::RGB, [](int x, int) { return x < 150 ? kRed : kBlue; });
    const Image g = stitch_grid({pic}, 1, 50, 0, kWhite);
    ASSERT_EQ(g.width(), 50);
    // The square cell keeps the middle 100 columns, 100 to 199, and halves them, so the colours
    // meet at x = 25. The samples at 2 and 47 stay clear of the seam.
    EXPECT_EQ(g.pixel(2, 25), kRed);
    EXPECT_EQ(g.pixel(47, 25), kBlue);
}

TEST(Stitch, EmptyListsAndColumnCountsBelowOne) {
    // Without pictures the given side is kept and the other becomes 1 instead of 0; the gap of 10
    // adds nothing.
    const Image v = stitch_vertical({}, 300, 10, kBlack);
    EXPECT_EQ(v.width(), 300);
    EXPECT_EQ(v.height(), 1);
    EXPECT_TRUE(box_is(v, 0, 0, 300, 1, kBlack));
    const Image h = stitch_horizontal({}, 200, 10, kBlack);
    EXPECT_EQ(h.width(), 1);
    EXPECT_EQ(h.height(), 200);
    // Zero rows still leave one gap, hence height 5; with a gap of 0 the height is raised to 1.
    const Image g = stitch_grid({}, 2, 100, 5, kBlack);
    EXPECT_EQ(g.width(), 2 * 100 + 3 * 5);
    EXPECT_EQ(g.height(), 5);
    const Image g0 = stitch_grid({}, 2, 100, 0, kBlack);
    EXPECT_EQ(g0.height(), 1);

    // Column counts of 0 and below act as 1: two rows of 20 with three gaps of 4 give a height of
    // 52.
    for (int cols : {0, -3}) {
        const Image one_col = stitch_grid({solid(10, 10, kRed), solid(10, 10, kGreen)}, cols, 20, 4, kWhite);
        EXPECT_EQ(one_col.width(), 20 + 8) << cols;
        EXPECT_EQ(one_col.height(), 2 * 20 + 3 * 4) << cols;
    }
}

TEST(Stitch, ModesBecomeOpaqueAndTranslucencyMeetsTheBackground) {
    Image palette(4, 4, Mode::P);
    palette.palette() = {10, 20, 30};
    const std::vector<Image> pics = {solid(4, 4, Color::grey(90), Mode::L), palette,
                                     solid(4, 4, Color(255, 0, 0, 128))};
    const Image on_clear = stitch_vertical(pics, 4, 0, kClear);
    EXPECT_EQ(on_clear.pixel(1, 1), Color(90, 90, 90, 255));
    EXPECT_EQ(on_clear.pixel(1, 5), Color(10, 20, 30, 255));
    EXPECT_EQ(on_clear.pixel(1, 9), Color(255, 0, 0, 128)) << "over transparent a pixel keeps colour and alpha";

    const Image on_white = stitch_vertical(pics, 4, 0, kWhite);
    // Alpha 128 lets 127/255 of the white through, so green is about 127 while red is 255 from
    // both sides.
    const Color blended = on_white.pixel(1, 9);
    EXPECT_EQ(blended.a, 255);
    EXPECT_NEAR(blended.g, 127, 1);
    EXPECT_EQ(blended.r, 255);
    const Image on_black = stitch_vertical(pics, 4, 0, kBlack);
    EXPECT_NEAR(on_black.pixel(1, 9).r, 128, 1);
    EXPECT_EQ(on_black.pixel(1, 9).g, 0);
}

TEST(Stitch, InputsStayUnchanged) {
    const Image a = solid(30, 20, Color(1, 2, 3, 100), Mode::RGBA);
    // A clone has its own pixels; a plain copy could share the buffer and would then change along
    // with `a`, hiding the write.
    const Image before = a.clone();
    (void)stitch_vertical({a}, 60, 2, kWhite);
    (void)stitch_grid({a}, 2, 10, 2, kWhite);
    (void)finish(a, 5, 12, kBlack);
    EXPECT_TRUE(raster::pixels_equal(a, before));
}

TEST(StitchFinish, NothingToDoReturnsTheCanvasItself) {
    const Image c = solid(30, 20, kRed);
    for (auto [pad, radius] : {std::pair{0, 0}, std::pair{-4, -1}}) {
        const Image out = finish(c, pad, radius, kBlack);
        EXPECT_TRUE(out.same_pixels(c));
    }
}

TEST(StitchFinish, MarginThenCornersOfTheWholeResult) {
    const Image c = solid(300, 200, kRed);
    const Image framed = finish(c, 20, 0, kBlue);
    ASSERT_EQ(framed.width(), 340);
    ASSERT_EQ(framed.height(), 240);
    EXPECT_TRUE(box_is(framed, 0, 0, 340, 20, kBlue));
    EXPECT_TRUE(box_is(framed, 0, 220, 340, 240, kBlue));
    EXPECT_TRUE(box_is(framed, 0, 20, 20, 220, kBlue));
    EXPECT_TRUE(box_is(framed, 20, 20, 320, 220, kRed));

    // Radius 15 is smaller than the margin of 20, so the cut stays within the margin and does not
    // reach the content corner at (20, 20).
    const Image rounded = finish(c, 20, 15, kBlue);
    ASSERT_EQ(rounded.width(), 340);
    EXPECT_EQ(rounded.pixel(0, 0), kClear);
    EXPECT_EQ(rounded.pixel(339, 239), kClear);
    EXPECT_EQ(rounded.pixel(20, 20), kRed) << "the content keeps its square corners";
    EXPECT_EQ(rounded.pixel(170, 0), kBlue);
    // Hard edge: each pixel is the framed pixel exactly or fully clear.
    int clear = 0;
    for (int y = 0; y < rounded.height(); ++y)
        for (int x = 0; x < rounded.width(); ++x) {
            const Color p = rounded.pixel(x, y);
            if (p == kClear)
                ++clear;
            else
                ASSERT_EQ(p, framed.pixel(x, y)) << x << "," << y;
        }
    // The four cuts fit in squares of 15 x 15, so fewer than 900 pixels can go; a quarter circle
    // removes about 21 percent of its square, roughly 190 in total.
    EXPECT_GT(clear, 4 * 20);
    EXPECT_LT(clear, 4 * 15 * 15);
}

TEST(StitchFinish, CornersAreClearOnOpaqueWhiteAndLargeRadiiGiveTheEllipse) {
    const Image white = solid(101, 61, kWhite);
    const Image r = finish(white, 0, 12, kWhite);
    // Canvas and background are both white here, so only real transparency, not a background fill,
    // gives kClear.
    EXPECT_EQ(r.pixel(0, 0), kClear);
    EXPECT_EQ(r.pixel(100, 0), kClear);
    EXPECT_EQ(r.pixel(50, 30), kWhite);

    const Image e = finish(white, 0, 500, kWhite);
    EXPECT_EQ(e.pixel(50, 0), kWhite) << "the ellipse touches the middle of each side";
    EXPECT_EQ(e.pixel(0, 30), kWhite);
    // Measured from the centre, pixel (12, 6) lies 38 of 50.5 across and 24 of 30.5 up; the
    // squares 0.57 + 0.62 exceed 1, so it is outside. (88, 54) is its mirror image.
    EXPECT_EQ(e.pixel(12, 6), kClear) << "outside the inscribed ellipse";
    EXPECT_EQ(e.pixel(88, 54), kClear);
}

TEST(Stitch, ResultsTooLargeAreRefusedBeforeScaling) {
    const Image tall = solid(1, 100000, kRed);
    // Scaling 1 x 100000 to width 6000 would need 600,000,000 rows. The last check shows that the
    // source's own size is no obstacle: at width 1 it passes.
    EXPECT_THROW(stitch_vertical({tall}, 6000, 0, kWhite), TooLarge);
    EXPECT_THROW(stitch_horizontal({solid(100000, 1, kRed)}, 6000, 0, kWhite), TooLarge);
    EXPECT_THROW(stitch_grid({tall}, 8, 6000, 0, kWhite), TooLarge);
    EXPECT_EQ(stitch_vertical({tall}, 1, 0, kWhite).height(), 100000);
}
