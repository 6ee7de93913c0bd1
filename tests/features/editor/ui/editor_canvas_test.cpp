/*
 * Exercises the canvas widget on its own, through synthetic mouse events and direct calls, and
 * checks pixels, geometry, undo steps and change callbacks. A test builds a Shown, loads a
 * picture, paints where the layout matters, then drags and edits. Drags are in widget pixels while
 * crops and stamped tiles are checked in picture pixels, so the expected numbers follow from the
 * widget size and an 8 pixel margin. The callback counter runs on through a whole test, so its
 * counts are cumulative.
 */
#include "features/editor/ui/editor_canvas.h"

#include "raster/convert.h"

#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QTest>

using features::editor::EditorCanvas;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// Colours depend on both coordinates and wrap at 256, so a turn, mirror or shifted crop shows up
// in an exact comparison. At (40, 10) red is 290, stored as 34.
Image texture(int w, int h, Mode mode = Mode::RGBA) {
    return testutil::make_image(w, h, mode, [](int x, int y) {
        return Color(uint8_t(x * 7 + y), uint8_t(x * 3 + y * 5), uint8_t(x ^ y), 255);
    });
}

// A shown canvas of a given size that counts its change callbacks.
struct Shown {
    // Declared before the canvas because members are built in order: the callback must find an
    // initialised counter.
    int changes = 0;
    EditorCanvas canvas{[this] { ++changes; }};
    explicit Shown(QSize size = {816, 616}) {
        canvas.resize(size);
        canvas.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    }
    // repaint() paints at once instead of waiting for the event loop; tests that drag or read
    // image_rect() call it first.
    void paint() { canvas.repaint(); }
    void drag(QPoint a, QPoint b, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(&canvas, button, {}, a);
        QTest::mouseMove(&canvas, b);
        QTest::mouseRelease(&canvas, button, {}, b);
    }
    Image image() const { return *canvas.export_image(); }
};

}  // namespace

TEST(EditorCanvas, LoadConvertsToRgbaAndStartsAFreshHistory) {
    for (Mode m : {Mode::RGB, Mode::L}) {
        Shown s;
        s.canvas.load(texture(30, 20, m));
        EXPECT_EQ(s.image().mode(), Mode::RGBA);
        EXPECT_EQ(s.image().width(), 30);
        EXPECT_EQ(s.changes, 1);
        EXPECT_FALSE(s.canvas.undo());
        EXPECT_EQ(s.changes, 1) << "a refused undo says nothing";
    }
}

TEST(EditorCanvas, UndoAfterRotateFlipAndCropRestoresExactPixels) {
    Shown s;
    const Image orig = texture(160, 120);
    s.canvas.load(orig);
    s.paint();
    // seen[0] is the loaded picture and seen[k] the state after k edits, so undoing the crop must
    // give seen[4] and four more undos lead back to seen[0].
    std::vector<Image> seen{s.image()};
    s.canvas.rotate(true);
    seen.push_back(s.image());
    s.canvas.flip(true);
    seen.push_back(s.image());
    s.canvas.rotate(false);
    seen.push_back(s.image());
    s.canvas.flip(false);
    seen.push_back(s.image());
    s.paint();
    s.drag({100, 100}, {400, 300});
    ASSERT_TRUE(s.canvas.crop_to_selection());
    // One callback for the load, four for the turns and mirrors, one for the crop; the drag adds
    // none. The load is no undo step, hence 5 in the history.
    EXPECT_EQ(s.changes, 6);
    EXPECT_EQ(s.canvas.history_size(), 5);
    for (int i = int(seen.size()) - 1; i >= 0; --i) {
        ASSERT_TRUE(s.canvas.undo());
        EXPECT_EQ(testutil::max_channel_diff(s.image(), seen[size_t(i)]), 0) << "step " << i;
    }
    EXPECT_FALSE(s.canvas.undo());
    EXPECT_EQ(testutil::max_channel_diff(s.image(), orig), 0);
}

