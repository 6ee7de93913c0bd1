// Every page of the window at the window's smallest size, at its default size
// and on a large screen: each control in reach without scrolling sideways,
// none cut, every button's text and every empty field's placeholder whole,
// every preview showing its whole picture scaled to fit, every list of
// thumbnails at least one thumbnail wide and high, and each thumbnail's check
// box, picture and label apart and whole.
#include "shell/main_window.h"

#include "core/config.h"
#include "core/jobs.h"
#include "features/editor/ui/image_editor_page.h"
#include "shell/welcome.h"
#include "widgets/page_scaffold.h"
#include "support/gui_util.h"
#include "support/layout_check.h"
#include "support/modal_answers.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

using core::page_table::FEATURES;
using shell::main_window::MainWindow;

TEST(PageLayout, EveryControlOfEveryPageIsInReachAtTheSmallestAndTheDefaultSize) {
    testutil::TempHome home;
    core::config::set_value(shell::welcome::DISMISS_KEY, true);  // no start guide over the pages
    testutil::ProgramLook look;
    testutil::ModalAnswers answers;
    MainWindow w;
    // The smallest size again after the larger ones: a preview must follow a
    // window that shrinks as well as one that grows.
    const QSize sizes[] = {w.minimumSize(), w.size(), QSize(1600, 1000), w.minimumSize()};
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Every page that takes a paste holds pictures, wide and tall, as a user's would.
    for (const QSize picture : {QSize(1600, 900), QSize(900, 1600)}) {
        QImage pasted(picture, QImage::Format_RGB32);
        pasted.fill(QColor(40, 120, 200));
        QGuiApplication::clipboard()->setImage(pasted);
        for (int i = 0; i < w.stack()->count(); ++i) {
            w.show_page(i);
            if (auto* page = dynamic_cast<widgets::page_scaffold::Page*>(w.stack()->widget(i))) page->paste_clipboard();
        }
        ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 60000));
    }
    for (const QSize size : sizes) {
        w.resize(size);
        for (int i = 0; i < w.stack()->count(); ++i) {
            w.show_page(i);
            // Layouts settle over a few passes of the event loop.
            for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
            ASSERT_EQ(w.size(), size);
            const QStringList faults =
                testutil::layout_faults(*w.stack()->widget(i)) + testutil::picture_faults(*w.stack()->widget(i));
            EXPECT_TRUE(faults.isEmpty()) << size.width() << "x" << size.height() << " page " << i << " "
                                          << FEATURES[size_t(i)].title << ":\n  " << faults.join("\n  ").toStdString();
        }
    }
}

// While a one-click preview waits, its [적용] and [취소] are in view, whatever
// the window's size and however far the editor's controls scroll.
TEST(PageLayout, TheEditorsPreviewBarIsInViewWhileAPreviewWaits) {
    testutil::TempHome home;
    core::config::set_value(shell::welcome::DISMISS_KEY, true);
    testutil::ProgramLook look;
    MainWindow w;
    const QSize sizes[] = {w.minimumSize(), w.size()};
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.show_page(3);
    auto* editor = dynamic_cast<features::editor::ImageEditorPage*>(w.stack()->widget(3));
    ASSERT_TRUE(editor);
    editor->findChild<features::editor::EditorCanvas*>("canvas")->load(
        raster::Image(640, 480, raster::Mode::RGB, raster::Color(90, 120, 150)));
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.width());
        w.resize(size);
        QCoreApplication::processEvents();
        testutil::find_button(editor, QStringLiteral("흑백"))->click();
        ASSERT_TRUE(editor->fx_pending());
        // The controls at their top, where the user clicked, and at their end.
        QScrollBar* scroll = editor->findChild<QScrollArea*>("controls")->verticalScrollBar();
        for (const bool end : {false, true}) {
            scroll->setValue(end ? scroll->maximum() : 0);
            for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
            for (const char* text : {"적용", "취소"}) {
                QPushButton* b = testutil::find_button(editor, QString::fromUtf8(text));
                ASSERT_TRUE(b) << text;
                EXPECT_TRUE(b->isVisible()) << text;
                EXPECT_EQ(b->visibleRegion().boundingRect(), b->rect()) << text << " is cut or out of view";
                const QRect in_window(b->mapTo(&w, QPoint(0, 0)), b->size());
                EXPECT_TRUE(w.rect().contains(in_window)) << text;
            }
        }
        testutil::find_button(editor, QStringLiteral("취소"))->click();
        EXPECT_FALSE(editor->fx_pending());
    }
}
