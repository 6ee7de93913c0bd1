/*
 * Checks the arithmetic behind the collage preview without opening a window. A widget point goes
 * through a PreviewMap to canvas pixels, the cell list turns it into a photo id, and
 * PreviewGesture returns a pan or wheel step for that photo. Such steps are in the units pan_focus
 * and zoom_focus take, and the resulting Focus decides which part of a photo cover() cuts out. The
 * cases use small round sizes so that each expected value can be worked out by hand.
 */
#include "features/collage/collage_focus.h"

#include "support/comma_locale.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace features::collage;
using engines::collage::detail::cover;
using raster::Image;

namespace {

// Every column a different colour, so a crop shows where it was cut.
Image columns(int w, int h) {
    // The red channel wraps at 256, but blue and red together still tell apart the columns that
    // the pan test compares.
    return testutil::make_image(w, h, raster::Mode::RGB, [](int x, int y) {
        return raster::Color(uint8_t(x * 7), uint8_t(x * 13 + y), uint8_t(x));
    });
}

}  // namespace

TEST(CollageFocus, APanMovesTheCropByTheDragPixelForPixel) {
    const Image photo = columns(400, 200);
    Focus f{1.0, 0.0, 0.0};
    const Image before = cover(photo, 100, 100, f);
    // Covering 100 x 100 scales the photo to 200 x 100. An offset of 1 stands for half the slack,
    // 50 px, so a 10 px drag changes ox by 10 / 50 = 0.2, and dragging left raises it.
    pan_focus(f, 400, 200, 100, 100, -10.0, 7.0);  // slack 100 x 0
    EXPECT_DOUBLE_EQ(f.ox, 0.2);
    EXPECT_DOUBLE_EQ(f.oy, 0.0) << "no slack vertically: the offset stays";
    const Image after = cover(photo, 100, 100, f);
    // Only 90 columns can be compared: the last 10 of the new crop lay outside the old one.
    for (int x = 0; x < 90; ++x) ASSERT_EQ(after.pixel(x, 50), before.pixel(x + 10, 50)) << x;

    // Zoomed, both axes have slack; dragging far past an edge stops at it and
    // dragging back moves at once.
    Focus z{2.0, 0.0, 0.0};
    // At zoom 2 the photo is scaled to 400 x 200, so the slack is 300 x 100 and both offsets hit
    // their limits.
    pan_focus(z, 400, 200, 100, 100, 5000.0, -5000.0);
    EXPECT_EQ(z.ox, -1.0);
    EXPECT_EQ(z.oy, 1.0);
    // 3 px of a half slack of 150 is 0.02, so ox goes to about -0.98. Had the overshoot been
    // stored, this small drag would still be held at the edge.
    pan_focus(z, 400, 200, 100, 100, -3.0, 0.0);
    EXPECT_GT(z.ox, -1.0);

    // The same aspect as the piece at zoom 1: nothing to pan.
    Focus same{1.0, 0.0, 0.0};
    // Both slacks are zero here, so an offset computed by dividing by them would not be finite.
    pan_focus(same, 300, 300, 100, 100, 40.0, 40.0);
    EXPECT_EQ(same, (Focus{1.0, 0.0, 0.0}));
}

TEST(CollageFocus, WheelStepsAndTheirClamps) {
    Focus f;
    zoom_focus(f, 1.0);
    EXPECT_DOUBLE_EQ(f.zoom, 1.12);
    // Steps are exponents of 1.12, so half a step multiplies by its square root and two halves
    // equal one whole.
    zoom_focus(f, 0.5);
    EXPECT_DOUBLE_EQ(f.zoom, 1.12 * std::sqrt(1.12));
    Focus up;
    // 1.12 to the 16th is already about 6.13, so 20 steps run well past the upper limit.
    for (int i = 0; i < 20; ++i) zoom_focus(up, 1.0);
    EXPECT_EQ(up.zoom, 6.0);
    Focus down;
    // Three steps down would give about 0.71. The floor is 1, where the photo just covers its
    // piece.
    zoom_focus(down, -3.0);
    EXPECT_EQ(down.zoom, 1.0);
}

