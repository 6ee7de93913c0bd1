/*
 * Pins the exact sizes, boxes and pixels that straightening, ratio crops, circular cut-outs,
 * perspective correction and resizing produce. Tests build synthetic images, run one operation and
 * compare the result with values worked out by hand, so a change from rounding down to rounding to
 * nearest shows up as a one-pixel difference. The functions in `detail` are called directly where
 * the maths matters and resampling would only blur it. Where an RGB source yields an RGBA result,
 * the expected image is converted first. The tests share no state and can run in any order.
 */
#include "engines/geometry/geometry.h"

#include "raster/convert.h"
#include "raster/geometry.h"
#include "support/test_util.h"

#include <cmath>
#include <string>
#include <string_view>

using engines::geometry::Pt;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// Neighbouring pixels differ, so a crop that is off by one is noticed. The colour sums wrap
// through uint8_t: red at (37, 0) is 259 and is stored as 3. Alpha cycles from 255 down to 206,
// which keeps every pixel visible while still varying.
Image pattern(int w, int h, Mode mode = Mode::RGB) {
    return testutil::make_image(w, h, mode, [](int x, int y) {
        return Color(uint8_t(x * 7 + y), uint8_t(y * 5 + x * 3), uint8_t((x ^ y) * 11), uint8_t(255 - (x + y) % 50));
    });
}

}  // namespace

// The expected size is the largest upright rectangle inside the turned picture, rounded down. For
// 1000 x 500 at 10 degrees, (1000 cos 10 - 500 sin 10) / cos 20 is 955.6 and the matching height
// is 339.2, giving 955 x 339.
TEST(Straighten, SizesOfTheWorkedCases) {
    struct Case {
        int w, h;
        double deg;
        int ew, eh;
    };
    // At 30 degrees the short side alone sets the limit: 250 / sin 30 = 500 and 250 / cos 30 =
    // 288.7. The 1 x 1 case works out to about 0.86 and is raised to one pixel. The 0.001 degree
    // case already loses a pixel each way, so it counts as a real turn.
    const Case cases[] = {{1000, 500, 10, 955, 339}, {1000, 500, -10, 955, 339}, {500, 1000, 10, 339, 955},
                          {1000, 500, 30, 500, 288}, {1000, 100, 10, 287, 50},   {4000, 3000, 5, 3780, 2680},
                          {100, 100, 45, 70, 70},    {1, 1, 10, 1, 1},           {300, 200, 0.001, 299, 199}};
    for (const Case& c : cases) {
        const Image out = engines::geometry::straighten(Image(c.w, c.h, Mode::RGB, Color(9, 9, 9)), c.deg);
        EXPECT_EQ(out.width(), c.ew) << c.w << "x" << c.h << " at " << c.deg;
        EXPECT_EQ(out.height(), c.eh) << c.w << "x" << c.h << " at " << c.deg;
        EXPECT_EQ(out.mode(), Mode::RGBA);
    }
    // An empty side makes both sides empty here; the minimum of one pixel shows only in the result
    // of straighten.
    EXPECT_EQ(engines::geometry::detail::max_inscribed(0, 10, 0.3), (engines::geometry::Size{0, 0}));
    EXPECT_EQ(engines::geometry::detail::max_inscribed(640, 480, 0), (engines::geometry::Size{640, 480}));
}

TEST(Straighten, BelowThresholdIsAConvertedCopyAndTheCanvasHasClearCorners) {
    const Image src = pattern(40, 30);
    // Together with the 0.001 degree case above, these angles fix the threshold between 0.0009 and
    // 0.001, for either sign.
    for (double a : {0.0, 0.0009, -0.0009}) {
        const Image out = engines::geometry::straighten(src, a);
        EXPECT_TRUE(raster::pixels_equal(out, raster::convert(src, Mode::RGBA)));
        EXPECT_FALSE(out.same_pixels(src));
    }
    const Image canvas = engines::geometry::straighten(Image(1000, 500, Mode::RGB, Color(200, 10, 10)), 10, false);
    // The full canvas rounds both ends of the turned extent outwards. Vertically that is 250 plus
    // and minus 333.03, from -84 to 584, hence 668 and not 667.
    ASSERT_EQ(canvas.width(), 1072);
    ASSERT_EQ(canvas.height(), 668);
    for (auto [x, y] : {std::pair{0, 0}, {1071, 0}, {0, 667}, {1071, 667}}) EXPECT_EQ(canvas.pixel(x, y).a, 0);
    EXPECT_EQ(canvas.pixel(536, 334), Color(200, 10, 10, 255));
    // The crop holds no uncovered pixel.
    const Image crop = engines::geometry::straighten(Image(1000, 500, Mode::RGB, Color(200, 10, 10)), 10);
    // Resampling may mix a little of the clear surroundings into the corners, so nearly opaque is
    // accepted here.
    for (auto [x, y] : {std::pair{0, 0}, {954, 0}, {0, 338}, {954, 338}}) EXPECT_GT(crop.pixel(x, y).a, 200);
    EXPECT_THROW(engines::geometry::straighten(src, NAN), raster::Error);
}

