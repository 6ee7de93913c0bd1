#include "widgets/qt_helpers.h"

#include "core/errors.h"
#include "core/paths.h"
#include "save/savedir.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <vector>

using namespace widgets::qt_helpers;

namespace {

// Catches the file-manager requests instead of opening a file manager.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<QString> folders;
public slots:
    void open(const QUrl& url) { folders.push_back(url.toLocalFile()); }
};

// Answers the next modal message box by clicking the button with `label`,
// after recording what it showed.
struct BoxAnswer {
    QString title, text, clicked;
    QStringList buttons;
    QList<QMessageBox::ButtonRole> roles;
    void click_next(const QString& label) {
        QTimer::singleShot(0, [this, label]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons()) {
                buttons << b->text();
                roles << box->buttonRole(b);
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == label) {
                    clicked = label;
                    b->click();
                }
        });
    }
};

}  // namespace

TEST(QtHelpers, FolderOfAPath) {
    testutil::TempHome tmp;
    const QString dir = QString::fromStdString(tmp.path().string());
    QFile(dir + "/a.png").open(QIODevice::WriteOnly);
    struct Case {
        QString path, folder;
    };
    const Case cases[] = {
        {"", ""},
        {dir, dir},                              // a folder opens itself
        {dir + "/a.png", dir},                   // a file opens its folder
        {"/no/such/dir/f.jpg", "/no/such/dir"},  // whether or not it exists
        {"name.png", ""},                        // no folder part: nothing opens
        {"/f.png", "/"},
        {"rel/sub//f.png", "rel/sub"},
    };
    for (const Case& c : cases) EXPECT_EQ(folder_of(c.path), c.folder) << c.path.toStdString();

    UrlRecorder urls;
    open_folder("");
    open_folder("name.png");
    open_folder(dir + "/a.png");
    ASSERT_EQ(urls.folders.size(), 1u);
    EXPECT_EQ(urls.folders[0], dir);
}

// The field follows the root while it shows the root's folder; a folder the
// user typed, or one under another root, stays.
TEST(QtHelpers, FollowSaveRootKeepsTheUsersChoice) {
    testutil::TempHome tmp;
    const auto folder = [] { return core::paths::to_qstring(save::savedir::folder("paste", false)); };
    QLineEdit follows, chosen, cleared;
    for (QLineEdit* e : {&follows, &chosen, &cleared}) widgets::qt_helpers::follow_save_root(e, folder);
    EXPECT_EQ(follows.text(), folder());
    chosen.setText(QString::fromStdString(tmp.file("내 폴더").string()));
    cleared.clear();
    save::savedir::set_root(tmp.file("첫째").string());
    save::savedir::set_root(tmp.file("둘째").string());
    EXPECT_EQ(follows.text().toStdString(), (tmp.file("둘째") / "사진" / "붙여넣기").string());
    EXPECT_EQ(cleared.text(), follows.text());
    EXPECT_EQ(chosen.text().toStdString(), tmp.file("내 폴더").string());
}

