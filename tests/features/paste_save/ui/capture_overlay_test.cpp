#include "features/paste_save/ui/capture_overlay.h"

#include "features/paste_save/capture.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace features::paste_save::capture;
using raster::Color;

namespace {

// A frameless window over the whole screen whose pixel (x, y) is (x, y, 99):
// what the screen shows once the overlay is gone.
class Backdrop : public QWidget {
public:
    Backdrop() {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QImage img(size(), QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, 99));
        QPainter(this).drawImage(0, 0, img);
    }
};

// Counts the callback's calls and keeps what it was given.
struct Result {
    int calls = 0;
    std::optional<raster::Image> picture;
    QString problem;
    bool overlay_was_visible = false;
};

OverlayHandle start(Result& r) {
    auto overlay = std::make_shared<RegionOverlay*>(nullptr);
    OverlayHandle h = capture_region([&r, overlay](Captured captured) {
        ++r.calls;
        r.picture = std::move(captured.image);
        r.problem = captured.problem;
        r.overlay_was_visible = (*overlay)->isVisible();
    });
    *overlay = h.get();
    // The overlay shows once the screen's picture is there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return h->isVisible() || r.calls > 0; }, 20000));
    // Without a caller's instruction the overlay shows no text.
    EXPECT_EQ(h->findChild<QLabel*>(), nullptr);
    return h;
}

