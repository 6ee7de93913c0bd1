/*
 * Pins down the arithmetic between screen and picture, then the undo budget, the slider conversion
 * and the filter mixing. Screen positions are measured from the frame, the rectangle the picture
 * is drawn in, and scaled by picture size over frame size. A selection carries the frame it was
 * dragged on, so the result of selection_from_drag can go to crop_box or be redrawn by
 * selection_on. Each case builds its own values, so the order they run in does not matter.
 */
#include "features/editor/view.h"
#include "features/editor/adjustments.h"
#include "features/editor/history.h"

#include "raster/enhance.h"
#include "toolkit/imaging_presets.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

using namespace features::editor;
using raster::Color;
using raster::Image;
using raster::Mode;

TEST(EditorCrop, MapsTheSelectionThroughTheFrameWithQtsInclusiveFarEdges) {
    // The wanted box is left, top, right and bottom in picture pixels, not a width and height. In
    // the first case the factor is 600 / 300 = 2, so left is (58 - 8) * 2 = 100. The right edge is
    // the last selected column, 58 + 101 - 1 = 158, which gives (158 - 8) * 2 = 300.
    struct Case {
        QRect sel, frame;
        QSize image;
        std::optional<CropBox> want;
        const char* what;
    };
    // At half scale a far edge of 26 maps to 9, leaving 4 pixels from 5; a far edge of 25 maps to
    // 8.5, cut to 8, leaving 3. A frame with a zero side has no scale, so there is no box.
    const Case cases[] = {
        {{58, 45, 101, 51}, {8, 20, 300, 200}, {600, 400}, CropBox{100, 50, 300, 150}, "scaled by 2"},
        {{8, 20, 300, 200}, {8, 20, 300, 200}, {600, 400}, CropBox{0, 0, 598, 398}, "all of the frame"},
        {{18, 18, 9, 9}, {8, 8, 100, 100}, {50, 50}, CropBox{5, 5, 9, 9}, "exactly 4 x 4 is taken"},
        {{18, 18, 8, 8}, {8, 8, 100, 100}, {50, 50}, std::nullopt, "3 x 3 is refused"},
        {{8, 8, 50, 50}, {8, 8, 0, 100}, {50, 50}, std::nullopt, "no frame width"},
        {{8, 8, 50, 50}, {8, 8, 100, 0}, {50, 50}, std::nullopt, "no frame height"},
    };
    for (const Case& c : cases) EXPECT_EQ(crop_box(c.sel, c.frame, c.image), c.want) << c.what;
}

TEST(EditorCrop, ASelectionKeepsItsAreaWhenThePictureIsDrawnElsewhere) {
    const QRect frame(8, 20, 300, 200);
    const std::optional<Selection> sel = selection_from_drag({58, 45}, {158, 95}, frame);
    ASSERT_TRUE(sel);
    const CropBox before = *crop_box(*sel, {600, 400});
    EXPECT_EQ(before, (CropBox{100, 50, 300, 150}));
    // The window grows: the picture is drawn twice as large, the selection follows it.
    const QRect bigger(8, 20, 600, 400);
    // Offset and size both double: 8 + 50 * 2 = 108, 20 + 25 * 2 = 70 and 101 * 2 = 202.
    const QRect shown = selection_on(*sel, bigger);
    EXPECT_EQ(shown, QRect(108, 70, 202, 102));
    EXPECT_EQ(crop_box(*sel, {600, 400}), before) << "the crop uses the frame the selection was made on";
    EXPECT_EQ(selection_on(*sel, frame), sel->rect);
}

TEST(EditorSelection, ADragIsCutToThePictureAndKeptAboveFourPixels) {
    const QRect frame(8, 8, 800, 600);
    EXPECT_EQ(selection_from_drag({100, 100}, {104, 104}, frame)->rect, QRect(100, 100, 5, 5));
    EXPECT_FALSE(selection_from_drag({100, 100}, {103, 140}, frame)) << "4 pixels wide";
    // The end point is cut to the frame's last column, 8 + 800 - 1 = 807, so the width is 807 -
    // 100 + 1 = 708. Dragging upwards still yields a rectangle with its top at 50.
    EXPECT_EQ(selection_from_drag({100, 100}, {900, 50}, frame)->rect, QRect(100, 50, 708, 51));
    EXPECT_EQ(selection_from_drag({900, 50}, {100, 100}, frame)->rect, QRect(100, 50, 708, 51)) << "any direction";
}

