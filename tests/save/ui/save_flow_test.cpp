#include "save/ui/save_flow.h"

#include "raster/image.h"
#include "support/modal_answers.h"

#include <gtest/gtest.h>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using save::save_flow::run_save;
using save::save_flow::save_running;

struct SavePage {
    QWidget page;
    QPushButton* button = new QPushButton(QStringLiteral("저장"));
    SavePage() {
        (new QVBoxLayout(&page))->addWidget(button);
        page.show();
    }
    QProgressBar* bar() const { return button->findChild<QProgressBar*>(QStringLiteral("saveProgress")); }
};

// The work waits for a timer of the GUI thread: it can only end when the event
// loop turns while the save runs. The button is held under a running bar until
// the result arrives, and a second save of the same page is refused meanwhile.
TEST(SaveFlow, TheWindowKeepsTurningWhileASaveRuns) {
    SavePage p;
    std::atomic<bool> released{false};
    QString result;
    ASSERT_TRUE(run_save<QString>(
        &p.page, p.button,
        [&](const core::jobs::StopToken&) {
            for (int i = 0; i < 3000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!released) throw raster::Error("the event loop never turned");
            return QStringLiteral("/saved.png");
        },
        [&](const QString& path) {
            EXPECT_TRUE(p.button->isEnabled()) << "the button is back before the notice";
            result = path;
        }));
    EXPECT_FALSE(p.button->isEnabled());
    ASSERT_NE(p.bar(), nullptr);
    EXPECT_EQ(p.bar()->format(), QStringLiteral("저장 중…"));
    EXPECT_EQ(p.page.cursor().shape(), Qt::BusyCursor);
    EXPECT_TRUE(save_running(&p.page));
    EXPECT_FALSE(run_save(&p.page, p.button, [](const core::jobs::StopToken&) {}, [] { ADD_FAILURE(); }));

    QTimer::singleShot(0, [&] { released = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !result.isEmpty(); }, 60000));
    EXPECT_EQ(result, QStringLiteral("/saved.png"));
    EXPECT_TRUE(p.button->isEnabled());
    EXPECT_EQ(p.bar(), nullptr);
    EXPECT_FALSE(save_running(&p.page));
    EXPECT_NE(p.page.cursor().shape(), Qt::BusyCursor);
}

// A failed write ends in the failure box of the page, with the button back
// and no result shown.
TEST(SaveFlow, AFailureIsReportedAndTheButtonComesBack) {
    SavePage p;
    testutil::ModalAnswers answers;
    bool done = false;
    run_save(
        &p.page, p.button, [](const core::jobs::StopToken&) { throw raster::Error("disk full", raster::ErrorKind::IO); },
        [&] { done = true; }, QStringLiteral("결과를 저장하지 못했습니다."), QStringLiteral("저장 실패"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.boxes.empty(); }, 60000));
    EXPECT_FALSE(done);
    EXPECT_EQ(answers.boxes[0].title, QStringLiteral("저장 실패"));
    EXPECT_TRUE(answers.boxes[0].text.startsWith(QStringLiteral("결과를 저장하지 못했습니다.\n")));
    EXPECT_TRUE(p.button->isEnabled());
    EXPECT_FALSE(save_running(&p.page));
}

// A page closed while its save runs is not called back; the file is still written.
TEST(SaveFlow, APageClosedDuringTheSaveIsLeftAlone) {
    auto* p = new SavePage;
    std::atomic<bool> wrote{false};
    run_save(
        &p->page, p->button,
        [&](const core::jobs::StopToken&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            wrote = true;
        },
        [] { ADD_FAILURE() << "the page is gone"; });
    delete p;
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrote && core::jobs::alive_count() == 0; }, 60000));
    QTest::qWait(0);
}

}  // namespace
