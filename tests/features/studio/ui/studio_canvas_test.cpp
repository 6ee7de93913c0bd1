/*
 * Feeds mouse and wheel events to the studio canvas and checks its history, selection, objects and
 * display. Rig can place a canvas at zoom 1 with no offset, so that event positions are picture
 * points, and it keeps the status texts the canvas reports. A press starts a gesture, moves extend
 * it and a release ends it as at most one history step, so the order of these calls is part of
 * what is checked. Engines that record, mark pixels or fail replace the real one where the calls,
 * the redrawn area or an error are under test.
 */
#include "features/studio/ui/studio_canvas.h"

#include "features/studio/selection.h"
#include "support/recording_dab_engine.h"
#include "support/test_util.h"
#include "toolkit/imaging_qt.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

using namespace features::studio;
using raster::Color;
using raster::Image;
using raster::Mode;
using testutil::RecordingDabEngine;

namespace {

Image picture(int w = 200, int h = 150) {
    return testutil::make_image(w, h, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x), uint8_t(y), uint8_t((x * 7 + y * 3) % 256), 255);
    });
}

// A canvas whose widget points equal picture points (zoom 1, no offset),
// unless `placed` is false: then the first show fits the picture.
struct Rig {
    // The callback holds this, so a Rig must not be copied or moved. A null engine leaves the
    // canvas with the real ones.
    explicit Rig(Image img = picture(), DabEngine* engine = nullptr, bool placed = true)
        : canvas(
              img, [this](const QString& t) { status.push_back(t); }, engine) {
        canvas.resize(480, 360);
        if (placed) canvas.set_view(StudioView{});
    }
    // Declared before canvas because members are built in this order and destroyed in reverse: a
    // status reported while the canvas is built or torn down still finds the list alive.
    std::vector<QString> status;
    StudioCanvas canvas;

    void press(double x, double y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QMouseEvent ev(QEvent::MouseButtonPress, QPointF(x, y), QPointF(x, y), b, b, m);
        QApplication::sendEvent(&canvas, &ev);
    }
    // The event lists no held button, so a canvas that paints on these moves must be going by the
    // presses and releases it has seen.
    void move(double x, double y) {
        QMouseEvent ev(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &ev);
    }
    void release(double x, double y, Qt::MouseButton b = Qt::LeftButton) {
        QMouseEvent ev(QEvent::MouseButtonRelease, QPointF(x, y), QPointF(x, y), b, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &ev);
    }
    // A lasso drawn with the selection tool through `points`.
    void lasso(const std::vector<PointF>& points) {
        canvas.tool = Tool::Lasso;
        press(points.front().x, points.front().y);
        for (const PointF& p : points) move(p.x, p.y);
        release(points.back().x, points.back().y);
    }
};

Image pix_image(const QPixmap& pix) { return toolkit::imaging::qimage_to_pil(pix.toImage()); }

}  // namespace

TEST(StudioPointer, ClickIsOneStepAndOneStillDab) {
    RecordingDabEngine rec;
    Rig r(picture(), &rec);
    r.press(50, 40);
    r.release(50, 40);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].op, "heal");
    EXPECT_DOUBLE_EQ(rec.calls[0].x, 50);
    EXPECT_EQ(r.canvas.history_depth(), 1);
    r.move(80, 40);
    EXPECT_EQ(rec.calls.size(), 1u) << "the stroke ended with the release";
}

