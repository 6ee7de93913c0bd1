// Screen capture in a Wayland session: the picture comes from the desktop
// portal (a stand-in on a private session bus), and the region selection is
// cut from it; a portal that cannot or does not answer is reported.
#include "features/paste_save/capture.h"
#include "features/paste_save/ui/capture_overlay.h"
#include "features/paste_save/ui/paste_save_page.h"

#include "raster/codec.h"
#include "raster/file_io.h"
#include "support/gui_util.h"
#include "support/media_fixture.h"
#include "support/modal_answers.h"
#include "support/stand_in_portal.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUrl>

using namespace features::paste_save::capture;
using raster::Color;

namespace {

class WaylandCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { portal = new testutil::StandInPortal; }
    static void TearDownTestSuite() { delete portal; }
    void SetUp() override {
        if (!portal->failure().isEmpty()) GTEST_SKIP() << portal->failure().toStdString();
        // The portal's picture has pixel (x, y) = (x, y, 77): nothing like the
        // offscreen screen, which a grab would give.
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        const raster::Image shot = testutil::make_image(screen.width(), screen.height(), raster::Mode::RGB,
                                                        [](int x, int y) { return Color(x % 256, y % 256, 77); });
        const auto file = _home.file("Screenshot.png");
        raster::save(shot, file, {.format = "PNG"}, raster::WriteMode::Replace);
        portal->code = 0;
        portal->uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
        portal->spoofed_uri.reset();
        portal->answers = true;
        portal->set_backend(true);
        portal->set_running(true);
    }
    void TearDown() override { platform::detail::set_portal_time_limit({}); }

    static testutil::StandInPortal* portal;
    testutil::TempHome _home;
    testutil::ScopedEnv _wayland{"WAYLAND_DISPLAY", "wayland-test"};
};
testutil::StandInPortal* WaylandCapture::portal = nullptr;

// The whole screen, waited for.
Captured full_screen() {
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

// A region capture dragged from `from` to `to` once the overlay shows: what
// it handed over, and where the overlay stood.
struct Dragged {
    int calls = 0;
    Captured got;
    QRect overlay;
};

Dragged drag_region(QPoint from, QPoint to) {
    Dragged d;
    OverlayHandle h = capture_region([&](Captured captured) {
        ++d.calls;
        d.got = std::move(captured);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return h->isVisible(); }, 20000));
    d.overlay = h->geometry();
    QTest::mousePress(h.get(), Qt::LeftButton, {}, from);
    QMouseEvent ev(QEvent::MouseMove, QPointF(to), h->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
    QApplication::sendEvent(h.get(), &ev);
    QTest::mouseRelease(h.get(), Qt::LeftButton, {}, to);
    return d;
}

QPushButton* button(QWidget* page, const QString& text) {
    QPushButton* found = testutil::find_button(page, text);
    if (!found) ADD_FAILURE() << "no button " << text.toStdString();
    return found;
}

}  // namespace