// The notice, then its announcement once it has closed (the widget kit shows
// no advertisement itself: the shell subscribes the card to the announcement).
TEST(QtHelpers, SavedDialog) {
    UrlRecorder urls;
    BoxAnswer ok;
    ok.click_next("확인");
    QSignalSpy closed(&saved_notices(), &SavedNotices::closed);
    bool box_was_gone = false;
    QObject::connect(&saved_notices(), &SavedNotices::closed, [&] { box_was_gone = !QApplication::activeModalWidget(); });
    saved_dialog(nullptr, "/some/folder/result.png");
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(box_was_gone);
    EXPECT_EQ(ok.title, "완료");
    EXPECT_EQ(ok.text, "저장 완료");
    EXPECT_EQ(ok.clicked, "확인");
    EXPECT_EQ(ok.buttons.size(), 2);
    for (int i = 0; i < ok.buttons.size(); ++i)
        EXPECT_EQ(ok.roles[i], ok.buttons[i] == "확인" ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
    EXPECT_TRUE(urls.folders.empty());  // "확인" opens nothing

    BoxAnswer open;
    open.click_next("결과 폴더 열기");
    saved_dialog(nullptr, "/some/folder/result.png", "저장했습니다: result.png");
    EXPECT_EQ(open.text, "저장했습니다: result.png");
    EXPECT_EQ(closed.count(), 2);
    ASSERT_EQ(urls.folders.size(), 1u);
    EXPECT_EQ(urls.folders[0], "/some/folder");
}

// A failure ends the action with a warning: the page's headline, then the
// Korean sentence for the failure's kind, never the library's English message.
// A success shows nothing.
TEST(QtHelpers, RunActionReportsItsFailureInKorean) {
    using core::errors::Kind;
    const struct {
        std::function<void()> action;
        Kind kind;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, Kind::Memory},
        {[] {
             throw std::filesystem::filesystem_error("cannot write",
                                                     std::make_error_code(std::errc::no_space_on_device));
         },
         Kind::IO},
        {[] { throw raster::Error("cannot identify image file"); }, Kind::Input},
        {[] { throw raster::Error("no route", Kind::Network); }, Kind::Network},
        {[] { throw 42; }, Kind::Internal},
    };
    for (const auto& c : cases) {
        BoxAnswer box;
        box.click_next("OK");
        EXPECT_FALSE(run_action(nullptr, "저장", "저장 중 문제가 발생했습니다.", c.action));
        EXPECT_EQ(box.title, "저장");
        EXPECT_EQ(box.text, QStringLiteral("저장 중 문제가 발생했습니다.\n") + core::errors::user_text(c.kind));
    }

    int ran = 0;
    EXPECT_TRUE(run_action(nullptr, "저장", "x", [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
}

TEST(QtHelpers, RoundedPixmapIsACentreCrop) {
    // 150 x 100, scaled to 75 x 50 and drawn at x = -13: the outer bands are cut
    // off and the centre line lands at x = 24.5.
    QImage src(150, 100, QImage::Format_ARGB32);
    src.fill(Qt::green);
    QPainter p(&src);
    p.fillRect(0, 0, 20, 100, Qt::blue);
    p.fillRect(130, 0, 20, 100, Qt::blue);
    p.fillRect(74, 0, 2, 100, Qt::red);
    p.end();

    const QImage out = rounded_pixmap(QPixmap::fromImage(src), 50).toImage();
    ASSERT_EQ(out.size(), QSize(50, 50));
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);  // rounded corners, radius 10
    EXPECT_EQ(qAlpha(out.pixel(49, 49)), 0);
    EXPECT_EQ(qAlpha(out.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(out.pixel(25, 0)), 255);  // straight edges are filled to the border
    EXPECT_EQ(qAlpha(out.pixel(0, 25)), 255);
    for (int x : {0, 1, 48, 49}) {
        const QColor c = out.pixelColor(x, 25);
        EXPECT_GT(c.green(), 200) << x;
        EXPECT_LT(c.blue(), 40) << x;
    }
    EXPECT_GT(out.pixelColor(24, 25).red(), 60);
    EXPECT_LT(out.pixelColor(20, 25).red(), 20);
    EXPECT_LT(out.pixelColor(29, 25).red(), 20);

    const QImage square = rounded_pixmap(QPixmap::fromImage(src), 50, 0).toImage();
    EXPECT_EQ(qAlpha(square.pixel(0, 0)), 255);
    EXPECT_TRUE(rounded_pixmap(QPixmap(), 50).isNull());
}

TEST(QtHelpers, RotateButtons) {
    std::vector<bool> turns;
    for (const char* what : {"", "사진"}) {
        const QString noun = *what ? QString(what) : QString("선택한 사진");
        const QList<QPushButton*> buttons = *what ? rotate_buttons([&](bool cw) { turns.push_back(cw); }, what)
                                                  : rotate_buttons([&](bool cw) { turns.push_back(cw); });
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(buttons[0]->text(), "↺");
        EXPECT_EQ(buttons[1]->text(), "↻");
        EXPECT_EQ(buttons[0]->toolTip(), noun + "을 왼쪽으로 90도 돌립니다");
        EXPECT_EQ(buttons[1]->toolTip(), noun + "을 오른쪽으로 90도 돌립니다");
        for (QPushButton* b : buttons) {
            EXPECT_EQ(b->objectName(), "Secondary");
            EXPECT_EQ(b->minimumWidth(), 40);
            EXPECT_EQ(b->maximumWidth(), 40);
            EXPECT_EQ(b->parent(), nullptr);
        }
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        qDeleteAll(buttons);
    }
    EXPECT_EQ(turns, (std::vector<bool>{false, true, false, true}));
}

namespace {

// A worker that runs until the test lets it go.
class HeldWorker : public core::jobs::Job {
public:
    QSemaphore go;

protected:
    void work(const core::jobs::StopToken&) override { go.acquire(); }
};

}  // namespace

TEST(QtHelpers, KeepAliveHoldsARunningWorker) {
    const std::size_t before = alive_count();
    auto worker = std::make_shared<HeldWorker>();
    std::weak_ptr<HeldWorker> watch = worker;
    EXPECT_EQ(keep_alive(worker), worker);
    keep_alive(worker);  // twice is kept once
    EXPECT_EQ(alive_count(), before + 1);

    worker->start();
    HeldWorker* raw = worker.get();
    worker.reset();  // the page that started it goes away
    ASSERT_FALSE(watch.expired());
    EXPECT_TRUE(raw->isRunning());

    raw->go.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.expired(); }, 5000));
    EXPECT_EQ(alive_count(), before);
}

TEST(QtHelpers, KeepAliveLeavesTheOwnerItsReference) {
    auto worker = std::make_shared<HeldWorker>();
    keep_alive(worker);
    worker->start();
    worker->go.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return worker.use_count() == 1; }, 5000));
    EXPECT_FALSE(worker->isRunning());

    // Never started: held for the life of the process.
    auto idle = std::make_shared<HeldWorker>();
    std::weak_ptr<HeldWorker> watch = idle;
    keep_alive(idle);
    idle.reset();
    // Only its finish lets it go: releases already queued do not.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(watch.expired());
}

// A second start of the program brings its window back: a minimised one
// comes back un-minimised with its maximised state, a hidden one is shown.
TEST(QtHelpers, BringToFrontUndoesMinimisingAndKeepsMaximised) {
    struct Case {
        const char* what;
        Qt::WindowStates before;
        bool shown;
        Qt::WindowStates kept;
    };
    const Case cases[] = {
        {"minimised", Qt::WindowMinimized, true, Qt::WindowNoState},
        {"minimised from maximised", Qt::WindowMinimized | Qt::WindowMaximized, true, Qt::WindowMaximized},
        {"hidden", Qt::WindowNoState, false, Qt::WindowNoState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget win;
        win.resize(300, 200);
        if (c.shown) {
            win.show();
            win.setWindowState(c.before);
            ASSERT_TRUE(win.isMinimized());
        }
        widgets::qt_helpers::bring_to_front(&win);
        EXPECT_TRUE(win.isVisible());
        EXPECT_FALSE(win.isMinimized());
        EXPECT_FALSE(win.windowState() & Qt::WindowMinimized);
        EXPECT_EQ(win.windowState() & Qt::WindowMaximized, c.kept & Qt::WindowMaximized);
    }
}

#include "qt_helpers_test.moc"