TEST(StudioPointer, MovesSpreadDabsAndCloneKeepsItsOffset) {
    RecordingDabEngine rec;
    Rig r(picture(), &rec);
    r.canvas.tool = Tool::Clone;
    // Ctrl+click only sets the source: no dab is recorded and no history step is made, so the
    // depth at the end is 2, from the two strokes.
    r.press(100, 100, Qt::LeftButton, Qt::ControlModifier);  // sets the source
    EXPECT_EQ(r.status.back(), "클론 소스 지정됨 — 이제 다른 곳을 칠하면 복제됩니다.");
    r.release(100, 100);
    r.press(30, 50);
    r.move(130, 50);
    r.release(130, 50);
    ASSERT_EQ(rec.calls.size(), 13u);  // the still dab, then 12 along the 100-pixel move
    EXPECT_DOUBLE_EQ(rec.calls[0].args[0], 100);
    EXPECT_DOUBLE_EQ(rec.calls[0].args[1], 100);
    EXPECT_DOUBLE_EQ(rec.calls.back().x, 130);
    // The source moves with the pointer: 100 + (130 - 30) = 200 across, and 100 down because y
    // stayed at 50.
    EXPECT_DOUBLE_EQ(rec.calls.back().args[0], 200);
    EXPECT_DOUBLE_EQ(rec.calls.back().args[1], 100);
    // A new stroke copies from the source itself again.
    r.press(140, 140);
    // The offset is measured from where this stroke began, (140, 140). Measured from the earlier
    // start (30, 50), the dab would read from (210, 190).
    r.release(140, 140);
    EXPECT_DOUBLE_EQ(rec.calls.back().args[0], 100);
    EXPECT_EQ(r.canvas.history_depth(), 2);
}

TEST(StudioPointer, PanPrecedence) {
    RecordingDabEngine rec;
    Rig r(picture(), &rec);
    // The right button alone only takes the focus.
    r.press(10, 10, Qt::RightButton);
    r.move(40, 40);
    r.release(40, 40, Qt::RightButton);
    EXPECT_EQ(r.canvas.view().offx, 0);
    // Shift with the right button pans.
    r.press(10, 10, Qt::RightButton, Qt::ShiftModifier);
    r.move(30, 25);
    r.release(30, 25, Qt::RightButton);
    EXPECT_DOUBLE_EQ(r.canvas.view().offx, 20);
    EXPECT_DOUBLE_EQ(r.canvas.view().offy, 15);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(r.canvas.history_depth(), 0);

    // A middle press mid-stroke pans and lays nothing; its release ends the stroke.
    r.canvas.set_view(StudioView{});
    // The left button is never released here. The middle press takes over the moves, so the
    // release of the middle button is the one that has to record the stroke.
    r.press(50, 50);
    const size_t dabs = rec.calls.size();
    ASSERT_EQ(dabs, 1u) << "a stroke began";
    r.press(60, 60, Qt::MiddleButton);
    r.move(90, 60);
    EXPECT_EQ(rec.calls.size(), dabs);
    EXPECT_DOUBLE_EQ(r.canvas.view().offx, 30);
    r.release(90, 60, Qt::MiddleButton);
    EXPECT_EQ(r.canvas.history_depth(), 1);
    r.move(120, 90);  // neither painting nor panning now
    EXPECT_EQ(rec.calls.size(), dabs);
    EXPECT_DOUBLE_EQ(r.canvas.view().offx, 30);
}

TEST(StudioPointer, CloneArmingAndRefusal) {
    RecordingDabEngine rec;
    Rig r(picture(), &rec);
    r.canvas.tool = Tool::Clone;
    // Without a source the press is refused before a stroke begins, so the following move and
    // release find nothing to extend or record.
    r.press(20, 20);
    EXPECT_EQ(r.status.back(), "먼저 Ctrl+클릭(또는 [클론 소스])으로 복제할 지점을 지정하세요.");
    r.move(60, 20);
    r.release(60, 20);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(r.canvas.history_depth(), 0);

    // Armed, a blur click is an ordinary stroke and the arming stays.
    r.canvas.arm_clone();
    r.canvas.tool = Tool::Blur;
    r.press(20, 20, Qt::LeftButton, Qt::ControlModifier);
    r.release(20, 20);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].op, "blur");
    EXPECT_TRUE(r.canvas.clone_armed());
    r.canvas.tool = Tool::Clone;
    r.press(-5, 20);  // outside: still armed
    EXPECT_TRUE(r.canvas.clone_armed());
    r.press(33, 44);
    EXPECT_FALSE(r.canvas.clone_armed());
    ASSERT_TRUE(r.canvas.clone_source());
    EXPECT_EQ(*r.canvas.clone_source(), (PointF{33, 44}));
}

