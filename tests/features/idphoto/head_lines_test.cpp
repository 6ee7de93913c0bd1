#include "features/idphoto/head_lines.h"

#include <gtest/gtest.h>

using features::idphoto::HeadDrag;
using features::idphoto::HeadView;
using features::idphoto::ViewRect;
using features::idphoto::specs::Head;

TEST(HeadView, FitsCentresAndScalesFromTheTruncatedWidth) {
    struct Case {
        int ww, wh, pw, ph;
        ViewRect fit;
        double k;
    };
    const Case cases[] = {
        {360, 380, 200, 100, {10, 105, 340, 170}, 1.7},            // enlarged, no cap
        {800, 600, 4000, 3000, {13, 10, 773, 580}, 773.0 / 4000},  // not the fit ratio 0.19333...
        {420, 520, 400, 500, {10, 10, 400, 500}, 1.0},
        {5, 5, 100, 100, {10, 10, 1, 1}, 0.01},  // a widget below its margins still shows one pixel
    };
    for (const Case& c : cases) {
        const HeadView v(c.ww, c.wh, c.pw, c.ph);
        EXPECT_EQ(v.fit(), c.fit) << c.pw << "x" << c.ph;
        EXPECT_DOUBLE_EQ(v.k(), c.k) << c.pw << "x" << c.ph;
    }
    const HeadView none(400, 400, 0, 0);
    EXPECT_EQ(none.fit(), ViewRect{});
    EXPECT_EQ(none.k(), 1.0);
    EXPECT_EQ(none.hit(10, nullptr), "");

    const HeadView v(800, 600, 4000, 3000);
    const auto [vx, vy] = v.to_view(1000, 2000);
    EXPECT_DOUBLE_EQ(vx, 13 + 1000 * 0.19325);
    EXPECT_DOUBLE_EQ(vy, 10 + 2000 * 0.19325);  // the same k on both axes
    const auto [ix, iy] = v.to_img(vx, vy);
    EXPECT_NEAR(ix, 1000, 1e-9);
    EXPECT_NEAR(iy, 2000, 1e-9);
}

TEST(HeadView, CropRectAndShadeBands) {
    const HeadView v(420, 520, 400, 500);
    const ViewRect c = v.crop_rect({100, 50, 300, 350});
    EXPECT_EQ(c, (ViewRect{110, 60, 200, 300}));
    const auto bands = v.shade_bands(c);
    EXPECT_EQ(bands[0], (ViewRect{10, 10, 400, 50}));
    EXPECT_EQ(bands[1], (ViewRect{10, 360, 400, 150}));
    EXPECT_EQ(bands[2], (ViewRect{10, 60, 100, 300}));
    EXPECT_EQ(bands[3], (ViewRect{310, 60, 100, 300}));
    // A box thinner than a view pixel is still one pixel wide.
    EXPECT_EQ(v.crop_rect({10, 10, 10.4, 10.2}).w, 1);
}

TEST(HeadView, GrabDistanceIsInclusiveAndTheCrownWins) {
    const HeadView v(420, 520, 400, 500);  // k 1, R.y 10
    Head h{80, 300, 200};                  // crown at view y 90
    EXPECT_EQ(v.hit(99, &h), "crown");
    EXPECT_EQ(v.hit(81, &h), "crown");
    EXPECT_EQ(v.hit(99.5, &h), "");
    EXPECT_EQ(v.hit(310, &h), "chin");
    EXPECT_EQ(v.hit(150, nullptr), "");
    h = {100, 108, 200};  // crown at view 110, chin at 118
    EXPECT_EQ(v.hit(116, &h), "crown");
}

TEST(HeadDrag, LinesKeepTheirDistanceAndFollowThePointerOutside) {
    const HeadView v(420, 520, 400, 500);
    Head h{1000, 1100, 200};
    HeadDrag d;
    d.press(v, 50, 1010, &h);
    ASSERT_EQ(d.kind(), "crown");
    HeadDrag::Step s = d.move(v, 50, 1300, &h);
    EXPECT_TRUE(s.changed);
    EXPECT_FALSE(s.panned);
    EXPECT_EQ(h.crown_y, 1092);
    EXPECT_FALSE(h.automatic);
    d.move(v, 50, -20, &h);
    EXPECT_EQ(h.crown_y, -30);  // above the picture's top
    d.release();
    EXPECT_FALSE(d.active());
    EXPECT_FALSE(d.last());

    h = {1000, 1100, 200, true};
    d.press(v, 0, 1110, &h);
    ASSERT_EQ(d.kind(), "chin");
    d.move(v, 0, 500, &h);
    EXPECT_EQ(h.chin_y, 1008);
    EXPECT_FALSE(h.automatic);
    d.move(v, 0, 2000, &h);
    EXPECT_EQ(h.chin_y, 1990);  // past the picture's bottom
}

TEST(HeadDrag, PictureDragReportsSourcePixelsSinceTheLastEvent) {
    const HeadView v(220, 270, 400, 500);  // k 0.5
    ASSERT_DOUBLE_EQ(v.k(), 0.5);
    Head h{100, 300, 200};
    HeadDrag d;
    d.press(v, 100, 200, &h);
    ASSERT_EQ(d.kind(), "move");
    HeadDrag::Step s = d.move(v, 110, 200, &h);
    ASSERT_TRUE(s.panned);
    EXPECT_DOUBLE_EQ(s.panned->first, 20.0);
    EXPECT_DOUBLE_EQ(s.panned->second, 0.0);
    EXPECT_TRUE(s.changed);
    s = d.move(v, 110, 195, &h);
    EXPECT_DOUBLE_EQ(s.panned->first, 0.0);
    EXPECT_DOUBLE_EQ(s.panned->second, -10.0);
    EXPECT_EQ(h.crown_y, 100);  // a picture drag never moves a line

    // Without a head a press starts a picture drag whose moves do nothing;
    // without a picture a press starts nothing.
    HeadDrag bare;
    bare.press(v, 100, 100, nullptr);
    EXPECT_EQ(bare.kind(), "move");
    EXPECT_FALSE(bare.move(v, 120, 100, nullptr).changed);
    HeadDrag empty;
    empty.press(HeadView(220, 270, 0, 0), 100, 100, &h);
    EXPECT_FALSE(empty.active());
}
