/*
 * Checks the calculations behind the geometry dialog with plain numbers and no widgets. Crop
 * results are compared with the engine calls they should equal, sizes and guide lines with
 * hand-worked values. The CornerCanvas tests follow one path: the proxy is drawn scaled and
 * centred in a widget, pointer positions are mapped back through that fit, a press must grab a
 * corner before a move can change it, and the corners are finally scaled to the full image.
 */
#include "dialogs/geometry/geometry_tools.h"

#include "raster/convert.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace dialogs::geometry;
namespace G = engines::geometry;

// At 90 x 60 no channel wraps (the highest values are 178, 177 and 148), so red and green together
// identify each pixel and a cut from the wrong place shows.
raster::Image photo(int w = 90, int h = 60) {
    return testutil::make_image(w, h, raster::Mode::RGB, [](int x, int y) {
        return raster::Color(uint8_t(x * 2), uint8_t(y * 3), uint8_t(x + y));
    });
}

TEST(CropResult, StraightensThenCutsTheCircleOrTheRatio) {
    const raster::Image src = photo();
    const raster::Image plain = crop_result(src, {});
    EXPECT_EQ(plain.mode(), raster::Mode::RGBA);
    EXPECT_TRUE(raster::pixels_equal(plain, raster::convert(src, raster::Mode::RGBA)));

    EXPECT_TRUE(raster::pixels_equal(crop_result(src, {.angle = 10}), G::straighten(src, 10)));
    // Index 4 selects 16:9, and the ratio is cut from the already straightened picture, so the
    // order of the two steps matters.
    EXPECT_TRUE(raster::pixels_equal(crop_result(src, {.angle = -7, .aspect_index = 4}),
                                     G::crop_ratio(G::straighten(src, -7), G::Ratio{16, 9})));

    // The circle ignores the aspect: a square of the shorter side, clear outside.
    const raster::Image circle = crop_result(src, {.aspect_index = 4, .circular = true});
    EXPECT_EQ(circle.width(), 60);
    EXPECT_EQ(circle.height(), 60);
    EXPECT_EQ(circle.pixel(0, 0).a, 0);
    EXPECT_EQ(circle.pixel(30, 30).a, 255);
}

TEST(AngleText, ReadsTheValueAndADegreeSign) {
    EXPECT_EQ(angle_text(-45), "-45°");
    EXPECT_EQ(angle_text(7), "7°");
    EXPECT_EQ(angle_text(0), "0°");
}

TEST(PctToWh, ScalesTheImageSizeWithinTheFieldRange) {
    EXPECT_EQ(pct_to_wh(4000, 3000, 400), (WH{12000, 12000}));  // 16000 clamped
    EXPECT_EQ(pct_to_wh(4000, 3000, 5), (WH{200, 150}));
    EXPECT_EQ(pct_to_wh(10, 10, 5), (WH{1, 1}));  // 0.5 -> at least 1
    // Both sides are truncated, not rounded: 333 x 0.33 is 109.89 and becomes 109.
    EXPECT_EQ(pct_to_wh(1001, 333, 33), (WH{330, 109}));
    EXPECT_EQ(clamp_size(13000, 0.5), (WH{12000, 1}));
}

TEST(ThirdsLines, FloorDivideAroundTheCentredPixmap) {
    // The lines alternate vertical and horizontal. A third of 200 is 66.67, so the horizontals lie
    // at 100 + 66 and 100 + 133.
    const auto l = thirds_lines(460, 400, 300, 200);  // ox 80, oy 100
    EXPECT_EQ(l[0], (Line{180, 100, 180, 300}));
    EXPECT_EQ(l[1], (Line{80, 166, 380, 166}));
    EXPECT_EQ(l[2], (Line{280, 100, 280, 300}));
    EXPECT_EQ(l[3], (Line{80, 233, 380, 233}));
    EXPECT_EQ(thirds_lines(361, 300, 360, 299)[0].x0, 120);  // (361 - 360) // 2 = 0
}

TEST(CornerCanvas, FitsAndCentresTheProxy) {
    const CornerCanvas big(720, 540);
    const Fit f = big.fit(360, 300);
    // Six pixels stay free on each side, so the candidate scales are 348 / 720 and 288 / 540. The
    // smaller wins, and the drawn height of 261 leaves 19.5 above.
    EXPECT_DOUBLE_EQ(f.s, 348.0 / 720);
    EXPECT_DOUBLE_EQ(f.ox, 6);
    EXPECT_DOUBLE_EQ(f.oy, 19.5);
    const Fit up = CornerCanvas(200, 100).fit(612, 312);
    EXPECT_DOUBLE_EQ(up.s, 3);
    EXPECT_DOUBLE_EQ(up.ox, 6);
    EXPECT_DOUBLE_EQ(up.oy, 6);
    const G::Pt w = big.i2w(f, 100, 50), back = big.w2i(f, w.x, w.y);
    EXPECT_NEAR(back.x, 100, 1e-9);
    EXPECT_NEAR(back.y, 50, 1e-9);
}