TEST(StudioPointer, ShapesWinOverBrushesAndAreOneStep) {
    RecordingDabEngine rec;
    Rig r(picture(), &rec);
    r.canvas.tool = Tool::Clone;
    r.canvas.shape = engines::geometry::annotate::Shape::Rectangle;
    r.canvas.size = 40;  // outline 5
    const Image before = r.canvas.picture().clone();
    // The shape has to win over both the clone tool and Ctrl, so neither a dab nor a source comes
    // of this press.
    r.press(20, 20, Qt::LeftButton, Qt::ControlModifier);
    r.move(80, 60);
    r.release(80, 60);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_FALSE(r.canvas.clone_source());
    EXPECT_EQ(r.canvas.history_depth(), 1);
    EXPECT_EQ(r.canvas.picture().pixel(20, 40), Color(232, 53, 53, 255));
    // The outline grows inward from the edge: columns 20 to 24 are its 5 pixels and 25 is the
    // untouched inside.
    EXPECT_EQ(r.canvas.picture().pixel(24, 40), Color(232, 53, 53, 255));
    EXPECT_EQ(r.canvas.picture().pixel(25, 40), before.pixel(25, 40));
    r.canvas.undo();
    EXPECT_TRUE(raster::pixels_equal(r.canvas.picture(), before));

    // An arrow near the corner: its head reaches past the box and still undoes cleanly.
    r.canvas.shape = engines::geometry::annotate::Shape::Arrow;
    // At size 300 the head spreads wide around its tip at (199, 149), the last pixel; an undo that
    // saved only the box between press and release would leave parts of the head behind.
    r.canvas.size = 300;
    r.press(150, 100);
    r.move(199, 149);
    r.release(199, 149);
    r.canvas.undo();
    EXPECT_TRUE(raster::pixels_equal(r.canvas.picture(), before));
}

