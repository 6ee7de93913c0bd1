// The wheel over a value widget that the user has not focused scrolls what
// holds it and leaves the value; once focused, the widget takes the wheel.
#include "widgets/wheel_guard.h"

#include "features/batch/ui/batch_page.h"
#include "support/layout_check.h"
#include "support/test_util.h"
#include "widgets/page_scaffold.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

namespace {

// One notch of the wheel over the middle of `w`: down (towards the user) or up.
void wheel(QWidget* w, bool down) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), {}, {0, down ? -120 : 120}, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

QScrollBar* page_scroll(QWidget* page) {
    auto* area = page->findChild<QScrollArea*>(QStringLiteral("PageScroll"));
    return area ? area->verticalScrollBar() : nullptr;
}

struct Control {
    const char* name;
    QWidget* widget;
    std::function<int()> value;
};

}  // namespace

TEST(WheelGuard, UnfocusedValueWidgetsPassTheWheelToTheScrollAreaFocusedOnesTakeIt) {
    QWidget page;
    QVBoxLayout* column = widgets::page_scaffold::page_column(&page);
    auto* spin = new QSpinBox;
    spin->setRange(0, 2000);
    spin->setValue(800);
    auto* combo = new QComboBox;
    combo->addItems({"JPG", "PNG", "WEBP"});
    combo->setCurrentIndex(1);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(70);
    column->addSpacing(600);
    for (QWidget* w : {static_cast<QWidget*>(spin), static_cast<QWidget*>(combo), static_cast<QWidget*>(slider)})
        column->addWidget(w);
    column->addSpacing(1200);
    page.resize(400, 500);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QApplication::setActiveWindow(&page);
    QScrollBar* scroll = page_scroll(&page);
    ASSERT_TRUE(scroll);
    ASSERT_GT(scroll->maximum(), 0);

    const Control controls[] = {{"spin box", spin, [&] { return spin->value(); }},
                                {"combo box", combo, [&] { return combo->currentIndex(); }},
                                {"slider", slider, [&] { return slider->value(); }}};
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        // The wheel does not focus them; a click or Tab still does.
        EXPECT_EQ(c.widget->focusPolicy(), Qt::StrongFocus);
        page.setFocus();
        scroll->setValue(0);
        const int value = c.value();
        wheel(c.widget, true);
        EXPECT_EQ(c.value(), value) << "the value stays";
        EXPECT_GT(scroll->value(), 0) << "the page scrolled";
        EXPECT_FALSE(c.widget->hasFocus());

        c.widget->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.widget->hasFocus());
        const int at = scroll->value();
        wheel(c.widget, false);
        EXPECT_NE(c.value(), value) << "a focused widget takes the wheel";
        EXPECT_EQ(scroll->value(), at) << "and the page stays";
    }
}

// The batch page at the smallest window: turning the wheel over its quality
// box scrolls the page and keeps the quality the next run uses.
TEST(WheelGuard, TheBatchPagesQualityStaysWhileThePageScrolls) {
    testutil::TempHome home;
    testutil::ProgramLook look;
    features::batch::BatchPage page;
    page.resize(772, 560);  // the page's room in a 1000×700 window
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* quality = page.findChild<QSpinBox*>(QStringLiteral("quality"));
    ASSERT_TRUE(quality);
    QScrollBar* scroll = page_scroll(&page);
    ASSERT_TRUE(scroll);
    ASSERT_GT(scroll->maximum(), 0) << "the page scrolls at this size";
    const int before = quality->value();
    scroll->setValue(0);
    wheel(quality, true);
    EXPECT_EQ(quality->value(), before);
    EXPECT_GT(scroll->value(), 0);
}

namespace {

// A canvas whose wheel would change a result: it counts what reaches it.
class CountingCanvas : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* e) override {
        ++wheels;
        e->accept();
    }
};

// One notch down over `at` in `w`, at `ms` on the device's clock.
void wheel_at(QWidget* w, QPoint at, quint64 ms) {
    QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    e.setTimestamp(ms);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// A gesture that began over the page keeps scrolling it when a wheel canvas
// slides under the pointer; after the wheel has rested the canvas takes it,
// and a gesture that begins over the canvas stays the canvas's.
TEST(WheelGuard, AScrollThatSlidesACanvasUnderThePointerStaysAScroll) {
    QWidget page;
    QVBoxLayout* column = widgets::page_scaffold::page_column(&page);
    auto* canvas = new CountingCanvas;
    canvas->setFixedHeight(300);
    widgets::wheel_guard::mark_wheel_canvas(canvas);
    column->addSpacing(400);
    column->addWidget(canvas);
    column->addSpacing(1200);
    page.resize(500, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QScrollBar* scroll = page_scroll(&page);
    ASSERT_TRUE(scroll);
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(0);

    // The gesture starts over the page itself (Qt hands a device's wheel on
    // from the widget under the pointer to the scroll area; an event sent by a
    // test is not handed on, so it goes to the scroll area's viewport).
    auto* area = page.findChild<QScrollArea*>(QStringLiteral("PageScroll"));
    const quint64 t0 = 100000;
    wheel_at(area->viewport(), {10, 10}, t0);
    const int after_first = scroll->value();
    EXPECT_GT(after_first, 0) << "the page scrolls";
    // The canvas is under the pointer now; the same gesture goes on.
    for (int i = 1; i <= 4; ++i) wheel_at(canvas, {20, 20}, t0 + 80 * i);
    EXPECT_EQ(canvas->wheels, 0) << "a scroll in progress is not taken over";
    EXPECT_GT(scroll->value(), after_first) << "it keeps scrolling the page";

    // Rested: a new gesture over the canvas is the canvas's, all of it.
    const int parked = scroll->value();
    const quint64 t1 = t0 + 320 + widgets::wheel_guard::GESTURE_REST_MS + 100;
    for (int i = 0; i < 3; ++i) wheel_at(canvas, {20, 20}, t1 + 80 * i);
    EXPECT_EQ(canvas->wheels, 3);
    EXPECT_EQ(scroll->value(), parked);
}