TEST(Straighten, PositiveAnglesTurnCounterClockwise) {
    // A bright dot right of the centre moves up on screen under a counter-clockwise turn.
    Image src(101, 101, Mode::RGB, Color(0, 0, 0));
    raster::Image dot = src;
    // The dot is centred on (88, 50), 38 pixels right of the centre. A 30 degree turn should take
    // it about 33 pixels right and 19 up, well beyond the 10 pixel margins checked below.
    for (int y = 48; y <= 52; ++y)
        for (int x = 86; x <= 90; ++x) dot.set_pixel(x, y, Color(255, 255, 255));
    const Image out = engines::geometry::straighten(dot, 30, false);
    // Starting below zero lets the first pixel win even if it is black; later ties keep the
    // earlier position.
    int best_x = 0, best_y = 0, best = -1;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (out.pixel(x, y).r > best) best = out.pixel(x, y).r, best_x = x, best_y = y;
    EXPECT_LT(best_y, out.height() / 2 - 10);
    EXPECT_GT(best_x, out.width() / 2 + 10);
}

TEST(AspectBox, WorkedBoxesAndNeverEmpty) {
    struct Case {
        int w, h, rw, rh;
        raster::Box box;
    };
    // The side that must shrink is rounded down, and so is the offset that centres it. For 500 x
    // 1000 at 16:9 the height is 281.25, so 281, and the top is 719 / 2 = 359. For 1 x 1 the
    // height would be 0 and is held at 1.
    const Case cases[] = {{1000, 500, 1, 1, {250, 0, 750, 500}},
                          {1000, 500, 16, 9, {56, 0, 944, 500}},
                          {500, 1000, 16, 9, {0, 359, 500, 640}},
                          {640, 480, 3, 4, {140, 0, 500, 480}},
                          {3, 3, 4, 5, {0, 0, 2, 3}},
                          {1920, 1080, 16, 9, {0, 0, 1920, 1080}},
                          {1, 1, 16, 9, {0, 0, 1, 1}},
                          {1000, 1, 1, 1, {499, 0, 500, 1}}};
    for (const Case& c : cases)
        EXPECT_EQ(engines::geometry::aspect_box(c.w, c.h, {c.rw, c.rh}), c.box)
            << c.w << "x" << c.h << " " << c.rw << ":" << c.rh;
    EXPECT_THROW(engines::geometry::aspect_box(10, 10, {0, 1}), raster::Error);
}

// Every ratio the picker names ("w:h") is the shape of its crop; the first
// row, with no ratio, crops nothing.
TEST(AspectTable, EveryRowCropsToTheRatioItsLabelNames) {
    // On a square source a wide ratio keeps the full width and a tall one the full height, so both
    // directions are exercised.
    const Image src = pattern(240, 240);
    EXPECT_FALSE(engines::geometry::ASPECTS.front().ratio);
    for (const engines::geometry::AspectRow& row : engines::geometry::ASPECTS) {
        SCOPED_TRACE(std::string(row.label));
        const Image out = engines::geometry::crop_ratio(src, row.ratio);
        const size_t colon = row.label.find(':');
        if (!row.ratio) {
            EXPECT_EQ(colon, std::string_view::npos);
            EXPECT_EQ(out.size(), src.size());
            continue;
        }
        ASSERT_NE(colon, std::string_view::npos);
        // std::stoi throws on a label with no leading number, so a malformed row fails the test.
        const int w = std::stoi(std::string(row.label.substr(0, colon)));
        const int h = std::stoi(std::string(row.label.substr(colon + 1)));
        // Rounding down costs less than one pixel. On a crop 240 high that moves the ratio by less
        // than 0.005, well within the tolerance.
        EXPECT_NEAR(double(out.width()) / out.height(), double(w) / h, 0.02);
        EXPECT_TRUE(out.width() == src.width() || out.height() == src.height()) << "the largest such box";
    }
}