TEST(StudioPointer, WandLassoAndWheel) {
    Rig r;
    r.canvas.tool = Tool::Wand;
    // A position inside a pixel is cut to that pixel, so 10.7 and 3.2 pick (10, 3). The tolerance
    // comes from strength, 0.6 giving the 124 in the message.
    r.press(10.7, 3.2);
    ASSERT_TRUE(r.canvas.selection_mask());
    EXPECT_TRUE(raster::pixels_equal(*r.canvas.selection_mask(), wand_mask(r.canvas.picture(), 10, 3, wand_tolerance(0.6))));
    EXPECT_EQ(r.status.back(), "색상 선택됨(허용범위 124) — 색보정·필터가 이 색 영역에만 적용됩니다.");

    r.canvas.tool = Tool::Lasso;
    r.press(-10, -10);  // begun outside the picture
    r.move(100, -10);
    // Taken while the lasso is still being drawn: the older selection stays in force until the
    // release brings a usable outline.
    const Image wand = *r.canvas.selection_mask();
    r.release(100, -10);  // two points: the colour selection stays
    ASSERT_TRUE(r.canvas.selection_mask());
    EXPECT_TRUE(raster::pixels_equal(*r.canvas.selection_mask(), wand));
    r.press(-10, -10);
    r.move(100, -10);
    r.move(100, 100);
    r.move(-10, 100);
    r.release(-10, 100);
    ASSERT_FALSE(raster::pixels_equal(*r.canvas.selection_mask(), wand));
    // The corner is 10 pixels inside the outline. Points clamped to the picture would put the soft
    // edge right on it and lower the value.
    EXPECT_EQ(r.canvas.selection_mask()->pixel(0, 0).r, 255) << "begun outside, the lasso still covers the corner";
    EXPECT_EQ(r.canvas.selection_mask()->pixel(50, 50).r, 255);
    EXPECT_EQ(r.canvas.selection_mask()->pixel(150, 120).r, 0);
    EXPECT_EQ(r.status.back(), "영역 선택됨 — 색보정·필터를 누르면 이 안에만 적용됩니다.");

    r.canvas.set_view({.zoom = 1.0, .offx = 13, .offy = 7});
    // At offset (13, 7) and zoom 1 the pointer is over picture point (88, 70); zooming has to move
    // the offset so that this point stays under it.
    const PointF under = r.canvas.view().w2i(101, 77);
    QWheelEvent up(QPointF(101, 77), QPointF(101, 77), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(&r.canvas, &up);
    EXPECT_EQ(r.status.back(), "114%  ·  200×150");
    const PointF back = r.canvas.view().i2w(under.x, under.y);
    EXPECT_NEAR(back.x, 101, 1e-9);
    EXPECT_NEAR(back.y, 77, 1e-9);
}

TEST(StudioCanvasView, FirstFitOnlyOnce) {
    Rig r(picture(4000, 3000), nullptr, false);
    StudioCanvas& c = r.canvas;
    c.resize(1000, 700);
    c.show();
    // The height decides: 700 less 20 of margin over 3000 rows is 0.2267, while the width would
    // allow more. The status cuts 22.67 to 22 percent.
    EXPECT_DOUBLE_EQ(c.view().zoom, 680.0 / 3000);
    EXPECT_EQ(r.status.back(), "22%  ·  4000×3000");
    c.resize(800, 600);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(c.view().zoom, 680.0 / 3000);
    EXPECT_DOUBLE_EQ(c.view().offy, 10);
}

namespace {

// Paints as asked and, from the second dab on, also marks two pixels: one
// near the stroke and one far from it.
class MarkingEngine : public RecordingDabEngine {
public:
    static constexpr Color kMark{1, 2, 3, 255};
    void paint(Image& img, double x, double y, double r, Color c, double s) override {
        RecordingDabEngine::paint(img, x, y, r, c, s);
        // The base call has already recorded this dab, so the first one returns here: the press
        // leaves no marks and those in the picture come from the move.
        if (calls.size() < 2) return;
        img.set_pixel(0, 0, kMark);
        img.set_pixel(150, 120, kMark);
    }
};

}  // namespace

TEST(StudioCanvasView, AStrokeSegmentRedrawsOnlyTheClampedBoxAroundIt) {
    MarkingEngine engine;
    Rig r(picture(), &engine);
    StudioCanvas& c = r.canvas;
    c.tool = Tool::Paint;
    c.size = 4;
    r.press(5, 5);
    r.move(8, 6);  // the box around it reaches past the top left corner
    ASSERT_GE(engine.calls.size(), 2u);
    EXPECT_EQ(c.picture().pixel(150, 120), MarkingEngine::kMark);
    const Image shown = pix_image(c.picture_pixmap());
    // The near mark shows and the far one does not, although the picture has both: during a stroke
    // only the box around the new dabs is copied to the display.
    EXPECT_EQ(shown.pixel(0, 0), MarkingEngine::kMark);
    EXPECT_NE(shown.pixel(150, 120), MarkingEngine::kMark);
    r.release(8, 6);
    EXPECT_EQ(pix_image(c.picture_pixmap()).pixel(150, 120), MarkingEngine::kMark) << "the end redraws all";
}

// The same strokes with the real engines, checked against the engines called
// directly; the display follows during the stroke and undo restores every pixel.
TEST(StudioCanvasStrokes, RealEnginesMatchDirectCallsAndUndo) {
    const Image base = picture(160, 120);
    for (const ToolKind& kind : TOOLS) {
        if (!lays_dabs(kind.id)) continue;
        const std::string_view tool = kind.label;
        Rig r(base);
        StudioCanvas& c = r.canvas;
        c.tool = Tool::Clone;
        r.press(30, 30, Qt::LeftButton, Qt::ControlModifier);  // the clone source, no step
        r.release(30, 30);
        c.tool = kind.id;
        c.size = 24;
        r.press(60, 60);
        r.move(100, 75);
        r.move(158, 119);  // to the corner: dabs overhang the borders

        Image expected = base.clone();
        BrushSettings s{kind.id, 24, 0.6, 12, Color(232, 53, 53, 255)};
        const CloneState clone{PointF{30, 30}, PointF{60, 60}};
        apply_dab(real_engine(), expected, s, clone, {60, 60});
        std::optional<PointF> last = PointF{60, 60};
        // Replays the two moves the canvas got. last must follow the pointer, as each segment is
        // spaced from the end of the one before.
        for (PointF to : {PointF{100, 75}, PointF{158, 119}}) {
            for (const Dab& d : stroke_dabs(last, to, brush_radius(24)))
                apply_dab(real_engine(), expected, s, clone, d);
            last = to;
        }
        ASSERT_TRUE(raster::pixels_equal(c.picture(), expected)) << tool;
        // Mid-stroke, the shown alpha already follows the picture (the eraser shows through).
        const Image shown = pix_image(c.picture_pixmap());
        // Only alpha is compared, as a pixmap may hold colours multiplied by alpha and would not
        // give them back exactly; one row and column in three is enough to see it follow.
        for (int y = 0; y < 120; y += 3)
            for (int x = 0; x < 160; x += 3) ASSERT_EQ(shown.pixel(x, y).a, c.picture().pixel(x, y).a) << tool;

        r.release(158, 119);
        EXPECT_EQ(c.history_depth(), 1);
        c.undo();
        ASSERT_TRUE(raster::pixels_equal(c.picture(), base)) << tool;
        c.redo();
        ASSERT_TRUE(raster::pixels_equal(c.picture(), expected)) << tool;
    }
}

TEST(StudioCanvasHistory, OverlappingStrokesUndoToTheStart) {
    Rig r;
    StudioCanvas& c = r.canvas;
    const Image base = c.picture().clone();
    c.tool = Tool::Paint;
    for (int i = 0; i < 3; ++i) {
        // The three strokes start 5 pixels apart and end at one point, so the pixels saved for a
        // later one already hold the earlier paint. Taking them back newest first is what leads to
        // the start.
        r.press(20, 20 + i * 5);
        r.move(150, 100);
        r.release(150, 100);
    }
    for (int i = 0; i < 3; ++i) c.undo();
    EXPECT_TRUE(raster::pixels_equal(c.picture(), base));
}

// Redo pressed in the middle of a stroke ends the stroke first: the stroke is
// the newest step (so nothing is left to redo), and undo goes back to the start.
TEST(StudioCanvasHistory, RedoDuringAStrokeEndsTheStrokeFirst) {
    const auto stroke_b = [](Rig& r) {
        r.press(20, 120);
        r.move(100, 70);
        r.move(180, 30);
    };
    Rig alone;
    alone.canvas.tool = Tool::Paint;
    stroke_b(alone);
    alone.release(180, 30);
    const Image only_b = alone.canvas.picture().clone();

    Rig r;
    StudioCanvas& c = r.canvas;
    const Image base = c.picture().clone();
    c.tool = Tool::Paint;
    r.press(20, 20);
    r.move(150, 100);
    r.release(150, 100);
    // This puts the first stroke on the redo side; the next one, once recorded, must clear it.
    c.undo();
    ASSERT_TRUE(raster::pixels_equal(c.picture(), base));
    stroke_b(r);
    // The running stroke is recorded first, as the only step. The undone one is then gone from
    // redo, so nothing is drawn over it and the release that follows finds no stroke to end.
    c.redo();
    r.release(180, 30);
    EXPECT_TRUE(testutil::images_near(c.picture(), only_b, 0, "redo_mid_stroke")) << "the stroke, not the undone one";
    EXPECT_EQ(c.history_depth(), 1);
    c.undo();
    EXPECT_TRUE(testutil::images_near(c.picture(), base, 0, "undo_after_redo")) << "back to the start";
    c.undo();
    EXPECT_TRUE(raster::pixels_equal(c.picture(), base));
}

TEST(StudioCanvasApply, ResultsKeepToTheSelectionAndSizesResetTheView) {
    Rig r;
    StudioCanvas& c = r.canvas;
    const Image base = c.picture().clone();
    r.lasso({{0, 0}, {100, 0}, {100, 150}, {0, 150}});
    c.apply_pil(Image(200, 150, Mode::RGB, Color(9, 9, 9)));
    EXPECT_EQ(c.history_depth(), 1);
    EXPECT_EQ(c.picture().pixel(50, 50), Color(9, 9, 9, 255));
    EXPECT_EQ(c.picture().pixel(150, 50), base.pixel(150, 50));
    // (100, 50) lies on the outline, where the soft edge mixes new and old, so it equals neither.
    const Color edge = c.picture().pixel(100, 50);
    EXPECT_NE(edge, Color(9, 9, 9, 255));
    EXPECT_NE(edge, base.pixel(100, 50));

    // Another size: whole, with alpha 255; selection dropped, before picture and view reset.
    c.apply_pil(Image(50, 40, Mode::RGB, Color(1, 2, 3)));
    EXPECT_EQ(c.picture().size(), cv::Size(50, 40));
    EXPECT_EQ(c.picture().pixel(49, 39), Color(1, 2, 3, 255));
    EXPECT_FALSE(c.selection_mask());
    EXPECT_TRUE(raster::pixels_equal(c.before_picture(), c.picture()));
    EXPECT_EQ(r.status.back(), "100%  ·  50×40");

    // A selection on the new size, then undo back to the old size: the
    // selection goes, so a later result can never blend through a stale mask.
    r.lasso({{0, 0}, {20, 0}, {20, 20}});
    ASSERT_TRUE(c.selection_mask());
    const double zoom = c.view().zoom;
    c.undo();
    EXPECT_EQ(c.picture().size(), cv::Size(200, 150));
    EXPECT_FALSE(c.selection_mask());
    EXPECT_EQ(c.view().zoom, zoom);
    c.apply_pil(Image(200, 150, Mode::RGBA, Color(5, 5, 5, 5)));
    // The last pixel was outside the first lasso; it gets the new value with its alpha of 5, as no
    // selection is left to hold it back.
    EXPECT_EQ(c.picture().pixel(199, 149), Color(5, 5, 5, 5));
    c.undo();
    c.undo();
    EXPECT_TRUE(raster::pixels_equal(c.picture(), base));
}

TEST(StudioCanvasDisplay, BeforeAfterAndPreviewSources) {
    Rig r;
    StudioCanvas& c = r.canvas;
    c.show_temp(Image(20, 15, Mode::RGBA, Color(0, 255, 0)));
    ASSERT_TRUE(c.preview_pixmap());
    EXPECT_EQ(c.preview_pixmap()->size(), QSize(20, 15));
    c.set_show_orig(true);
    EXPECT_TRUE(c.showing_before());
    c.grab();  // paints with the before picture over the preview
    c.set_show_orig(false);
    // Looking at the before picture covers the preview but does not discard it.
    EXPECT_TRUE(c.preview_pixmap());
    r.press(50, 50);  // a stroke redraws the picture and drops the preview
    r.release(50, 50);
    EXPECT_FALSE(c.preview_pixmap());
    c.show_temp(Image(20, 15, Mode::RGBA));
    c.clear_temp();
    EXPECT_FALSE(c.preview_pixmap());
}

namespace {

// Fails from its n-th dab on, as a picture too large for the memory left would.
class FailingEngine : public RecordingDabEngine {
public:
    explicit FailingEngine(size_t n) : _n(n) {}
    void paint(Image& img, double x, double y, double r, Color c, double s) override {
        // calls still lacks this dab, hence the + 1: with n = 4 three dabs pass and the fourth
        // throws before it is recorded. From then on the count stays at 3 and later dabs throw
        // too.
        if (calls.size() + 1 >= _n) throw std::bad_alloc();
        RecordingDabEngine::paint(img, x, y, r, c, s);
        // The recorder paints nothing, so the real engine has to, or there would be no partial
        // stroke for undo to remove.
        features::studio::real_engine().paint(img, x, y, r, c, s);
    }

private:
    size_t _n;
};

}  // namespace

TEST(StudioCanvasFailure, AFailedDabEndsTheStrokeWithAMessageAndStaysUndoable) {
    FailingEngine engine(4);
    Rig r(picture(), &engine);
    const Image base = r.canvas.picture().clone();
    r.canvas.tool = Tool::Paint;
    r.press(20, 20);
    // The press lays one dab and the move two more before the failure. The canvas has to catch it
    // in its handler, since Qt does not carry exceptions through event delivery.
    r.move(120, 20);  // the 4th dab fails
    EXPECT_EQ(r.status.back(), "메모리가 부족해 이 작업을 할 수 없습니다.");
    EXPECT_EQ(engine.calls.size(), 3u);
    r.move(150, 20);
    r.release(150, 20);
    EXPECT_EQ(engine.calls.size(), 3u);
    ASSERT_EQ(r.canvas.history_depth(), 1);
    r.canvas.undo();
    EXPECT_TRUE(raster::pixels_equal(r.canvas.picture(), base));
}

TEST(StudioObjectsOnCanvas, PickDragMergeAndUndo) {
    Rig rig(picture(200, 150));
    int told = 0;
    rig.canvas.on_objects = [&] { ++told; };
    rig.canvas.insert_object(Image(40, 20, Mode::RGBA, Color(0, 0, 255, 255)));
    EXPECT_EQ(told, 1);
    rig.canvas.tool = Tool::Object;
    rig.press(5, 5);  // nothing there
    EXPECT_EQ(rig.canvas.active(), nullptr);
    EXPECT_EQ(told, 2);
    // The object was placed in the middle of the 200 by 150 picture, so (100, 75) is its centre,
    // and dragging from there puts the centre where the pointer ends.
    rig.press(100, 75);
    ASSERT_NE(rig.canvas.active(), nullptr);
    rig.move(30, 40);
    rig.release(30, 40);
    EXPECT_DOUBLE_EQ(rig.canvas.active()->cx, 30);
    EXPECT_DOUBLE_EQ(rig.canvas.active()->cy, 40);
    EXPECT_EQ(rig.canvas.history_depth(), 0);

    // result leaves floating objects out, so this is the bare picture that undoing the merge has
    // to return.
    const Image before = rig.canvas.result();
    rig.canvas.insert_object(Image(10, 10, Mode::RGBA, Color(255, 0, 0, 255)));
    rig.canvas.flatten_objects();
    EXPECT_TRUE(rig.canvas.object_count() == 0);
    EXPECT_EQ(rig.canvas.history_depth(), 1);
    EXPECT_EQ(rig.canvas.result().pixel(30, 40), Color(0, 0, 255, 255));
    rig.canvas.undo();
    EXPECT_TRUE(testutil::images_near(rig.canvas.result(), before, 0, "undo_merge"));
    EXPECT_TRUE(rig.canvas.object_count() == 0);
    rig.canvas.flatten_objects();  // nothing to merge: nothing recorded
    EXPECT_EQ(rig.canvas.history_depth(), 0);
}

TEST(StudioObjectsOnCanvas, WhatThePainterShowsMatchesTheMerge) {
    Rig rig(Image(200, 150, Mode::RGBA, Color(255, 255, 255, 255)));
    Image logo = testutil::make_image(60, 40, Mode::RGBA,
                                      [](int x, int y) { return Color(uint8_t(x * 4), uint8_t(y * 6), 120, 255); });
    rig.canvas.insert_object(logo);
    rig.canvas.set_active_prop("scale", 1.0);
    rig.canvas.set_active_prop("opacity", 0.5);
    rig.canvas.set_active_prop("angle", 30);
    rig.canvas.tool = Tool::Object;
    rig.press(5, 5);  // nothing picked: no dashed frame
    rig.release(5, 5);
    ASSERT_EQ(rig.canvas.active(), nullptr);
    const Image shown = toolkit::imaging::qimage_to_pil(rig.canvas.grab(QRect(0, 0, 200, 150)).toImage());
    const Image merged = rig.canvas.flattened();
    // Inside the turned picture, away from its edges, the two agree to rounding.
    int worst = 0;
    // The outermost pixel centres of this square are 14.5 from the middle (100, 75) along each
    // axis. Turned by 30 degrees that is 14.5 * (0.866 + 0.5) = 19.8 at most, just within the
    // logo's half height of 20.
    for (int y = 60; y < 90; ++y)
        for (int x = 85; x < 115; ++x) {
            const Color a = shown.pixel(x, y), b = merged.pixel(x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    EXPECT_LE(worst, 6);
}
