/*
 * Checks how a stroke turns pointer moves into dabs and how one dab becomes a call on the drawing
 * engine. stroke_dabs spaces the dabs between two points by the brush radius, and apply_dab then
 * picks the engine call and scales its arguments for the tool. A recording engine is used where
 * only the calls matter, while the last test runs the real engines and holds their pixel changes
 * to the box that dab_reach gives.
 */
#include "features/studio/strokes.h"

#include "support/recording_dab_engine.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

using namespace features::studio;
using raster::Color;
using raster::Image;
using raster::Mode;
using testutil::RecordingDabEngine;

TEST(StudioStroke, DabsAreSpacedAlongTheMove) {
    // The step is 0.4 of the radius, so size 40 gives radius 20 and step 8; 100 / 8 = 12.5 is cut
    // to 12 dabs, spread 8.33 apart so that the last one lands on the pointer.
    const std::vector<Dab> d = stroke_dabs(PointF{0, 0}, {100, 0}, brush_radius(40));
    ASSERT_EQ(d.size(), 12u);
    for (size_t k = 0; k < d.size(); ++k) {
        // k + 1 because the start itself gets no dab: the press or the move before has already
        // laid one there.
        EXPECT_NEAR(d[k].x, 100.0 * double(k + 1) / 12, 1e-9);
        EXPECT_DOUBLE_EQ(d[k].y, 0);
        EXPECT_NEAR(d[k].dx, 100.0 / 12, 1e-12);
        EXPECT_DOUBLE_EQ(d[k].dy, 0);
    }
    EXPECT_DOUBLE_EQ(d.back().x, 100);

    // A move shorter than one step still lays one dab at its end, carrying the whole 7.9 as its
    // movement.
    const std::vector<Dab> one = stroke_dabs(PointF{0, 0}, {7.9, 0}, brush_radius(40));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].x, 7.9);
    EXPECT_DOUBLE_EQ(one[0].dx, 7.9);

    EXPECT_DOUBLE_EQ(brush_radius(4), 2.0);
    const std::vector<Dab> small = stroke_dabs(PointF{0, 0}, {3.5, 0}, brush_radius(4));  // step 0.8 raised to 1
    ASSERT_EQ(small.size(), 3u);
    EXPECT_NEAR(small[0].x, 3.5 / 3, 1e-12);

    // A missing previous point and an unmoved pointer both give one dab with zero movement, so a
    // plain click marks the picture.
    for (const std::optional<PointF>& last : {std::optional<PointF>{}, std::optional<PointF>{PointF{5, 6}}}) {
        const std::vector<Dab> still = stroke_dabs(last, {5, 6}, 20);
        ASSERT_EQ(still.size(), 1u);
        EXPECT_EQ(still[0].dx, 0);
        EXPECT_EQ(still[0].dy, 0);
    }
}

TEST(StudioStroke, DispatchPassesEachToolItsArguments) {
    Image img(10, 10, Mode::RGBA);
    struct Case {
        Tool tool;
        std::string op;
        std::vector<double> args;
    };
    // The stroke began at (300, 50) and the dab is at (310, 60), 10 further each way, so the clone
    // reads from (110, 110).
    const CloneState clone{PointF{100, 100}, PointF{300, 50}};
    const Case cases[] = {
        {Tool::Heal, "heal", {20, 0.6}},
        {Tool::Dodge, "dodge", {20, 0.6}},
        {Tool::Burn, "burn", {20, 0.6}},
        {Tool::Blur, "blur", {20, 0.6}},
        {Tool::Sharpen, "sharpen", {20, 0.6}},
        {Tool::Mosaic, "mosaic", {20, 12}},
        {Tool::RedEye, "red_eye", {20, 0.6}},
        {Tool::Paint, "paint", {20, 232, 53, 53, 255, 0.6}},
        {Tool::Erase, "erase", {20, 0.6}},
        {Tool::Push, "push", {10, 0, 20, 0.6}},
        {Tool::Smudge, "push", {7, 0, 20, 0.48}},
        {Tool::Bloat, "bloat", {20, 0.3}},
        {Tool::Pucker, "pucker", {20, 0.3}},
        {Tool::Twirl, "twirl", {20, 0.3}},
        {Tool::Clone, "clone", {110, 110, 20, 0.6}},
    };
    for (const Case& c : cases) {
        RecordingDabEngine rec;
        BrushSettings s;
        s.tool = c.tool;
        // The movement (10, 0) reaches push whole, while smudge shortens it to 7 and cuts strength
        // 0.6 to 0.48; bloat, pucker and twirl take half the strength, 0.3.
        apply_dab(rec, img, s, clone, {310, 60, 10, 0});
        ASSERT_EQ(rec.calls.size(), 1u) << int(c.tool);
        EXPECT_EQ(rec.calls[0].op, c.op) << int(c.tool);
        EXPECT_DOUBLE_EQ(rec.calls[0].x, 310);
        ASSERT_EQ(rec.calls[0].args.size(), c.args.size()) << int(c.tool);
        for (size_t i = 0; i < c.args.size(); ++i) EXPECT_NEAR(rec.calls[0].args[i], c.args[i], 1e-12) << int(c.tool);
    }
    BrushSettings s;
    s.strength = 1.0;
    s.tool = Tool::Bloat;
    RecordingDabEngine rec;
    apply_dab(rec, img, s, clone, {1, 1});
    EXPECT_DOUBLE_EQ(rec.calls[0].args[1], 0.5);
    // The count is still 1 from the bloat dab above, so a call from here on would show in it.
    for (Tool t : {Tool::Lasso, Tool::Wand, Tool::Object}) {
        s.tool = t;
        apply_dab(rec, img, s, clone, {1, 1});
    }
    s.tool = Tool::Clone;
    apply_dab(rec, img, s, CloneState{}, {1, 1});
    EXPECT_EQ(rec.calls.size(), 1u);  // the studio's own tools and a clone without source lay nothing
}