TEST(EditorCanvas, QuarterTurnsAndMirrorsMoveTheTopLeftPixel) {
    const Color mark(255, 0, 0, 255);
    Image img(6, 4, Mode::RGBA, Color(0, 0, 0, 255));
    img.set_pixel(0, 0, mark);
    // The marked corner tells the directions apart: rotate(true) is clockwise, so 6 x 4 becomes 4
    // x 6 with the mark at (3, 0), and flip(true) mirrors left to right, sending it to (5, 0).
    struct Case {
        bool rotate, arg;
        int w, h, x, y;
    } cases[] = {
        {true, true, 4, 6, 3, 0}, {true, false, 4, 6, 0, 5}, {false, true, 6, 4, 5, 0}, {false, false, 6, 4, 0, 3}};
    for (const Case& c : cases) {
        Shown s;
        s.canvas.load(img);
        c.rotate ? s.canvas.rotate(c.arg) : s.canvas.flip(c.arg);
        const Image out = s.image();
        ASSERT_EQ(out.width(), c.w);
        ASSERT_EQ(out.height(), c.h);
        EXPECT_EQ(out.pixel(c.x, c.y), mark) << c.rotate << c.arg;
    }
    // Three quarter turns and three undos give the picture back.
    Shown s;
    s.canvas.load(img);
    for (int i = 0; i < 3; ++i) s.canvas.rotate(true);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.canvas.undo());
    EXPECT_FALSE(s.canvas.undo());
    EXPECT_EQ(testutil::max_channel_diff(s.image(), img), 0);
}

TEST(EditorCanvas, FitsThePictureIntoTheWidget) {
    // The picture is scaled to the tighter side of the widget less its margins, then centred. For
    // 1000 x 3000 the height decides: 600 / 3000 = 0.2 gives 200 x 600 at x = (816 - 200) / 2 =
    // 308. Small pictures are enlarged, in the last case 4 times.
    struct Case {
        QSize widget, pic;
        QRect want;
    } cases[] = {{{816, 616}, {1600, 1200}, {8, 8, 800, 600}},
                 {{816, 616}, {1000, 3000}, {308, 8, 200, 600}},
                 {{416, 316}, {100, 50}, {8, 58, 400, 200}}};
    for (const Case& c : cases) {
        Shown s(c.widget);
        s.canvas.load(Image(c.pic.width(), c.pic.height(), Mode::RGB));
        s.paint();
        EXPECT_EQ(s.canvas.image_rect(), c.want);
    }
}

TEST(EditorCanvas, CropMapsTheDraggedSelectionAndRefusesTinyOnes) {
    Shown s({316, 316});  // a 600 x 400 picture is drawn at (8, 58, 300, 200)
    s.canvas.load(texture(600, 400));
    s.paint();
    ASSERT_EQ(s.canvas.image_rect(), QRect(8, 58, 300, 200));
    s.drag({8, 58}, {307, 257});
    ASSERT_TRUE(s.canvas.selection());
    ASSERT_TRUE(s.canvas.crop_to_selection());
    // The end points are 299 x 199 widget pixels apart, at 2 picture pixels each: 598 x 398, not
    // the full picture.
    EXPECT_EQ(s.image().width(), 598);
    EXPECT_EQ(s.image().height(), 398);
    EXPECT_FALSE(s.canvas.selection());

    // A 50 x 50 picture drawn at 100 x 100: 8 widget pixels are 3 picture pixels, refused.
    Shown t({116, 316});  // at (8, 108, 100, 100)
    t.canvas.load(texture(50, 50));
    t.paint();
    ASSERT_EQ(t.canvas.image_rect(), QRect(8, 108, 100, 100));
    t.drag({18, 118}, {25, 125});
    ASSERT_TRUE(t.canvas.selection());
    const int changes = t.changes;
    EXPECT_FALSE(t.canvas.crop_to_selection());
    EXPECT_TRUE(t.canvas.selection()) << "a refused crop keeps the selection";
    EXPECT_EQ(t.canvas.history_size(), 0);
    EXPECT_EQ(t.changes, changes);
    // One widget pixel further the points are 8 apart, which makes 4 picture pixels and is
    // accepted; the 7 before made 3.5, cut to 3.
    t.drag({18, 118}, {26, 126});
    ASSERT_TRUE(t.canvas.crop_to_selection());
    EXPECT_EQ(t.image().width(), 4);
}

TEST(EditorCanvas, AResizeBetweenSelectingAndCroppingCropsTheSelectedArea) {
    Shown s({316, 316});  // drawn at (8, 58, 300, 200)
    const Image orig = texture(600, 400);
    s.canvas.load(orig);
    s.paint();
    s.drag({158, 133}, {58, 83}, Qt::RightButton);  // any button, any direction
    s.canvas.resize(616, 416);                      // now drawn at (8, 8, 600, 400)
    s.paint();
    ASSERT_EQ(s.canvas.image_rect(), QRect(8, 8, 600, 400));
    ASSERT_TRUE(s.canvas.crop_to_selection());
    const Image out = s.image();
    // The drag covered 100 x 50 widget pixels at half size, from (58 - 8) * 2 = 100 and (83 - 58)
    // * 2 = 50 in the picture. A selection kept in widget pixels would come out at 100 x 50 after
    // the resize.
    ASSERT_EQ(out.width(), 200);
    ASSERT_EQ(out.height(), 100);
    EXPECT_EQ(out.pixel(0, 0), orig.pixel(100, 50));
}