TEST(CornerCanvas, CatchesInsideAFourteenPixelSquareEarlierCornerFirst) {
    // A 200 x 100 proxy in 612 x 312: scale 3, offset 6; TL at widget (78, 42).
    struct Case {
        double dx, dy;
        bool grabs;
    };
    // The point (13.9, 13.9) is about 19.7 from the corner and still grabs, so each axis is tested
    // separately; exactly 14 on either axis is already outside.
    for (const Case c : {Case{13.9, 13.9, true}, Case{-13.9, 13.9, true}, Case{14, 0, false}, Case{0, -14, false},
                         Case{13.9, 14, false}}) {
        CornerCanvas cc(200, 100);
        EXPECT_EQ(cc.press(612, 312, 78 + c.dx, 42 + c.dy).has_value(), c.grabs) << c.dx << "," << c.dy;
    }

    // A flat proxy puts TL and BL in one catch area: TL wins; BL only after TL moved away.
    CornerCanvas flat(720, 10);  // in 360 x 300: drawn 348 x 4.83
    const Fit f = flat.fit(360, 300);
    const G::Pt bl = flat.i2w(f, flat.corners[3].x, flat.corners[3].y);
    EXPECT_EQ(flat.press(360, 300, bl.x, bl.y), 0);
    // TL jumps 100 widget pixels to the right, well beyond the 14-pixel reach, so the same press
    // then finds BL.
    EXPECT_TRUE(flat.move(360, 300, bl.x + 100, bl.y));
    flat.release();
    EXPECT_EQ(flat.press(360, 300, bl.x, bl.y), 3);
}

TEST(CornerCanvas, DragsClampToTheProxyAndOnlyWhileGrabbed) {
    CornerCanvas cc(200, 100);
    const G::Quad start = cc.corners;
    EXPECT_FALSE(cc.press(612, 312, 300, 150));  // the middle: no corner
    EXPECT_FALSE(cc.move(612, 312, 10, 10));
    EXPECT_EQ(cc.corners[0].x, start[0].x);

    ASSERT_EQ(cc.press(612, 312, 78, 42), 0);
    cc.release();  // press and release: nothing moved
    EXPECT_EQ(cc.corners[0].x, start[0].x);

    ASSERT_EQ(cc.press(612, 312, 78, 42), 0);
    EXPECT_TRUE(cc.move(612, 312, -500, 9999));  // far outside the widget
    EXPECT_EQ(cc.corners[0].x, 0);
    // The limit is the proxy's height itself, 100 and not 99, so a corner can lie on the picture's
    // outer edge.
    EXPECT_EQ(cc.corners[0].y, 100);
    EXPECT_TRUE(cc.move(612, 312, 6 + 3 * 150, 6 + 3 * 20));  // jumps to the pointer
    EXPECT_DOUBLE_EQ(cc.corners[0].x, 150);
    EXPECT_DOUBLE_EQ(cc.corners[0].y, 20);
    cc.release();
    EXPECT_FALSE(cc.move(612, 312, 0, 0));
}

TEST(CornerCanvas, BaseCornersScaleEachAxisByItsOwnFactor) {
    const CornerCanvas cc(720, 540);  // from 1440 x 1080
    const G::Quad q = cc.base_corners(1440, 1080);
    const double want[4][2] = {{172.8, 129.6}, {1267.2, 129.6}, {1267.2, 950.4}, {172.8, 950.4}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q[size_t(i)].x, want[i][0], 1e-9);
        EXPECT_NEAR(q[size_t(i)].y, want[i][1], 1e-9);
    }
    // 1000 x 3001 gives a 239 x 720 proxy: the bottom edge maps to the image's bottom, not below it.
    CornerCanvas tall(239, 720);
    tall.corners[2] = {239, 720};
    // The factors differ because the proxy width was truncated: 1000 / 239 is about 4.184, 3001 /
    // 720 about 4.168. Using the first for both axes would put the bottom near 3012.
    const G::Quad t = tall.base_corners(1000, 3001);
    EXPECT_NEAR(t[2].x, 1000, 1e-9);
    EXPECT_NEAR(t[2].y, 3001, 1e-9);
}

}  // namespace