TEST(CollageFocus, PruningAndTips) {
    const FocusMap m = {{0, {2.0, 0, 0}}, {2, {3.0, 0, 0}}, {5, {1.5, 0, 0}}};
    // The second argument is the number of photos left. Ids start at 0, so with two photos id 2 is
    // already out of range.
    const FocusMap kept = pruned(m, 2);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.at(0).zoom, 2.0);
    EXPECT_TRUE(pruned(m, 0).empty());

    EXPECT_EQ(tip_text(2, 1.12), "#3 조각 선택됨 — 끌어서 위치, 휠로 확대 (현재 1.1배)");
    EXPECT_EQ(tip_text(0, 1.0), "#1 조각 선택됨 — 끌어서 위치, 휠로 확대 (현재 1.0배)");
    EXPECT_EQ(tip_text(-1, 3.0), DEFAULT_TIP);
    {
        // A point whatever the user's locale says.
        testutil::CommaDecimalLocale comma;
        // If the comma locale could not be activated, the check below would pass without proving
        // anything.
        ASSERT_TRUE(comma.active());
        EXPECT_EQ(tip_text(2, 1.12), "#3 조각 선택됨 — 끌어서 위치, 휠로 확대 (현재 1.1배)");
    }
}

TEST(CollagePreviewMap, HitOrderAndHalfOpenEdges) {
    // The fields are x, y, width, height and photo id. The first two cells share the square from
    // 50 to 100.
    const std::vector<Cell> cells = {{0, 0, 100, 100, 0}, {50, 50, 100, 100, 1}, {200, 0, 10, 10, 2}};
    struct Case {
        double cx, cy;
        int want;
    } cases[] = {
        {75, 75, 1},          // both cells: the later one wins
        {25, 25, 0},          //
        {99.9, 10, 0},        // just inside the right edge
        {100, 10, -1},        // the right edge is outside
        {50, 50, 1},          // the left and top edges are inside
        {149.99, 149.99, 1},  //
        {150, 120, -1},       //
        {200, 0, 2},          //
        {205, 10, -1},        // bottom edge
        {-0.1, 5, -1},        //
    };
    for (const Case& c : cases) EXPECT_EQ(cell_at(cells, c.cx, c.cy), c.want) << c.cx << "," << c.cy;
    EXPECT_EQ(cell_at({}, 1, 1), -1);
    EXPECT_EQ(cell_of(cells, 1)->x, 50);
    EXPECT_FALSE(cell_of(cells, 7));
}

TEST(CollagePreviewMap, WidgetAndCanvasPixels) {
    // C++ integer division truncates toward zero and would give -1 here.
    EXPECT_EQ(floor_div(-3, 2), -2);
    EXPECT_EQ(floor_div(3, 2), 1);
    EXPECT_EQ(shown_rect(403, 100, 400, 100).left, -2) << "a picture 3 px wider than the widget";

    // 608 x 408 widget, 400 x 400 picture, 1080 x 1080 canvas.
    const PreviewMap m{shown_rect(400, 400, 608, 408), 1080};
    EXPECT_EQ(*m.shown, (Rect{104, 4, 400, 400}));
    EXPECT_DOUBLE_EQ(m.scale(), 2.7);
    // (204 - 104) * 2.7 = 270 and (54 - 4) * 2.7 = 135.
    const auto pt = m.to_canvas(204, 54);
    ASSERT_TRUE(pt);
    EXPECT_DOUBLE_EQ(pt->first, 270.0);
    EXPECT_DOUBLE_EQ(pt->second, 135.0);
    EXPECT_TRUE(m.to_canvas(503, 403)) << "the last pixel of the picture";
    EXPECT_FALSE(m.to_canvas(504, 200));
    EXPECT_FALSE(m.to_canvas(103, 200));
    EXPECT_EQ(*m.outline({540, 0, 540, 540, 1}), (Rect{304, 4, 200, 200}));
    // 10 / 2.7 is 3.7, floored to 3 and added to the margins 104 and 4. The side would be 0.37 px,
    // too small to see.
    EXPECT_EQ(*m.outline({10, 10, 1, 1, 1}), (Rect{107, 7, 2, 2})) << "tiny cells get 2 x 2";

    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces.
    EXPECT_FALSE((PreviewMap{std::nullopt, 1080}.to_canvas(1, 1)));
    EXPECT_FALSE((PreviewMap{Rect{0, 0, 10, 10}, 0}.to_canvas(1, 1)));
    EXPECT_EQ((PreviewMap{std::nullopt, 1080}.scale()), 1.0);
    EXPECT_EQ((PreviewMap{Rect{0, 0, 10, 10}, 0}.scale()), 0.0);
}