TEST_F(WaylandCapture, FullScreenIsThePortalsPicture) {
    const int before = portal->calls;
    Captured got = full_screen();
    EXPECT_EQ(portal->calls, before + 1);
    ASSERT_TRUE(got.image.has_value());
    EXPECT_TRUE(got.problem.isEmpty());
    EXPECT_EQ(QSize(got.image->width(), got.image->height()), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_EQ(got.image->pixel(30, 40), Color(30, 40, 77));

    // A cancelled request gives nothing, and says nothing.
    portal->code = 1;
    got = full_screen();
    EXPECT_FALSE(got.image.has_value());
    EXPECT_TRUE(got.problem.isEmpty());
}

TEST_F(WaylandCapture, RegionIsCutFromThePortalsPicture) {
    const Dragged d = drag_region({40, 30}, {119, 89});
    const Captured& got = d.got;
    ASSERT_EQ(d.calls, 1);
    ASSERT_TRUE(got.image.has_value());
    EXPECT_EQ(QSize(got.image->width(), got.image->height()), QSize(80, 60));
    EXPECT_EQ(got.image->pixel(0, 0), Color(40, 30, 77));
    EXPECT_EQ(got.image->pixel(79, 59), Color(119, 89, 77));
}

// Capture that cannot work on this desktop says so and why, for the whole
// screen and for a region alike; a portal that never answers is given up on
// after the time limit (shortened here through the test hook).
TEST_F(WaylandCapture, UnavailableOrSilentPortalIsReported) {
    platform::detail::set_portal_time_limit(std::chrono::milliseconds(300));
    struct Case {
        const char* what;
        bool running, backend, answers;
        QString says;
    };
    const Case cases[] = {
        {"no portal", false, true, true, QStringLiteral("데스크톱 포털(xdg-desktop-portal)이 실행되고 있지 않습니다")},
        {"no screenshot backend", true, false, true, QStringLiteral("스크린샷 기능이 없습니다")},
        {"never answers", true, true, false, QStringLiteral("1초 동안 응답하지 않아")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        portal->set_running(c.running);
        portal->set_backend(c.backend);
        portal->answers = c.answers;
        const Captured full = full_screen();
        EXPECT_FALSE(full.image.has_value());
        EXPECT_TRUE(full.problem.contains(c.says)) << full.problem.toStdString();
        if (c.answers) {
            EXPECT_TRUE(full.problem.contains(QStringLiteral("사용할 수 없습니다")));
        }

        int calls = 0;
        Captured region;
        OverlayHandle h = capture_region([&](Captured captured) {
            ++calls;
            region = std::move(captured);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 20000));
        EXPECT_FALSE(h->isVisible());
        EXPECT_FALSE(region.image.has_value());
        EXPECT_EQ(region.problem, full.problem);
    }
}

// On the page: the window leaves the screen hidden, not only minimised (wlroots
// compositors ignore minimising, and the portal would picture it), comes back,
// and the reason is shown; a cancelled capture brings it back without a word.
TEST_F(WaylandCapture, PageSaysWhyAndGivesTheWindowBack) {
    platform::detail::set_portal_time_limit(std::chrono::milliseconds(300));
    features::paste_save::PasteSavePage page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    struct Case {
        const char* what;
        const char* button;
        bool backend, answers;
        uint code;
        bool told;
    };
    const Case cases[] = {
        {"region, no backend", "📸 영역 캡처", false, true, 0, true},
        {"full, never answers", "🖥 전체 캡처", true, false, 0, true},
        {"region, never answers", "📸 영역 캡처", true, false, 0, true},
        {"full, cancelled", "🖥 전체 캡처", true, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        portal->set_backend(c.backend);
        portal->answers = c.answers;
        portal->code = c.code;
        testutil::ModalAnswers boxes;
        button(&page, QString::fromUtf8(c.button))->click();
        EXPECT_FALSE(page.isVisible()) << "hidden before the portal is asked";
        const int asked = portal->calls;
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.isVisible(); }, 20000));
        if (c.backend) {
            EXPECT_EQ(portal->calls, asked + 1);
        }
        if (c.told) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.empty(); }, 20000));
            EXPECT_EQ(boxes.boxes.front().title, QStringLiteral("화면 캡처"));
            EXPECT_TRUE(boxes.boxes.front().text.contains(QStringLiteral("화면 캡처"))) << boxes.last_text().toStdString();
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
        EXPECT_TRUE(page.images().empty());
    }
}

