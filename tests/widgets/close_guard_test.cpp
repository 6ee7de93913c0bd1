// Closing a window while a job writes a user's file for it: the window stays,
// busy and locked, and closes once the file is whole; a failed write leaves
// it open with the failure shown.
#include "widgets/close_guard.h"

#include "core/jobs.h"
#include "core/paths.h"
#include "features/paste_save/ui/paste_save_page.h"
#include "raster/codec.h"
#include "save/ui/save_flow.h"
#include "support/drops.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/test_util.h"
#include "toolkit/imaging_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using raster::Image;

namespace {

// A gate the test opens; a worker waits at it.
class Gate {
public:
    void open() {
        std::lock_guard lock(_m);
        _open = true;
        _cv.notify_all();
    }
    void pass() {
        std::unique_lock lock(_m);
        _cv.wait(lock, [this] { return _open; });
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    bool _open = false;
};

// A window holding one page with a save button.
struct Window {
    QWidget window;
    QWidget* page = new QWidget;
    QPushButton* save = new QPushButton(QStringLiteral("저장"));
    Window() {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(page);
        (new QVBoxLayout(page))->addWidget(save);
        window.resize(500, 400);
        window.show();
    }
    QWidget* notice() const { return window.findChild<QWidget*>(QStringLiteral("closeWait")); }
};

bool settled() {
    return QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 60000);
}

}  // namespace

TEST(CloseGuard, AClosingWindowWaitsBusyForTheSaveAndClosesOnceTheFileIsWhole) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    Window w;
    const fs::path out = home.file("사진.png");
    const Image picture = testutil::noise_image(640, 480);
    Gate gate;
    bool done = false;
    ASSERT_TRUE(save::save_flow::run_save(
        w.page, w.save,
        [&](const core::jobs::StopToken&) {
            gate.pass();
            raster::save(picture, out, {.format = "PNG"}, raster::WriteMode::Replace);
        },
        [&] {
            done = true;
            save::save_flow::announce_saved(w.page, nullptr, QString::fromStdString(out.string()));
        }));

    EXPECT_FALSE(w.window.close()) << "the window stays while the file is written";
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_TRUE(widgets::close_guard::closing(w.page));
    ASSERT_TRUE(w.notice());
    EXPECT_TRUE(w.notice()->isVisible());
    EXPECT_EQ(w.notice()->geometry(), w.window.rect());
    EXPECT_TRUE(w.notice()->findChild<QLabel*>()->text() == QString::fromUtf8(widgets::close_guard::WAIT_TEXT));
    EXPECT_FALSE(w.page->isEnabled()) << "nothing new starts meanwhile";
    EXPECT_FALSE(w.window.close()) << "a second close waits too";
    EXPECT_FALSE(fs::exists(out));

    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.window.isVisible(); }, 60000));
    EXPECT_TRUE(done);
    EXPECT_TRUE(raster::pixels_equal(raster::decode_file(out), picture)) << "the file is whole";
    EXPECT_TRUE(answers.boxes.empty()) << "no notice holds up the close";
    EXPECT_FALSE(w.notice());
    EXPECT_TRUE(w.page->isEnabled());
    EXPECT_FALSE(widgets::close_guard::closing(w.page));
}

TEST(CloseGuard, AFailedSaveKeepsTheWindowOpenWithItsFailure) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    Window w;
    Gate gate;
    ASSERT_TRUE(save::save_flow::run_save(
        w.page, w.save,
        [&](const core::jobs::StopToken&) {
            gate.pass();
            throw std::runtime_error("disk full");
        },
        [] {}));
    EXPECT_FALSE(w.window.close());
    gate.open();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.notice(); }, 10000));
    EXPECT_TRUE(w.window.isVisible()) << "the picture in memory is not lost with the window";
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "저장");
    EXPECT_TRUE(w.page->isEnabled());
    EXPECT_TRUE(w.save->isEnabled());
    EXPECT_TRUE(w.window.close()) << "with nothing being written it closes at once";
}

// Another window's save keeps only that window (and the program's end) waiting.
TEST(CloseGuard, OnlyTheWindowThatOwnsTheSaveWaits) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    Window owner, other;
    Gate gate;
    ASSERT_TRUE(save::save_flow::run_save(
        owner.page, owner.save, [&](const core::jobs::StopToken&) { gate.pass(); }, [] {}));
    EXPECT_TRUE(other.window.close());
    EXPECT_FALSE(owner.window.close()) << "the last window: closing it would end the program";
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner.window.isVisible(); }, 60000));
}

