/*
 * Exercises the undo and redo history of a picture, in which a step holds either the whole picture
 * or a list of rectangular patches. A step is pushed with the pixels from before an edit; undo and
 * redo then swap it with the current picture and return the rectangle that changed. The tests
 * cover isolation of stored steps from later writes, the order in which patches are applied, and
 * the limits on step count, bytes and redo.
 */
#include "core/history.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

using core::history::History;
using core::history::Limits;
using core::history::Patch;
using core::history::Step;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

Image flat(int w, int h, uint8_t v) { return Image(w, h, Mode::RGBA, Color(v, v, v, 255)); }

}  // namespace

TEST(CoreHistory, AWholeStepSharesThePictureYetNeverChangesAfterThePush) {
    Image pic = flat(30, 20, 10);
    History h;
    h.push(Step::whole(pic));
    EXPECT_TRUE(h.newest_undo().whole_image()->same_pixels(pic)) << "pushing copies nothing";
    pic.mat().setTo(cv::Scalar(90, 90, 90, 255));
    EXPECT_EQ(h.newest_undo().whole_image()->pixel(5, 5), Color(10, 10, 10, 255));

    // A picture whose writing handle is still held: the step cannot be reached through it.
    cv::Mat& kept = pic.mat();
    // The handle was taken before this push and is written to after it. If the step still shared
    // those pixels, the undo below would give 1 instead of 90.
    h.push(Step::whole(pic));
    kept.setTo(cv::Scalar(1, 1, 1, 255));
    Image cur = flat(2, 2, 0);
    // The current picture is only 2x2, so a whole step must replace its size as well as its
    // pixels.
    ASSERT_EQ(h.undo(cur), cv::Rect(0, 0, 30, 20));
    EXPECT_EQ(cur.pixel(0, 0), Color(90, 90, 90, 255));
    ASSERT_TRUE(h.undo(cur));
    EXPECT_EQ(cur.pixel(29, 19), Color(10, 10, 10, 255));
    // The second undo put the 90 picture on the redo side, so one redo brings it back.
    ASSERT_TRUE(h.redo(cur));
    EXPECT_EQ(cur.pixel(0, 0), Color(90, 90, 90, 255));
}

TEST(CoreHistory, OverlappingPatchesUndoToTheOldestPixelsAndRedoToTheNewest) {
    // The largest values are 39 * 6 = 234 and 29 * 8 = 232, so no colour wraps and each pixel is
    // distinct; a shifted patch would show.
    Image pic = testutil::make_image(40, 30, Mode::RGBA, [](int x, int y) { return Color(x * 6, y * 8, 5, 255); });
    const Image start = pic.clone();
    // Two boxes edited one after the other, the second over part of the first.
    std::vector<Patch> before;
    // Each patch is taken before its box is painted. The boxes overlap in 10x7 pixels, where the
    // second patch holds the first box's paint. Undo must therefore apply the second patch first,
    // or that paint would remain.
    for (const cv::Rect box : {cv::Rect(5, 5, 20, 10), cv::Rect(15, 8, 20, 15)}) {
        before.push_back(*core::history::patch_of(pic, box.x, box.y, box.x + box.width, box.y + box.height));
        pic.mat()(box).setTo(cv::Scalar(box.x, 0, 0, 255));
    }
    const Image after = pic.clone();
    History h;
    h.push(Step::patches(std::move(before)));
    // The overlap is stored in both patches: (200 + 300) pixels * 4 bytes = 2000.
    EXPECT_EQ(h.bytes(), (20 * 10 + 20 * 15) * 4);
    // The bounding box of both patches: x from 5 to 35 and y from 5 to 23.
    EXPECT_EQ(h.undo(pic), cv::Rect(5, 5, 30, 18));
    EXPECT_TRUE(raster::pixels_equal(pic, start));
    ASSERT_TRUE(h.redo(pic));
    EXPECT_TRUE(raster::pixels_equal(pic, after));
    EXPECT_FALSE(core::history::patch_of(pic, 40, 0, 50, 10)) << "a box beside the picture keeps nothing";
}

TEST(CoreHistory, LimitsBoundStepsBytesAndRedo) {
    const int64_t one = 10 * 10 * 4;
    struct Case {
        const char* name;
        Limits limits;
        int pushes;
        int undo_after_pushes;
        int redo_after_one_undo;
    };
    const Case cases[] = {
        {"unbounded", {}, 6, 6, 1},
        {"step limit", {.max_steps = 4}, 6, 4, 1},
        {"byte budget", {.byte_budget = 3 * one}, 6, 3, 1},
        {"budget below one step", {.byte_budget = 1}, 6, 1, 1},
        {"no redo", {.keeps_redo = false}, 6, 6, 0},
    };
    for (const Case& c : cases) {
        History h(c.limits);
        Image pic = flat(10, 10, 0);
        // Push i stores the picture valued i - 1, then the picture becomes i. After six pushes the
        // newest step holds 5, which one undo must restore under every limit.
        for (int i = 1; i <= c.pushes; ++i) {
            h.push(Step::whole(pic));
            pic = flat(10, 10, uint8_t(i));
        }
        EXPECT_EQ(h.undo_count(), c.undo_after_pushes) << c.name;
        // The newest step stays even when it alone exceeds the budget: with a budget of 1 the
        // history still holds 400 bytes.
        EXPECT_LE(h.bytes(), std::max(one, c.limits.byte_budget)) << c.name;
        ASSERT_TRUE(h.undo(pic)) << c.name;
        EXPECT_EQ(pic.pixel(0, 0).r, c.pushes - 1) << c.name;
        EXPECT_EQ(h.redo_count(), c.redo_after_one_undo) << c.name;
        // Redo steps count towards the bytes too. With a limit of 4 steps, one undo leaves 3 + 1
        // steps, 1600 bytes; without redo, 5 + 0 steps make 2000.
        EXPECT_EQ(h.bytes(), int64_t(h.undo_count() + h.redo_count()) * one) << c.name;
        h.push(Step::whole(pic));
        EXPECT_EQ(h.redo_count(), 0) << c.name << ": a push empties redo";
        h.clear();
        EXPECT_FALSE(h.can_undo());
        EXPECT_EQ(h.bytes(), 0) << c.name;
    }
}
