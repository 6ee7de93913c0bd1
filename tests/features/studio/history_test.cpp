/*
 * Tests undo and redo of picture edits. A TileRecorder copies the tiles an edit is about to touch,
 * take hands them over as patches, and History keeps these, or whole pictures, as steps that undo
 * and redo put back into the current picture. Flat greys serve as names for states. The step
 * limit, the byte budget and the independence of stored pixels from later edits are checked too.
 */
#include "features/studio/history.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

using namespace features::studio;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

Image flat(int w, int h, uint8_t v) { return Image(w, h, Mode::RGBA, Color(v, v, v, 255)); }

// Changes the whole picture to grey v, recording its earlier state as tiles.
void stroke_to_grey(History& h, TileRecorder& rec, Image& pic, uint8_t v) {
    // The order matters: cover has to see the old pixels, so it runs before setTo, and begin
    // starts a recording that take ends.
    rec.begin(pic.width(), pic.height());
    rec.cover(pic, 0, 0, pic.width(), pic.height());
    pic.mat().setTo(cv::Scalar(v, v, v, 255));
    h.push(HistoryEntry::patches(rec.take()));
}

}  // namespace

TEST(StudioHistory, KeepsTwentyFourStepsAndAnyPushClearsRedo) {
    History h(HISTORY_LIMITS);
    TileRecorder rec(16);
    Image pic = flat(40, 30, 0);
    for (int i = 1; i <= 25; ++i) stroke_to_grey(h, rec, pic, uint8_t(i));
    // 25 pushes exceed the limit of 24, so the step from 0 to 1 is dropped and grey 1 is the
    // oldest state left.
    EXPECT_EQ(h.undo_count(), 24);
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(h.undo(pic));
    EXPECT_EQ(pic.pixel(5, 5), Color(1, 1, 1, 255));  // the state after the first change
    EXPECT_FALSE(h.undo(pic));
    EXPECT_EQ(pic.pixel(5, 5), Color(1, 1, 1, 255));

    ASSERT_TRUE(h.redo(pic));
    // (39, 29) is the last pixel and lies in a clipped tile of 8 x 14, as 40 x 30 is no multiple
    // of 16.
    EXPECT_EQ(pic.pixel(39, 29), Color(2, 2, 2, 255));
    EXPECT_EQ(h.redo_count(), 23);
    stroke_to_grey(h, rec, pic, 200);
    EXPECT_EQ(h.redo_count(), 0);
    EXPECT_FALSE(h.redo(pic));
}

TEST(StudioHistory, UndoThenRedoGivesTheIdenticalPicture) {
    History h(HISTORY_LIMITS);
    TileRecorder rec(8);
    // A gradient rather than one colour, so that a tile put back in the wrong place shows.
    Image pic = testutil::make_image(50, 37, Mode::RGBA, [](int x, int y) { return Color(x * 5, y * 6, 7, 200); });
    const Image start = pic.clone();
    rec.begin(pic.width(), pic.height());
    rec.cover(pic, 10, 10, 20, 20);
    rec.cover(pic, -5, 30, 4, 99);  // partly outside
    raster::Image edited = pic;     // the same buffer: edited in place
    // Edits stay inside the covered boxes; pixels outside recorded tiles could not be undone.
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) edited.set_pixel(x, y, Color(1, 2, 3, 4));
    for (int y = 30; y < 37; ++y)
        for (int x = 0; x < 4; ++x) edited.set_pixel(x, y, Color(9, 9, 9, 9));
    const Image after = pic.clone();
    h.push(HistoryEntry::patches(rec.take()));
    ASSERT_TRUE(h.undo(pic));
    EXPECT_TRUE(raster::pixels_equal(pic, start));
    ASSERT_TRUE(h.redo(pic));
    EXPECT_TRUE(raster::pixels_equal(pic, after));
}

TEST(StudioHistory, AnEntryNeverChangesAfterItWasPushed) {
    // Patches handed in that still share the picture's buffer, and a whole
    // picture that is edited in place after the push.
    Image pic = flat(20, 20, 50);
    // A cv::Mat region is a view, so this patch shares memory with pic until the history has
    // pixels of its own.
    std::vector<Patch> shared{{2, 2, Image(pic.mat()(cv::Rect(2, 2, 5, 5)), Mode::RGBA)}};
    History h(HISTORY_LIMITS);
    h.push(HistoryEntry::patches(std::move(shared)));
    pic.mat().setTo(cv::Scalar(99, 99, 99, 255));
    EXPECT_EQ(h.newest_undo().patch_list()[0].pixels.pixel(0, 0), Color(50, 50, 50, 255));
    ASSERT_TRUE(h.undo(pic));
    // Undo writes back only the 5 x 5 patch, so (0, 0) outside it keeps the later 99.
    EXPECT_EQ(pic.pixel(2, 2), Color(50, 50, 50, 255));
    EXPECT_EQ(pic.pixel(0, 0), Color(99, 99, 99, 255));

    Image whole = flat(8, 6, 10);
    History w;
    w.push(HistoryEntry::whole(whole));
    whole.mat().setTo(cv::Scalar(0, 0, 0, 0));
    Image cur = flat(3, 3, 77);
    ASSERT_TRUE(w.undo(cur));
    EXPECT_EQ(cur.size(), cv::Size(8, 6));
    EXPECT_EQ(cur.pixel(7, 5), Color(10, 10, 10, 255));
    // Editing what undo handed back does not reach the redo step.
    cur.mat().setTo(cv::Scalar(1, 1, 1, 1));
    ASSERT_TRUE(w.redo(cur));
    EXPECT_EQ(cur.size(), cv::Size(3, 3));
    EXPECT_EQ(cur.pixel(0, 0), Color(77, 77, 77, 255));
}

TEST(StudioHistory, ByteBudgetDropsTheOldestButKeepsOneStep) {
    const int64_t one = 100 * 100 * 4;
    History h({.max_steps = 24, .byte_budget = 3 * one});
    Image pic = flat(100, 100, 0);
    for (int i = 0; i < 5; ++i) h.push(HistoryEntry::whole(pic));
    // A step takes 40,000 bytes and the budget is 120,000, so two of the five are dropped.
    EXPECT_EQ(h.undo_count(), 3);
    EXPECT_LE(h.bytes(), 3 * one);

    History tiny({.max_steps = 24, .byte_budget = 10});  // smaller than any step
    tiny.push(HistoryEntry::whole(pic));
    tiny.push(HistoryEntry::whole(pic));
    EXPECT_EQ(tiny.undo_count(), 1);
    EXPECT_TRUE(tiny.undo(pic));
    EXPECT_EQ(tiny.redo_count(), 1);
}

TEST(StudioHistory, RecorderSavesEachTileOnceAndOnlyInside) {
    TileRecorder rec(10);
    Image pic = flat(25, 25, 3);
    rec.begin(25, 25);
    rec.cover(pic, 5, 5, 15, 15);    // tiles (0,0) (1,0) (0,1) (1,1)
    rec.cover(pic, 8, 8, 12, 12);    // nothing new
    rec.cover(pic, 24, 24, 90, 90);  // the clipped corner tile, 5 x 5
    rec.cover(pic, -50, -50, -1, -1);
    const std::vector<Patch> patches = rec.take();
    // Four tiles, then none, then one; the box wholly outside adds nothing, giving 5.
    ASSERT_EQ(patches.size(), 5u);
    EXPECT_EQ(patches.back().x, 20);
    EXPECT_EQ(patches.back().pixels.size(), cv::Size(5, 5));
    EXPECT_FALSE(rec.active());
}