// Two screens side by side, one at scale 2 and one at scale 1, whose desktop
// the portal pictures whole at scale 2: the overlay covers the primary screen
// (whichever of the two the platform makes primary), shows its part, and a
// drag cuts just what it covered, at the primary screen's own pixels (a
// scale-1 screen's part is averaged back from the scale-2 picture). Started
// on such desktops by the next test.
TEST_F(WaylandCapture, TwoScreensAtMixedScales) {
    if (QGuiApplication::screens().size() != 2) GTEST_SKIP() << "runs on the two-screen desktop only";
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    // The desktop is 1120 x 480 logical pixels; pixel (x, y) shows the logical
    // point (x / 2, y / 2), blue 100 on the left screen and 101 on the right one.
    const raster::Image shot = testutil::make_image(2240, 960, raster::Mode::RGB, [](int x, int y) {
        return Color((x / 2) % 256, (y / 2) % 256, x / 2 < 480 ? 100 : 101);
    });
    const auto file = _home.file("Desktop.png");
    raster::save(shot, file, {.format = "PNG"}, raster::WriteMode::Replace);
    portal->uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    const uint8_t blue = primary.x() < 480 ? 100 : 101;
    const auto at = [&](int x, int y) {
        return Color(uint8_t((primary.x() + x) % 256), uint8_t((primary.y() + y) % 256), blue);
    };

    const int scale = int(QGuiApplication::primaryScreen()->devicePixelRatio());
    ASSERT_TRUE(scale == 1 || scale == 2);
    // In the picture of the primary screen pixel (x, y) shows the logical point (x / scale, y / scale).
    const auto shows = [&](const raster::Image& img, int x, int y) { return img.pixel(x, y) == at(x / scale, y / scale); };

    const Captured full = full_screen();
    ASSERT_TRUE(full.image.has_value()) << full.problem.toStdString();
    EXPECT_EQ(QSize(full.image->width(), full.image->height()), primary.size() * scale);
    EXPECT_TRUE(shows(*full.image, 0, 0));
    EXPECT_TRUE(shows(*full.image, full.image->width() - 1, full.image->height() - 1));
    EXPECT_TRUE(shows(*full.image, full.image->width() / 2 + 1, full.image->height() / 3));

    const Dragged d = drag_region({40, 30}, {439, 329});
    const Captured& got = d.got;
    EXPECT_EQ(d.overlay, primary);
    ASSERT_EQ(d.calls, 1);
    ASSERT_TRUE(got.image.has_value()) << got.problem.toStdString();
    // A 400 x 300 selection: 800 x 600 pixels at scale 2, 400 x 300 at scale 1.
    EXPECT_EQ(QSize(got.image->width(), got.image->height()), QSize(400, 300) * scale);
    EXPECT_EQ(got.image->pixel(0, 0), at(40, 30));
    EXPECT_EQ(got.image->pixel(400 * scale - 1, 300 * scale - 1), at(439, 329));
    EXPECT_EQ(got.image->pixel(123, 77), at(40 + 123 / scale, 30 + 77 / scale));
}

class TwoScreenDesktop : public ::testing::TestWithParam<const char*> {};

// The offscreen platform's desktops: the first screen listed is the primary.
INSTANTIATE_TEST_SUITE_P(
    PrimaryScale, TwoScreenDesktop,
    ::testing::Values(
        R"({"screens": [
        {"name": "primary", "x": 0, "y": 0, "width": 480, "height": 360, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2},
        {"name": "other", "x": 480, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})",
        R"({"screens": [
        {"name": "primary", "x": 480, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "other", "x": 0, "y": 0, "width": 480, "height": 360, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}]})"),
    [](const ::testing::TestParamInfo<const char*>& info) { return info.index == 0 ? "Two" : "One"; });

TEST_P(TwoScreenDesktop, RegionCaptureCutsTheCoveredScreensPart) {
    // Qt reads the platform's arguments as Latin-1: the file's folder is plain ASCII.
    QTemporaryDir folder(QDir::tempPath() + "/pindo-screens-XXXXXX");
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path config = folder.filePath("screens.json").toStdString();
    raster::write_file(config, GetParam());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + QString::fromStdString(config.string()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WaylandCapture.TwoScreensAtMixedScales"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_FALSE(out.contains("SKIPPED")) << out.toStdString();
}
