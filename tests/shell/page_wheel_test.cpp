// The wheel over a value box in a page's inner options area, in the smallest
// window: unfocused, the box keeps its value and the wheel scrolls the inner
// area to its end and then the page; focused, the box takes the wheel.
#include "shell/main_window.h"

#include "core/config.h"
#include "features/collage/ui/collage_page.h"
#include "features/idphoto/ui/idphoto_page.h"
#include "support/layout_check.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

#include <functional>

namespace {

// One notch of the wheel over the middle of `w`, down (towards the user) or up.
void wheel(QWidget* w, bool down) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), {}, {0, down ? -120 : 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

// The page of the window's stack that is a `Page`.
template <class Page>
Page* page_of(const shell::main_window::MainWindow& w) {
    for (int i = 0; i < w.stack()->count(); ++i)
        if (auto* page = dynamic_cast<Page*>(w.stack()->widget(i))) return page;
    return nullptr;
}

// The vertical scroll bar of the nearest scroll area that holds `w`.
QScrollBar* inner_scroll(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) return area->verticalScrollBar();
    return nullptr;
}

struct Case {
    const char* name;
    std::function<QWidget*(const shell::main_window::MainWindow&)> page;
    const char* box;  // the value box's object name
};

}  // namespace

TEST(PageWheel, AnUnfocusedBoxInAnInnerAreaScrollsThePageAFocusedOneTakesTheWheel) {
    testutil::TempHome home;
    testutil::ProgramLook look;
    core::config::set_value("welcome_dismissed", true);
    shell::main_window::MainWindow w;
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::setActiveWindow(&w);
    const Case cases[] = {
        {"collage 간격", [](const auto& win) { return page_of<features::collage::CollagePage>(win); }, "gap"},
        {"ID photo face length", [](const auto& win) { return page_of<features::idphoto::IdPhotoPage>(win); },
         "face_cm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* page = c.page(w);
        ASSERT_TRUE(page);
        w.stack()->setCurrentWidget(page);
        QApplication::processEvents();
        ASSERT_EQ(w.size(), QSize(1000, 700));
        auto* box = page->findChild<QAbstractSpinBox*>(QString::fromUtf8(c.box));
        ASSERT_TRUE(box);
        ASSERT_TRUE(box->isVisible());
        const auto value = [box] { return box->text(); };
        auto* area = page->findChild<QScrollArea*>(QStringLiteral("PageScroll"));
        ASSERT_TRUE(area);
        QScrollBar* scroll = area->verticalScrollBar();
        ASSERT_GT(scroll->maximum(), 0) << "the page scrolls in this window";
        scroll->setValue(0);
        page->setFocus();
        ASSERT_FALSE(box->hasFocus());

        // The inner area scrolls first, as far as it goes; then the page does.
        QScrollBar* inner = inner_scroll(box);
        ASSERT_TRUE(inner);
        ASSERT_NE(inner, scroll);
        inner->setValue(0);
        const QString before = value();
        for (int i = 0; i < 12 && scroll->value() == 0; ++i) wheel(box, true);
        EXPECT_EQ(value(), before) << "the value stays";
        EXPECT_EQ(inner->value(), inner->maximum());
        EXPECT_GT(scroll->value(), 0) << "the page scrolled";
        EXPECT_FALSE(box->hasFocus());

        box->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(box->hasFocus());
        const int at = scroll->value(), inner_at = inner->value();
        wheel(box, false);
        EXPECT_NE(value(), before) << "a focused box takes the wheel";
        EXPECT_EQ(scroll->value(), at) << "and the page stays";
        EXPECT_EQ(inner->value(), inner_at);
    }
}
