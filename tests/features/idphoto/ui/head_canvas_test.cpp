/*
 * Drives a real HeadCanvas with synthetic mouse events and checks the signals it emits, the head
 * it edits, its cursor and the pixels it paints. The shared fixture maps source to view pixels one
 * to one with an offset of 10, so a line at source y 80 is painted and grabbed at view y 90. A
 * gesture runs press, moves, release, and each step depends on the drag state the one before it
 * left in the canvas.
 */
#include "features/idphoto/ui/head_canvas.h"

#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <string>
#include <vector>

using features::idphoto::HeadCanvas;
using features::idphoto::specs::CropPlan;
using features::idphoto::specs::Head;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// Follows Qt's convention for mouse events: a move names no button of its own and only lists the
// held one, and a release lists none as held. sendEvent delivers synchronously, so the results can
// be checked on the next line.
void mouse(QWidget& w, QEvent::Type type, QPointF p, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, p, w.mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// The canvas at 420 x 520 with a 400 x 500 grey picture: R = (10, 10, 400, 500), k = 1.
struct Fixture {
    HeadCanvas canvas;
    std::vector<std::string> events;
    explicit Fixture(std::optional<Head> head = Head{80, 300, 200}) {
        canvas.resize(420, 520);
        // The source is set before the signals are connected, so events holds only what the
        // gestures themselves emit.
        canvas.set_source(Image(400, 500, Mode::RGB, Color(128, 128, 128)), head);
        QObject::connect(&canvas, &HeadCanvas::changed, [this] { events.push_back("changed"); });
        QObject::connect(&canvas, &HeadCanvas::panned, [this](double dx, double dy) {
            // int() cuts towards zero, which loses nothing here because whole view pixels are
            // whole source pixels at k = 1.
            events.push_back("panned " + std::to_string(int(dx)) + " " + std::to_string(int(dy)));
        });
    }
    QImage paint() { return canvas.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

CropPlan plan_box(std::array<double, 4> box, bool ok) {
    CropPlan p;
    p.box = box;
    p.ok = ok;
    return p;
}

}  // namespace

TEST(HeadCanvas, EmptyCanvasShowsTheHintAndStartsNoGesture) {
    HeadCanvas canvas;
    canvas.resize(420, 520);
    EXPECT_EQ(canvas.minimumSize(), QSize(360, 380));
    EXPECT_FALSE(canvas.head());
    EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
    int emitted = 0;
    QObject::connect(&canvas, &HeadCanvas::changed, [&] { ++emitted; });
    mouse(canvas, QEvent::MouseButtonPress, {200, 200});
    mouse(canvas, QEvent::MouseMove, {220, 220});
    EXPECT_EQ(emitted, 0);
    EXPECT_FALSE(canvas.drag().active());
    EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
    const QImage img = canvas.grab().toImage();
    EXPECT_EQ(img.pixelColor(3, 3), QColor("#F2F5FA"));
    // The muted hint is drawn in the centre, not at the edges.
    bool text = false;
    // Scans one row 8 pixels above the middle, y 252 of 520; a single pixel off the background
    // colour is enough.
    for (int x = 0; x < img.width(); ++x) text |= img.pixelColor(x, img.height() / 2 - 8) != QColor("#F2F5FA");
    EXPECT_TRUE(text);
}

TEST(HeadCanvas, PictureDragEmitsPannedBeforeChanged) {
    Fixture f;
    // y 200 is 110 pixels from both the crown line (90) and the chin line (310), so the press
    // takes the picture and not a line.
    mouse(f.canvas, QEvent::MouseButtonPress, {200, 200});
    EXPECT_EQ(f.canvas.cursor().shape(), Qt::ClosedHandCursor);
    mouse(f.canvas, QEvent::MouseMove, {210, 195});
    mouse(f.canvas, QEvent::MouseMove, {230, 195});
    // Each step is measured from the previous event, not from the press: 230 - 210 gives 20, not
    // 30.
    EXPECT_EQ(f.events, (std::vector<std::string>{"panned 10 -5", "changed", "panned 20 0", "changed"}));
    mouse(f.canvas, QEvent::MouseButtonRelease, {230, 195});
    EXPECT_EQ(f.canvas.cursor().shape(), Qt::OpenHandCursor);
    // After the release a move only sets the hover cursor.
    mouse(f.canvas, QEvent::MouseMove, {240, 95});
    EXPECT_EQ(f.events.size(), 4u);
    EXPECT_EQ(f.canvas.cursor().shape(), Qt::SizeVerCursor);  // near the crown line at view y 90
}

TEST(HeadCanvas, LineDragEditsTheHeldHeadAndNeverPans) {
    Fixture f;
    Head* held = f.canvas.head();
    ASSERT_TRUE(held);
    // Any button starts a gesture.
    mouse(f.canvas, QEvent::MouseButtonPress, {300, 99}, Qt::RightButton);
    // The press at y 99 is 9 pixels from the crown line at 90, the largest distance that still
    // grabs it.
    EXPECT_EQ(f.canvas.drag().kind(), "crown");
    EXPECT_EQ(f.canvas.cursor().shape(), Qt::SizeVerCursor);
    mouse(f.canvas, QEvent::MouseMove, {5, 60});
    // y 400 lies below the chin line at 310, so the crown stops 8 source pixels short of the chin
    // at 300. x 5 is left of the picture, and the drag goes on regardless.
    mouse(f.canvas, QEvent::MouseMove, {5, 400});
    EXPECT_EQ(f.events, (std::vector<std::string>{"changed", "changed"}));
    EXPECT_EQ(f.canvas.head(), held);  // the same record, corrected in place
    EXPECT_EQ(held->crown_y, 300 - 8);
    EXPECT_FALSE(held->automatic);
    mouse(f.canvas, QEvent::MouseButtonRelease, {5, 400}, Qt::RightButton);
    // The crown now sits at view y 302, 10 pixels from this press and out of reach; the chin at
    // 310 is 2 away.
    mouse(f.canvas, QEvent::MouseButtonPress, {5, 312}, Qt::MiddleButton);
    EXPECT_EQ(f.canvas.drag().kind(), "chin");
}

TEST(HeadCanvas, WithoutAHeadThePictureDragEmitsNothing) {
    Fixture f(std::nullopt);
    f.canvas.set_plan(plan_box({100, 50, 300, 350}, true));
    mouse(f.canvas, QEvent::MouseButtonPress, {200, 90});
    EXPECT_EQ(f.canvas.drag().kind(), "move");
    mouse(f.canvas, QEvent::MouseMove, {220, 90});
    EXPECT_TRUE(f.events.empty());
    const QImage img = f.paint();
    EXPECT_EQ(img.pixelColor(110, 200), QColor("#0D9488"));  // border, no lines
    // With the fixture's usual head the crown line would cross this point.
    EXPECT_NE(img.pixelColor(200, 90), QColor("#F59E0B"));
}

TEST(HeadCanvas, PaintsShadeBorderLinesAndLabels) {
    Fixture f;
    f.canvas.set_plan(plan_box({100, 50, 300, 350}, true));
    // At k = 1 the crop box becomes view x 110 to 310 and y 60 to 360, which places the sample
    // points below.
    QImage img = f.paint();
    const QColor grey(128, 128, 128);
    EXPECT_EQ(img.pixelColor(200, 200), grey);               // inside the crop: untouched
    EXPECT_LT(img.pixelColor(50, 200).red(), grey.red());    // left band shaded
    EXPECT_LT(img.pixelColor(200, 450).red(), grey.red());   // bottom band shaded
    EXPECT_EQ(img.pixelColor(415, 200), QColor("#F2F5FA"));  // outside R: not shaded
    EXPECT_EQ(img.pixelColor(110, 200), QColor("#0D9488"));  // border of an ok plan
    EXPECT_EQ(img.pixelColor(16, 80), QColor("#F59E0B"));    // crown label box (14, 73, 46, 15)
    bool dashed_gap = false, dashed_ink = false;             // the crown line at view y 90
    // Starts at x 60, where the crown label ends (14 + 46), so the label's fill cannot count as a
    // dash.
    for (int x = 60; x < 400; ++x) {
        const QColor c = img.pixelColor(x, 90);
        dashed_ink |= c == QColor("#F59E0B");
        dashed_gap |= c != QColor("#F59E0B");
    }
    EXPECT_TRUE(dashed_ink && dashed_gap);
    EXPECT_EQ(img.pixelColor(16, 298), QColor("#2563EB"));  // chin label above view y 310

    f.canvas.set_plan(plan_box({100, 50, 300, 350}, false));
    img = f.paint();
    EXPECT_EQ(img.pixelColor(110, 200), QColor("#DC2626"));
    // A box past the picture's edges leaves some bands empty; the rest still paints.
    f.canvas.set_plan(plan_box({-50, -40, 450, 550}, true));
    // This box maps to view x -40 to 460 and y -30 to 560, so it encloses the whole picture
    // rectangle.
    img = f.paint();
    EXPECT_EQ(img.pixelColor(200, 200), grey);
}