// The paste page, closed while its PNG save of a large picture runs, writes
// every file whole before its window goes.
TEST(CloseGuard, ThePastePageClosedDuringAPngSaveWritesTheFile) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    features::paste_save::PasteSavePage page;
    page.resize(1000, 700);
    page.show();
    const fs::path out = home.file("저장");
    page.findChild<QLineEdit*>(QStringLiteral("folder"))->setText(QString::fromStdString(out.string()));
    const Image picture = testutil::noise_image(2400, 1800);
    QMimeData mime;
    mime.setImageData(toolkit::imaging::pil_to_qimage(picture));
    testutil::drop_mime(page, mime);
    auto* format = page.findChild<QComboBox*>(QStringLiteral("format"));
    format->setCurrentIndex(format->findText(QStringLiteral("PNG"), Qt::MatchStartsWith));
    ASSERT_NE(format->currentIndex(), -1);
    page.findChild<QSpinBox*>(QStringLiteral("height"))->setValue(1800);
    testutil::find_button(&page, QStringLiteral("변환 후 저장"))->click();
    ASSERT_TRUE(save::save_flow::save_running(&page));
    page.close();
    const bool waited = widgets::close_guard::closing(&page);
    EXPECT_EQ(page.isVisible(), waited);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isVisible(); }, 120000));
    ASSERT_TRUE(settled());
    const fs::path file = out / "블로그이미지1.png";
    ASSERT_TRUE(fs::exists(file));
    const Image written = raster::decode_file(file);
    EXPECT_EQ(written.width(), 2400);
    EXPECT_EQ(written.height(), 1800);
    EXPECT_EQ(testutil::file_names(out), std::set<std::string>{"블로그이미지1.png"}) << "no temporary file is left";
    if (waited) {
        EXPECT_TRUE(answers.boxes.empty());
    }
}

namespace {

// The child's role in the test below: the file its page saves once the end
// was asked for, or nothing to save.
constexpr char kEndChild[] = "PINDO_END_REQUEST_CHILD";

// Sees every close before the guard does (the application's filters run the
// last installed first) and lets the save's worker go on.
class CloseSeen : public QObject {
public:
    Gate gate;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) gate.open();
        return false;
    }
};

// As the program starts: the end request handled, a window up, and a save
// under way that is still writing when the signal's close reaches the window.
void run_until_ended(const std::string& out) {
    auto& app = static_cast<QApplication&>(*QCoreApplication::instance());
    widgets::close_guard::end_on_request(app);
    CloseSeen seen;
    app.installEventFilter(&seen);
    Window w;
    if (!out.empty()) {
        save::save_flow::run_save(
            w.page, w.save,
            [&](const core::jobs::StopToken&) {
                std::puts("saving");
                std::fflush(stdout);
                seen.gate.pass();
                raster::save(testutil::noise_image(1200, 900), out, {.format = "PNG"}, raster::WriteMode::Replace);
            },
            [] {
                // Told while the program still runs: it waited for the file.
                std::puts("saved");
                std::fflush(stdout);
            });
    } else {
        std::puts("saving");
        std::fflush(stdout);
    }
    QApplication::exec();
}

}  // namespace

// SIGTERM ends the program as closing its window does: a save under way is
// written whole, no temporary file stays, and the exit is a normal one.
TEST(CloseGuard, TheTerminateSignalEndsTheProgramAsClosingItsWindow) {
    if (const char* out = std::getenv(kEndChild)) {
        run_until_ended(out);
        return;
    }
    for (const bool saving : {true, false}) {
        SCOPED_TRACE(saving ? "a save runs" : "nothing is written");
        testutil::TempHome home;
        const fs::path out = home.file("사진.png");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kEndChild, saving ? core::paths::to_qstring(out) : QString());
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments(
            {QStringLiteral("--gtest_filter=CloseGuard.TheTerminateSignalEndsTheProgramAsClosingItsWindow")});
        child.start();
        ASSERT_TRUE(child.waitForStarted(20000));
        QByteArray said;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                child.waitForReadyRead(50);
                said += child.readAllStandardOutput();
                return said.contains("saving") || child.state() != QProcess::Running;
            },
            120000));
        ASSERT_TRUE(said.contains("saving")) << said.toStdString();
        child.terminate();  // SIGTERM
        ASSERT_TRUE(child.waitForFinished(120000));
        said += child.readAllStandardOutput();
        const QByteArray err = child.readAllStandardError();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains("ERROR: AddressSanitizer") || err.contains("runtime error:")) << err.toStdString();
        if (saving) {
            EXPECT_TRUE(said.contains("saved")) << said.toStdString();
            ASSERT_TRUE(fs::exists(out));
            EXPECT_TRUE(raster::pixels_equal(raster::decode_file(out), testutil::noise_image(1200, 900)));
            for (const std::string& name : testutil::file_names(home.path()))
                EXPECT_EQ(name.find(".pindo-"), std::string::npos) << name;
        }
    }
}