TEST(EditorCanvas, PreviewsShowWithoutCommittingAndClearingCallsBackOnce) {
    Shown s;
    const Image orig = texture(40, 30);
    s.canvas.load(orig);
    const qint64 committed = s.canvas.shown_pixmap().cacheKey();
    s.canvas.show_preview(Image(40, 30, Mode::RGBA, Color(9, 9, 9)));
    EXPECT_NE(s.canvas.shown_pixmap().cacheKey(), committed);
    EXPECT_EQ(s.changes, 1);
    EXPECT_EQ(s.canvas.history_size(), 0);
    EXPECT_EQ(testutil::max_channel_diff(s.image(), orig), 0);
    s.canvas.clear_preview();
    EXPECT_EQ(s.changes, 2);
    // texture() is black at (0, 0) and the preview was (9, 9, 9), so black proves that the
    // committed picture is back.
    EXPECT_EQ(s.canvas.shown_pixmap().toImage().pixelColor(0, 0), QColor(0, 0, 0));

    s.canvas.replace(Image(10, 10, Mode::RGB));
    EXPECT_EQ(s.changes, 3);
    EXPECT_EQ(s.canvas.history_size(), 1);
    s.canvas.clear();
    EXPECT_FALSE(s.canvas.has_image());
    EXPECT_FALSE(s.canvas.undo());
    EXPECT_EQ(s.changes, 4);
    s.canvas.replace(orig);
    s.canvas.rotate(true);
    EXPECT_FALSE(s.canvas.has_image()) << "nothing to replace or rotate";
    EXPECT_EQ(s.changes, 4);
}

TEST(EditorCanvas, TheOverlayTileIsDraggedAndStampedAsOneStep) {
    Shown s({816, 656});  // a 1000 x 800 picture at (8, 8, 800, 640)
    const Image base(1000, 800, Mode::RGBA, Color(0, 0, 0, 255));
    s.canvas.load(base);
    s.paint();
    ASSERT_EQ(s.canvas.image_rect(), QRect(8, 8, 800, 640));
    const Image tile(31, 21, Mode::RGBA, Color(255, 255, 255, 255));
    s.canvas.enter_text_mode(tile, 0);
    EXPECT_EQ(s.canvas.text_centre(), QPointF(0.5, 0.5));
    s.drag({600, 600}, {275, 328});
    // The tile's centre lands where the pointer is released, as a share of the picture: (275 - 8)
    // / 800 = 0.33375 and (328 - 8) / 640 = 0.5.
    EXPECT_EQ(s.canvas.text_centre(), QPointF(0.33375, 0.5));
    EXPECT_FALSE(s.canvas.selection()) << "the mouse moves only the tile";
    const int changes = s.changes;
    ASSERT_TRUE(s.canvas.commit_text());
    EXPECT_EQ(s.changes, changes + 1);
    EXPECT_FALSE(s.canvas.text_mode());
    const Image out = s.image();
    // The centre is (333.75, 400) in the picture; less half of 31 x 21 this is (318.25, 389.5),
    // cut to (318, 389). The tile fills columns 318 to 348 and rows 389 to 409.
    EXPECT_EQ(out.pixel(318, 389), Color(255, 255, 255, 255));
    EXPECT_EQ(out.pixel(317, 389), Color(0, 0, 0, 255));
    EXPECT_EQ(out.pixel(348, 409), Color(255, 255, 255, 255));
    EXPECT_EQ(out.pixel(349, 410), Color(0, 0, 0, 255));
    ASSERT_TRUE(s.canvas.undo());
    EXPECT_EQ(testutil::max_channel_diff(s.image(), base), 0);

    EXPECT_FALSE(s.canvas.commit_text()) << "nothing placed";
    EXPECT_EQ(s.canvas.history_size(), 0);
    s.canvas.set_text_tile(Image(200, 100, Mode::RGBA), 90);
    EXPECT_EQ(s.canvas.text_tile()->width(), 100);
    EXPECT_EQ(s.canvas.text_tile()->height(), 200);
    s.canvas.enter_text_mode(tile, 0);
    // Cancelling changes no committed pixel, so it must not call back.
    const int before = s.changes;
    s.canvas.cancel_text();
    EXPECT_EQ(s.changes, before);
    EXPECT_FALSE(s.canvas.text_mode());
    s.canvas.enter_text_mode(tile, 0);
    s.canvas.load(base);
    EXPECT_FALSE(s.canvas.text_mode()) << "loading drops a placed tile";
}