TEST(CropRatio, CropsTheCentredBoxOrOnlyConverts) {
    const Image src = pattern(64, 32);
    const Image none = engines::geometry::crop_ratio(src, std::nullopt);
    EXPECT_TRUE(raster::pixels_equal(none, raster::convert(src, Mode::RGBA)));
    // The square takes columns 16 to 47 of the 64, so its first pixel is the source's (16, 0).
    const Image sq = engines::geometry::crop_ratio(src, engines::geometry::Ratio{1, 1});
    ASSERT_EQ(sq.width(), 32);
    EXPECT_EQ(sq.pixel(0, 0), raster::convert(src, Mode::RGBA).pixel(16, 0));
}

TEST(Circular, HardEdgedCircleFromTheCentredSquare) {
    const Image src = pattern(300, 200, Mode::RGBA);
    const Image out = engines::geometry::circular(src);
    ASSERT_EQ(out.width(), 200);
    ASSERT_EQ(out.height(), 200);
    EXPECT_EQ(out.pixel(0, 0), Color(0, 0, 0, 0));
    // The centred square starts at column 50, so output (100, 100) comes from source (150, 100).
    EXPECT_EQ(out.pixel(100, 100), src.pixel(150, 100));
    const Color bg(1, 2, 3, 4);
    const Image on_bg = engines::geometry::circular(src, bg);
    EXPECT_EQ(on_bg.pixel(0, 0), bg);
    // Every sampled pixel must be exactly the background or exactly the source. A smoothed rim
    // would give blends that match neither.
    for (int y = 0; y < 200; y += 3)
        for (int x = 0; x < 200; x += 3) {
            const Color c = on_bg.pixel(x, y);
            ASSERT_TRUE(c == bg || c == src.pixel(x + 50, y)) << x << "," << y;
        }
    EXPECT_EQ(engines::geometry::circular(pattern(50, 50)).width(), 50);
}