// What the tool bar's list makes a dab do: every brush and warp entry calls the
// engine once, the studio's own tools lay nothing, and the list starts on the
// tool a new canvas has.
TEST(StudioStroke, EveryListedToolDabsAsItsKindSays) {
    Image img(10, 10, Mode::RGBA);
    std::set<std::string_view> labels;
    for (const ToolKind& kind : TOOLS) {
        EXPECT_FALSE(kind.label.empty());
        // insert reports false for a label already seen, so two tools can't share a name.
        EXPECT_TRUE(labels.insert(kind.label).second) << kind.label;
        RecordingDabEngine rec;
        BrushSettings s;
        s.tool = kind.id;
        apply_dab(rec, img, s, {PointF{1, 1}, PointF{2, 2}}, {3, 3, 1, 0});
        EXPECT_EQ(rec.calls.size(), lays_dabs(kind.id) ? 1u : 0u) << kind.label;
    }
    EXPECT_EQ(TOOLS.front().id, BrushSettings{}.tool);
}

TEST(StudioStroke, FirstCloneDabCopiesFromTheSource) {
    RecordingDabEngine rec;
    Image img(10, 10, Mode::RGBA);
    BrushSettings s;
    s.tool = Tool::Clone;
    apply_dab(rec, img, s, {PointF{100, 100}, PointF{400, 400}}, {400, 400});
    EXPECT_DOUBLE_EQ(rec.calls[0].args[0], 100);
    EXPECT_DOUBLE_EQ(rec.calls[0].args[1], 100);
}

// Every tool, with the real engines, at the four borders and wholly outside:
// no crash, and the change stays inside the reach the recorder saves.
TEST(StudioStroke, RealDabsStayWithinTheirReach) {
    const Image base = testutil::make_image(64, 48, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 4), uint8_t(y * 5), uint8_t((x * y) % 251), uint8_t(200 + (x % 50)));
    });
    const PointF centres[] = {{0, 20}, {20, 0}, {63, 30}, {30, 47}, {-200, -200}, {32.3, 24.7}};
    for (const ToolKind& kind : TOOLS) {
        if (!lays_dabs(kind.id)) continue;
        const std::string_view tool = kind.label;
        for (const PointF& c : centres) {
            // A clone has pixels of its own, so base stays the reference for the next tool and
            // centre.
            Image img = base.clone();
            BrushSettings s;
            s.tool = kind.id;
            s.size = 30;
            apply_dab(real_engine(), img, s, {PointF{30, 30}, PointF{c.x, c.y}}, {c.x, c.y, 6, 3});
            // The box is half open: x1 and y1 are the first column and row outside it.
            const IBox reach = dab_reach(c.x, c.y, brush_radius(s.size));
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const bool inside = x >= reach.x0 && x < reach.x1 && y >= reach.y0 && y < reach.y1;
                    if (inside) continue;
                    ASSERT_EQ(img.pixel(x, y), base.pixel(x, y)) << tool << " at " << c.x << "," << c.y;
                }
        }
    }
}