TEST(CollagePreviewGesture, PressDragAndRelease) {
    const std::vector<Cell> cells = {{0, 0, 50, 100, 0}, {60, 0, 40, 100, 1}};
    // Picture 100 x 100 at the widget's origin; canvas 30 wide: scale 0.3.
    const PreviewMap small{Rect{0, 0, 100, 100}, 30};
    PreviewGesture g;
    EXPECT_FALSE(g.press(small, cells, 150, 10)) << "outside the picture";
    EXPECT_FALSE(g.dragging());
    EXPECT_EQ(g.press(small, cells, 10, 10), 0);
    EXPECT_FALSE(g.move(small, 11, 10)) << "0.3 px: below half a pixel";
    // The refused move left the anchor at x 10, so this one measures 2 px * 0.3 = 0.6. Slow drags
    // add up this way instead of being lost.
    const auto step = g.move(small, 12, 10);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->img_id, 0);
    EXPECT_NEAR(step->dx, 0.6, 1e-12) << "the whole distance since the anchor";
    EXPECT_EQ(step->dy, 0.0);
    EXPECT_FALSE(g.move(small, 13, 10)) << "the anchor moved";
    g.release();
    EXPECT_FALSE(g.move(small, 40, 40));
    EXPECT_EQ(g.selected(), 0) << "a release keeps the selection";

    const PreviewMap big{Rect{0, 0, 100, 100}, 270};
    // A press inside the picture but on no cell gives -1 and clears the selection, unlike a press
    // outside the picture, which gives no value.
    ASSERT_EQ(g.press(big, cells, 80, 10), -1) << "between the cells (canvas x 216)";
    EXPECT_FALSE(g.move(big, 90, 10)) << "nothing selected: no pan";
    // 30 * 2.7 = 81 falls in the second cell, which spans 60 to 100.
    ASSERT_EQ(g.press(big, cells, 30, 10), 1);
    const auto s = g.move(big, 31, 10);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->img_id, 1);
    EXPECT_DOUBLE_EQ(s->dx, 2.7);
}

TEST(CollagePreviewGesture, WheelTargets) {
    const std::vector<Cell> cells = {{0, 0, 50, 50, 0}, {50, 0, 50, 50, 2}};
    const PreviewMap m{Rect{0, 0, 100, 100}, 100};
    PreviewGesture g;
    EXPECT_FALSE(g.wheel(m, cells, 20, 80, 120)) << "nothing under the pointer, nothing selected";
    g.set_selected(0);
    // The target is the photo id 2, not the cell's index 1. A wheel delta of 120 is one notch,
    // hence one step.
    auto w = g.wheel(m, cells, 70, 10, 120);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->target, 2);
    EXPECT_TRUE(w->picked);
    EXPECT_EQ(w->steps, 1.0);
    EXPECT_EQ(g.selected(), 2);
    w = g.wheel(m, cells, 20, 80, -60);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->target, 2) << "over empty space the selection zooms";
    EXPECT_FALSE(w->picked);
    EXPECT_EQ(w->steps, -0.5);
    w = g.wheel(m, cells, 10, 10, 0);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->picked) << "a horizontal scroll still selects";
    EXPECT_EQ(w->steps, 0.0);
}
