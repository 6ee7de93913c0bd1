#include "features/collage/ui/collage_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace features::collage;

namespace {

void move_to(QWidget* w, QPoint p, Qt::MouseButtons held = Qt::LeftButton) {
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, held, {});
    QApplication::sendEvent(w, &e);
}

void wheel(QWidget* w, QPoint p, QPoint angle) {
    QWheelEvent e(p, w->mapToGlobal(p), {}, angle, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

QPixmap filled(int w, int h) {
    QPixmap p(w, h);
    p.fill(Qt::black);
    return p;
}

}  // namespace

// A worked case: 608 x 408 widget, 400 x 400 picture of a 1080 canvas.
TEST(CollagePreview, SignalsAndTheOutline) {
    CollagePreview p;
    p.resize(608, 408);
    QSignalSpy picked(&p, &CollagePreview::picked), panned(&p, &CollagePreview::panned),
        zoomed(&p, &CollagePreview::zoomed);
    // No picture: presses do nothing.
    QTest::mousePress(&p, Qt::LeftButton, {}, {300, 200});
    EXPECT_EQ(picked.count(), 0);
    QTest::mouseRelease(&p, Qt::LeftButton, {}, {300, 200});

    // The picture is shown whole in the 600 x 400 box inside the margins: 400 x 400 at (104, 4).
    p.setContentsMargins(4, 4, 4, 4);
    p.set_picture(filled(400, 400));
    ASSERT_EQ(p.shown_rect(), QRect(104, 4, 400, 400));
    p.set_scene({{0, 0, 540, 540, 0}, {540, 0, 540, 540, 1}}, {1080, 1080});
    QTest::mousePress(&p, Qt::LeftButton, {}, {50, 200});  // left margin
    QTest::mousePress(&p, Qt::RightButton, {}, {400, 50});
    EXPECT_EQ(picked.count(), 0);
    QTest::mouseRelease(&p, Qt::RightButton, {}, {400, 50});

    QTest::mousePress(&p, Qt::LeftButton, {}, {400, 50});
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked[0][0].toInt(), 1);
    EXPECT_EQ(p.selected(), 1);
    move_to(&p, {401, 50});
    ASSERT_EQ(panned.count(), 1);
    EXPECT_EQ(panned[0][0].toInt(), 1);
    EXPECT_DOUBLE_EQ(panned[0][1].toDouble(), 2.7);
    EXPECT_DOUBLE_EQ(panned[0][2].toDouble(), 0.0);
    QTest::mouseRelease(&p, Qt::LeftButton, {}, {401, 50});
    move_to(&p, {420, 60}, Qt::NoButton);
    EXPECT_EQ(panned.count(), 1) << "after a release, moves only hover";

    // The selected piece is framed: white under a dashed teal line.
    const QImage shot = p.grab().toImage();
    const QColor edge = shot.pixelColor(304 + 100, 4 + 1);
    EXPECT_GT(edge.red() + edge.green() + edge.blue(), 200) << "outline on a black picture";
    EXPECT_EQ(shot.pixelColor(250, 200), QColor(Qt::black)) << "photo 0 is not framed";

    wheel(&p, {204, 54}, {0, 120});
    ASSERT_EQ(picked.count(), 2);
    EXPECT_EQ(picked[1][0].toInt(), 0);
    ASSERT_EQ(zoomed.count(), 1);
    EXPECT_EQ(zoomed[0][1].toDouble(), 1.0);
    wheel(&p, {20, 20}, {0, -60});
    EXPECT_EQ(zoomed[1][0].toInt(), 0);
    EXPECT_EQ(zoomed[1][1].toDouble(), -0.5);
}

// The page renders again from inside the pan handler: a new picture and scene
// arrive before the preview's mouse handler returns, and the next step uses them.
TEST(CollagePreview, ASceneReplacedFromInsideTheDrag) {
    CollagePreview p;
    p.resize(200, 200);
    p.set_picture(filled(200, 200));
    p.set_scene({{0, 0, 200, 200, 0}}, {200, 200});
    std::vector<double> steps;
    QObject::connect(&p, &CollagePreview::panned, [&](int, double dx, double) {
        steps.push_back(dx);
        p.set_picture(filled(100, 100));  // enlarged to the box, as every picture is
        p.set_scene({{0, 0, 800, 800, 0}}, {800, 800});
    });
    QTest::mousePress(&p, Qt::LeftButton, {}, {100, 100});
    move_to(&p, {101, 100});
    move_to(&p, {102, 100});
    ASSERT_EQ(steps.size(), 2u);
    // Both pictures fill the same box, inside the style sheet's frame.
    const double shown = p.shown_rect().width();
    ASSERT_GT(shown, 190);
    EXPECT_DOUBLE_EQ(steps[0], 200 / shown);
    EXPECT_DOUBLE_EQ(steps[1], 800 / shown) << "the new canvas over the width the new picture is shown at";
    EXPECT_EQ(p.selected(), 0);

    p.set_scene({}, {0, 0});
    EXPECT_TRUE(p.cells().empty());
    EXPECT_EQ(p.selected(), 0) << "a new scene keeps the selection";
}