TEST(Perspective, AxisAlignedQuadIsAnExactCrop) {
    const Image src = pattern(130, 80);
    const engines::geometry::Quad q{Pt{10, 10}, Pt{110, 10}, Pt{110, 60}, Pt{10, 60}};
    // The eight numbers map an output position back to the source: x = (c0 X + c1 Y + c2) / (c6 X
    // + c7 Y + 1), and y likewise from c3 to c5. Here that reduces to adding 10 to each
    // coordinate.
    const auto co = engines::geometry::detail::coeffs(q, 100, 50);
    const double want[8] = {1, 0, 10, 0, 1, 10, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(co[size_t(i)], want[i], 1e-9) << i;
    const Image out = engines::geometry::perspective(src, q);
    const Image crop = raster::crop(raster::convert(src, Mode::RGBA), 10, 10, 110, 60);
    EXPECT_TRUE(testutil::images_near(out, crop, 0, "perspective_crop"));
    // Corners in the order TR, TL, BL, BR mirror it left to right.
    const Image mirrored = engines::geometry::perspective(src, {Pt{110, 10}, Pt{10, 10}, Pt{10, 60}, Pt{110, 60}});
    EXPECT_TRUE(testutil::images_near(mirrored, raster::flip_left_right(crop), 0, "perspective_mirror"));
}

TEST(Perspective, SizesAndDegenerateQuads) {
    const Image src = pattern(120, 120);
    // The output takes the longer of each pair of opposite sides, rounded down: 100 against 60
    // across, and hypot(20, 50) = 53.85 for both slanted sides.
    const Image trap = engines::geometry::perspective(src, {Pt{0, 0}, Pt{100, 0}, Pt{80, 50}, Pt{20, 50}});
    EXPECT_EQ(trap.width(), 100);
    EXPECT_EQ(trap.height(), 53);
    const Image fixed = engines::geometry::perspective(src, {Pt{0.5, 0.25}, Pt{99.7, 3}, Pt{80, 50}, Pt{20, 50}}, 300, 200);
    EXPECT_EQ(fixed.width(), 300);
    EXPECT_EQ(fixed.height(), 200);
    // A requested size of zero is raised to one pixel, not taken as "work it out from the
    // corners".
    const Image zero = engines::geometry::perspective(src, {Pt{0, 0}, Pt{100, 0}, Pt{80, 50}, Pt{20, 50}}, 0, 0);
    EXPECT_EQ(zero.width(), 1);
    EXPECT_EQ(zero.height(), 1);
    // Coinciding corners leave no unique mapping, and a NaN corner none at all, so these calls
    // must throw before any picture is made.
    EXPECT_THROW(engines::geometry::perspective(src, {Pt{5, 5}, Pt{5, 5}, Pt{5, 5}, Pt{5, 5}}), raster::Error);
    EXPECT_THROW(engines::geometry::perspective(src, {Pt{0, 0}, Pt{100, 0}, Pt{100, 0}, Pt{0, 100}}), raster::Error);
    EXPECT_THROW(engines::geometry::perspective(src, {Pt{0, 0}, Pt{NAN, 0}, Pt{100, 100}, Pt{0, 100}}), raster::Error);
    // Three corners on one line: solvable, collapsed onto the diagonal.
    const engines::geometry::Quad line{Pt{0, 0}, Pt{50, 50}, Pt{100, 100}, Pt{0, 100}};
    const auto co = engines::geometry::detail::coeffs(line, 100, 100);
    // Both coordinates become X / (0.01 X - 0.01 Y + 1), so they are equal wherever the divisor is
    // not zero. Output (100, 0) gives 100 / 2 = 50 for each, the second corner.
    const double want[8] = {1, 0, 0, 1, 0, 0, 0.01, -0.01};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(co[size_t(i)], want[i], 1e-9) << i;
    const Image collapsed = engines::geometry::perspective(src, line);
    EXPECT_EQ(collapsed.width(), 100);
    EXPECT_EQ(collapsed.height(), 100);
}

TEST(Resize, ExactAndPercentSizes) {
    struct Case {
        int w, h;
        double tw, th;
        bool keep;
        int ew, eh;
    };
    // With `keep` set, the target is a box to fit into, and small pictures grow to fill it: 100 x
    // 50 becomes 1000 x 500. Fitting 4000 x 3000 into a width of 10 gives a height of 7.5, rounded
    // down to 7.
    const Case cases[] = {{400, 300, 100, 100, false, 100, 100},
                          {400, 300, 100, 100, true, 100, 75},
                          {100, 50, 1000, 1000, true, 1000, 500},
                          {4000, 3000, 10, 1000, true, 10, 7},
                          {40, 30, 0, 0, false, 1, 1},
                          {40, 30, 80.9, 60.9, false, 80, 60}};
    for (const Case& c : cases) {
        const Image out = engines::geometry::resize_exact(Image(c.w, c.h, Mode::L), c.tw, c.th, c.keep);
        EXPECT_EQ(out.width(), c.ew);
        EXPECT_EQ(out.height(), c.eh);
        EXPECT_EQ(out.mode(), Mode::RGBA);
    }
    const Image img(100, 50, Mode::RGB);
    EXPECT_EQ(engines::geometry::resize_percent(img, 200).width(), 200);
    EXPECT_EQ(engines::geometry::resize_percent(img, 200).height(), 100);
    for (double p : {0.0, -5.0}) EXPECT_EQ(engines::geometry::resize_percent(img, p).size(), cv::Size(1, 1));
    EXPECT_EQ(engines::geometry::resize_percent(Image(3, 3, Mode::RGB), 50).size(), cv::Size(1, 1));
    // An infinite or absurdly large target throws, unlike zero and negative sizes, which are
    // raised to one pixel.
    EXPECT_THROW(engines::geometry::resize_exact(img, INFINITY, 5), raster::Error);
    EXPECT_THROW(engines::geometry::resize_exact(img, 1e12, 5), raster::Error);
}