TEST(EditorTile, CentreAndRectFollowTheFrame) {
    const QRect frame(8, 8, 800, 600);
    EXPECT_EQ(*tile_centre_at({807, 308}, frame), QPointF(0.99875, 0.5));
    EXPECT_EQ(*tile_centre_at({1000, -50}, frame), QPointF(1.0, 0.0));
    EXPECT_FALSE(tile_centre_at({10, 10}, QRect()));
    // The picture is drawn at 800 / 1600 = 0.5, so the tile shows as 100 x 50. Its centre is at
    // (408, 308), which puts the corner at 408 - 50 = 358 and 308 - 25 = 283.
    EXPECT_EQ(tile_rect(frame, 1600, {200, 100}, {0.5, 0.5}), QRect(358, 283, 100, 50));
    EXPECT_TRUE(tile_rect(QRect(), 1600, {200, 100}, {0.5, 0.5}).isEmpty());
    const QPointF c = stamp_centre({0.33375, 0.5}, {1000, 800});
    EXPECT_DOUBLE_EQ(c.x(), 333.75);
    EXPECT_DOUBLE_EQ(c.y(), 400.0);
}

TEST(EditorHistory, DropsTheOldestStepsOverItsBudgetButKeepsTheNewest) {
    const Image small(10, 10, Mode::RGBA);  // 400 bytes
    core::history::Limits limits = UNDO_LIMITS;
    // Two steps of 400 bytes fit in 1000; a third makes 1200, so the first is dropped and the
    // undos below return red 3, then red 2.
    limits.byte_budget = 1000;
    core::history::History h(limits);
    auto push = [&](const Image& img) { h.push(core::history::Step::whole(img)); };
    push(Image(10, 10, Mode::RGBA, Color(1, 0, 0)));
    push(Image(10, 10, Mode::RGBA, Color(2, 0, 0)));
    EXPECT_EQ(h.undo_count(), 2);
    EXPECT_EQ(h.bytes(), 800);
    push(Image(10, 10, Mode::RGBA, Color(3, 0, 0)));
    ASSERT_EQ(h.undo_count(), 2) << "the oldest went";
    Image pic = small;
    ASSERT_TRUE(h.undo(pic));
    EXPECT_EQ(pic.pixel(0, 0).r, 3);
    ASSERT_TRUE(h.undo(pic));
    EXPECT_EQ(pic.pixel(0, 0).r, 2);
    EXPECT_FALSE(h.can_undo());
    EXPECT_EQ(h.redo_count(), 0) << "the editor has no redo";
    EXPECT_EQ(h.bytes(), 0);

    push(Image(40, 40, Mode::RGBA));  // 6400 bytes, over the budget alone
    EXPECT_EQ(h.undo_count(), 1) << "one step is always kept";
    // Together the two steps hold 6800 bytes, so the large one goes. The width of 10 below shows
    // that the newer step is the one kept.
    push(small);
    EXPECT_EQ(h.undo_count(), 1);
    EXPECT_EQ(h.newest_undo().whole_image()->width(), 10);
}

TEST(EditorAdjust, SliderPositionsBecomeFactorsAndWarmth) {
    // The order is brightness, contrast, saturation, sharpness, warmth. The first four are divided
    // by 100, so 100 is neutral; warmth passes through unchanged and is neutral at 0.
    const AdjustValues v = adjust_values({20, 200, 0, 150, -37});
    EXPECT_DOUBLE_EQ(v.brightness, 0.2);
    EXPECT_DOUBLE_EQ(v.contrast, 2.0);
    EXPECT_DOUBLE_EQ(v.saturation, 0.0);
    EXPECT_DOUBLE_EQ(v.sharpness, 1.5);
    EXPECT_DOUBLE_EQ(v.warmth, -37.0);
    EXPECT_TRUE(is_neutral(adjust_values({100, 100, 100, 100, 0})));
    EXPECT_FALSE(is_neutral(adjust_values({100, 100, 100, 100, 1}))) << "warmth alone";
    EXPECT_FALSE(is_neutral(adjust_values({100, 100, 100, 99, 0})));
}

TEST(EditorFilter, StrengthBelowFullMixesThePresetWithTheBase) {
    const Image base = testutil::make_image(
        24, 16, Mode::RGBA, [](int x, int y) { return Color(uint8_t(x * 10), uint8_t(y * 15), 90, 255); });
    const toolkit::imaging::PresetId name = toolkit::imaging::PRESETS.at(9).id;
    const Image full = toolkit::imaging::apply_preset(base, name);
    EXPECT_EQ(testutil::max_channel_diff(render_filter(base, name, 100), full), 0) << "unmixed at 100";
    const Image at60 = render_filter(base, name, 60);
    EXPECT_EQ(testutil::max_channel_diff(at60, raster::blend(base, full, 0.6)), 0);
    // One pixel by hand: base * 0.4 + preset * 0.6.
    const Color b = base.pixel(5, 7), f = full.pixel(5, 7), m = at60.pixel(5, 7);
    // The tolerance of one level leaves room for rounding to whole channel values.
    EXPECT_NEAR(m.r, b.r * 0.4 + f.r * 0.6, 1.0);
    EXPECT_NEAR(m.g, b.g * 0.4 + f.g * 0.6, 1.0);
    EXPECT_NEAR(m.b, b.b * 0.4 + f.b * 0.6, 1.0);
}
