/*
 * Tests a stack of pictures placed on a canvas. Inserting adds an object on top, scaled and
 * centred for the canvas, and makes it the active one; property changes, reordering and removal
 * then act on the active object. Hit testing returns the topmost object at a point, and
 * flatten_copy draws the stack onto a copy of a base picture. Many expected numbers follow from
 * the scale chosen on insertion.
 */
#include "features/studio/objects.h"

#include "raster/compose.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

using namespace features::studio;
using raster::Color;
using raster::Image;
using raster::Mode;

TEST(StudioObjects, InsertScalesAndCentres) {
    ObjectStack s;
    s.insert(Image(500, 250, Mode::RGB), 1200, 800);
    ASSERT_NE(s.active(), nullptr);
    // The scale is 0.4 times the canvas's shorter side over the picture's longer side: 0.4 * 800 /
    // 500 = 0.64.
    EXPECT_DOUBLE_EQ(s.active()->scale, 0.64);
    EXPECT_DOUBLE_EQ(s.active()->cx, 600.0);
    EXPECT_DOUBLE_EQ(s.active()->cy, 400.0);
    EXPECT_EQ(s.active()->opacity, 1.0);
    EXPECT_EQ(s.active()->angle, 0);
    EXPECT_EQ(s.active()->img.mode(), Mode::RGBA);
    s.insert(Image(60, 60, Mode::RGB), 4000, 3000);
    EXPECT_DOUBLE_EQ(s.active()->scale, 20.0);
    s.insert(Image(6000, 4000, Mode::L), 400, 300);
    // 0.4 * 300 / 6000 would be 0.02, so the lower limit of 0.05 applies.
    EXPECT_DOUBLE_EQ(s.active()->scale, 0.05);
    s.insert(Image(10, 10, Mode::RGB), 1001, 500);
    EXPECT_DOUBLE_EQ(s.active()->cx, 500.5);
    EXPECT_EQ(*s.active_index(), 3u);
}

TEST(StudioObjects, RestackDeleteAndHitTest) {
    ObjectStack s;
    // The red value names the object: 0 is A, 1 is B, 2 is C.
    for (int i = 0; i < 3; ++i) s.insert(Image(100, 50, Mode::RGB, Color(uint8_t(i), 0, 0)), 1000, 1000);
    s.set_active(1);  // B
    EXPECT_TRUE(s.order(+1));
    EXPECT_EQ(*s.active_index(), 2u);
    EXPECT_EQ(s.objects()[2].img.pixel(0, 0).r, 1);  // A, C, B
    EXPECT_FALSE(s.order(+1));                       // already on top
    s.set_active(1);                                 // C
    EXPECT_TRUE(s.remove_active());
    EXPECT_EQ(*s.active_index(), 1u);  // the top one
    EXPECT_EQ(s.active()->img.pixel(0, 0).r, 1);

    // Boxes: 100 x 50 at scale 0.4 x 1000 / 100 = 4 → 400 x 200 around (500, 500), edges included.
    EXPECT_EQ(s.at(700, 600), std::optional<size_t>(1));
    EXPECT_EQ(s.at(700.01, 600), std::nullopt);
    s.objects();  // both overlap: the later one wins
    s.set_active(0);
    s.set_active_prop("angle", 45);
    EXPECT_EQ(s.at(300, 400), std::optional<size_t>(1));
    EXPECT_TRUE(s.remove_active());
    EXPECT_TRUE(s.remove_active());
    EXPECT_EQ(s.active(), nullptr);
    EXPECT_FALSE(s.remove_active());
    EXPECT_FALSE(s.set_active_prop("scale", 2));
}

TEST(StudioObjects, FlattenPlacesSizesTurnsAndFades) {
    const Image base(1200, 800, Mode::RGBA, Color(255, 255, 255, 255));
    ObjectStack s;
    s.insert(Image(500, 250, Mode::RGBA, Color(0, 0, 200, 255)), 1200, 800);
    s.set_active_prop("angle", 90);
    // 160 x 320 with its top-left corner at (520, 240).
    const Image turned = s.flatten_copy(base);
    // Scale 0.64 makes 320 x 160, which the quarter turn swaps; the box spans x 520 to 680 and y
    // 240 to 560, and the samples lie just inside and outside it.
    EXPECT_EQ(turned.pixel(521, 241), Color(0, 0, 200, 255));
    EXPECT_EQ(turned.pixel(518, 300), Color(255, 255, 255, 255));
    EXPECT_EQ(turned.pixel(678, 558), Color(0, 0, 200, 255));
    EXPECT_EQ(turned.pixel(600, 565), Color(255, 255, 255, 255));
    s.set_active_prop("angle", -180);
    const Image a = s.flatten_copy(base);
    s.set_active_prop("angle", 180);
    EXPECT_TRUE(testutil::images_near(s.flatten_copy(base), a, 0, "half_turns"));

    // Truncation toward zero: a centre at 24.3 for a 100-wide object starts at -25.
    ObjectStack edge;
    edge.insert(Image(100, 100, Mode::RGBA, Color(9, 9, 9, 255)), 250, 250);
    edge.set_active_prop("scale", 1.0);
    edge.active()->cx = 24.3;
    edge.active()->cy = 50;
    const Image cut = edge.flatten_copy(Image(250, 250, Mode::RGBA, Color(255, 255, 255, 255)));
    // 24.3 - 50 = -25.7 is cut to -25, so columns up to 74 are covered. Rounding down to -26 would
    // leave 74 white.
    EXPECT_EQ(cut.pixel(74, 50), Color(9, 9, 9, 255));
    EXPECT_EQ(cut.pixel(75, 50), Color(255, 255, 255, 255));

    // Opacity 0.5 takes alpha 255 to 127; white over white stays white.
    ObjectStack faded;
    faded.insert(Image(10, 10, Mode::RGBA, Color(0, 0, 0, 255)), 10, 10);
    faded.set_active_prop("scale", 1.0);
    faded.set_active_prop("opacity", 0.5);
    // On a fully transparent base the resulting alpha comes from the object alone: 255 * 0.5 =
    // 127.5, cut to 127.
    const Image clear(10, 10, Mode::RGBA, Color(0, 0, 0, 0));
    EXPECT_EQ(faded.flatten_copy(clear).pixel(5, 5).a, 127);
    ObjectStack logo;
    logo.insert(Image(10, 10, Mode::RGBA, Color(255, 255, 255, 255)), 10, 10);
    logo.set_active_prop("opacity", 0.5);
    // The logo keeps its insertion scale of 0.4, so it is 4 x 4 and spans 3 to 6, which includes
    // pixel (5, 5).
    EXPECT_EQ(logo.flatten_copy(Image(10, 10, Mode::RGBA, Color(255, 255, 255, 255))).pixel(5, 5),
              Color(255, 255, 255, 255));
    // The copy changes nothing and repeats itself.
    EXPECT_TRUE(testutil::images_near(s.flatten_copy(base), s.flatten_copy(base), 0, "repeat"));
    EXPECT_EQ(base.pixel(600, 400), Color(255, 255, 255, 255));
}