// The whole screen, waited for.
Captured full_capture() {
    QObject context;
    bool answered = false;
    Captured got;
    capture_full(&context, [&](Captured captured) {
        answered = true;
        got = std::move(captured);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    return got;
}

std::optional<raster::Image> full_screen() { return full_capture().image; }

void move(QWidget* w, QPoint p) {
    QMouseEvent ev(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void drag(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    move(w, (from + to) / 2);
    move(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

}  // namespace

// Both corners count: a drag's rectangle is one pixel wider and taller than
// the distance dragged, in either direction; a click is one pixel.
TEST(Capture, SelectionRule) {
    EXPECT_EQ(selection_rect({100, 100}, {104, 104}), QRect(100, 100, 5, 5));
    EXPECT_EQ(selection_rect({104, 104}, {100, 100}), QRect(100, 100, 5, 5));
    EXPECT_EQ(selection_rect({100, 100}, {103, 300}), QRect(100, 100, 4, 201));
    EXPECT_EQ(selection_rect({10, 20}, {59, 69}), QRect(10, 20, 50, 50));
    EXPECT_EQ(selection_rect({59, 20}, {10, 69}), QRect(10, 20, 50, 50));
    EXPECT_EQ(selection_rect({7, 7}, {7, 7}), QRect(7, 7, 1, 1));
    EXPECT_TRUE(selection_is_large_enough(selection_rect({100, 100}, {104, 104})));
    EXPECT_FALSE(selection_is_large_enough(selection_rect({100, 100}, {103, 300})));
    EXPECT_FALSE(selection_is_large_enough(selection_rect({7, 7}, {7, 7})));
    EXPECT_TRUE(selection_is_large_enough(QRect(0, 0, 5, 5)));
    EXPECT_FALSE(selection_is_large_enough(QRect(0, 0, 4, 300)));
    EXPECT_FALSE(selection_is_large_enough(QRect(0, 0, 300, 4)));
}

// Qt's minimal platform has a screen that grabs nothing: the stand-in for a
// session that refuses screen grabs. Started under it, without a session bus
// to reach a portal on, by the next test: capture is not available, and says so.
TEST(CaptureWithoutGrabs, EndsWithNothingAndSaysWhy) {
    if (QGuiApplication::platformName() != "minimal") GTEST_SKIP() << "runs under the minimal platform only";
    const Captured full = full_capture();
    EXPECT_FALSE(full.image.has_value());
    EXPECT_TRUE(full.problem.contains(QStringLiteral("사용할 수 없습니다"))) << full.problem.toStdString();
    EXPECT_TRUE(full.problem.contains(QStringLiteral("D-Bus"))) << full.problem.toStdString();
    Result r;
    OverlayHandle h = start(r);
    drag(h.get(), {10, 10}, {60, 60});
    EXPECT_EQ(r.calls, 1);
    EXPECT_FALSE(r.picture.has_value());
    EXPECT_EQ(r.problem, full.problem);
}

TEST(Capture, NothingWhereTheScreenCannotBeGrabbed) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "minimal");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");  // nor a portal to fall back on
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CaptureWithoutGrabs.*"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_FALSE(out.contains("SKIPPED")) << out.toStdString();
}

TEST(Capture, OverlayCoversThePrimaryScreen) {
    Backdrop backdrop;
    Result r;
    OverlayHandle h = start(r);
    EXPECT_TRUE(h->isVisible());
    EXPECT_TRUE(h->isFullScreen());
    EXPECT_EQ(h->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(h->windowFlags().testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool));
    EXPECT_TRUE(h->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(h->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(r.calls, 0);

    // The screen as it was, dimmed everywhere but in the selection, which is
    // clear inside its outline.
    QTest::mousePress(h.get(), Qt::LeftButton, {}, {100, 100});
    move(h.get(), {200, 150});
    const QImage shot = h->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const double a = 110 / 255.0;
    const QColor dim = QColor::fromRgba(shot.pixel(20, 30));
    EXPECT_EQ(dim.alpha(), 255);
    EXPECT_NEAR(dim.red(), 12 * a + 20 * (1 - a), 1);
    EXPECT_NEAR(dim.green(), 15 * a + 30 * (1 - a), 1);
    EXPECT_NEAR(dim.blue(), 22 * a + 99 * (1 - a), 1);
    EXPECT_EQ(QColor::fromRgba(shot.pixel(150, 125)), QColor(150, 125, 99));
    EXPECT_EQ(QColor::fromRgba(shot.pixel(100, 125)).rgb(), QColor(0x0D, 0x94, 0x88).rgb());
}

TEST(Capture, FullScreen) {
    Backdrop backdrop;
    const auto full = full_screen();
    ASSERT_TRUE(full.has_value());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(full->mode(), raster::Mode::RGBA);
    EXPECT_EQ(QSize(full->width(), full->height()), screen.size());
    EXPECT_EQ(full->pixel(30, 40), Color(30, 40, 99));
}

TEST(Capture, DragGrabsTheSelectedArea) {
    Backdrop backdrop;
    struct Case {
        QPoint from, to;
        QSize size;
    };
    for (const Case& c : std::vector<Case>{{{10, 20}, {59, 69}, {50, 50}},
                                           {{59, 69}, {10, 20}, {50, 50}},
                                           {{100, 100}, {104, 104}, {5, 5}},
                                           {{1, 1}, {400, 300}, {400, 300}}}) {
        Result r;
        OverlayHandle h = start(r);
        drag(h.get(), c.from, c.to);
        ASSERT_EQ(r.calls, 1);
        ASSERT_TRUE(r.picture.has_value()) << c.from.x();
        EXPECT_FALSE(r.overlay_was_visible);  // the callback runs after the overlay closed
        EXPECT_EQ(r.picture->mode(), raster::Mode::RGBA);
        EXPECT_EQ(QSize(r.picture->width(), r.picture->height()), c.size);
        const QRect sel = selection_rect(c.from, c.to);
        EXPECT_EQ(r.picture->pixel(0, 0), Color(uint8_t(sel.x()), uint8_t(sel.y()), 99));
        EXPECT_EQ(r.picture->pixel(c.size.width() - 1, c.size.height() - 1),
                  Color(uint8_t(sel.right()), uint8_t(sel.bottom()), 99));
    }
}

TEST(Capture, SmallSelectionsClicksAndEscapeGiveNothingOnce) {
    Backdrop backdrop;
    auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, {300, 300}); };
    auto thin = [](QWidget* w) { drag(w, {100, 100}, {103, 300}); };
    auto flat = [](QWidget* w) { drag(w, {100, 100}, {300, 103}); };
    auto escape = [](QWidget* w) {
        QTest::mousePress(w, Qt::LeftButton, {}, {10, 10});
        move(w, {200, 200});
        QTest::keyClick(w, Qt::Key_A);  // other keys do nothing
        QTest::keyClick(w, Qt::Key_Escape);
    };
    auto release_only = [](QWidget* w) { QTest::mouseRelease(w, Qt::LeftButton, {}, {50, 50}); };
    for (const auto& end : std::vector<std::function<void(QWidget*)>>{click, thin, flat, escape, release_only}) {
        Result r;
        OverlayHandle h = start(r);
        end(h.get());
        EXPECT_EQ(r.calls, 1);
        EXPECT_FALSE(r.picture.has_value());
        EXPECT_TRUE(r.problem.isEmpty());  // the user's own choice: nothing to report
        EXPECT_FALSE(h->isVisible());
        // Whatever arrives afterwards, the callback has had its one call.
        drag(h.get(), {10, 10}, {90, 90});
        QTest::keyClick(h.get(), Qt::Key_Escape);
        EXPECT_EQ(r.calls, 1);
    }
}

TEST(Capture, CallbackMayDropTheOverlay) {
    Backdrop backdrop;
    int calls = 0;
    OverlayHandle h;
    h = capture_region([&](Captured captured) {
        ++calls;
        EXPECT_TRUE(captured.image.has_value());
        h.reset();  // the page lets go of the overlay from inside its callback
    });
    QPointer<RegionOverlay> watch(h.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->isVisible(); }, 20000));
    drag(h.get(), {10, 10}, {40, 40});
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(h);
    QTest::qWait(10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

// Under an X server without a compositor, as on a plain Linux desktop, the overlay
// covers the screen for as long as it is shown. Started under Xvfb by the next test.
TEST(CaptureOnX11, TheSelectionShowsTheScreenNotTheOverlay) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "runs under an X server only";
    auto screen_pixel = [] {
        const auto full = full_screen();
        return full ? full->pixel(30, 40) : Color(0, 0, 0, 0);
    };
    Backdrop backdrop;
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen_pixel() == Color(30, 40, 99); }, 20000));
    Result r;
    OverlayHandle h = start(r);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen_pixel() != Color(30, 40, 99); }, 20000));  // dimmed now
    drag(h.get(), {10, 20}, {59, 69});
    ASSERT_EQ(r.calls, 1);
    ASSERT_TRUE(r.picture.has_value());
    EXPECT_EQ(QSize(r.picture->width(), r.picture->height()), QSize(50, 50));
    EXPECT_EQ(r.picture->pixel(0, 0), Color(10, 20, 99));
    EXPECT_EQ(r.picture->pixel(49, 49), Color(59, 69, 99));
}

TEST(Capture, RegionCaptureUnderAnXServer) {
    // Xvfb picks a free display itself and writes its number to the given descriptor.
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted(10000)) << "Xvfb is part of the set-up";
    QByteArray display;
    while (!display.contains('\n') && xvfb.waitForReadyRead(20000)) display += xvfb.readAllStandardOutput();
    ASSERT_TRUE(display.contains('\n')) << "Xvfb reported no display";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", ":" + QString::fromLatin1(display.trimmed()));
    env.remove("XAUTHORITY");
    env.remove("WAYLAND_DISPLAY");  // an X11 session: the screen is grabbed, no portal asked
    env.insert("XDG_SESSION_TYPE", "x11");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CaptureOnX11.*"});
    const bool finished = child.waitForFinished(120000);
    xvfb.terminate();
    xvfb.waitForFinished(10000);
    ASSERT_TRUE(finished);
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_FALSE(out.contains("SKIPPED")) << out.toStdString();
}
