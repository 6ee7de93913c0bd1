// Screen capture in a Wayland session: the picture comes from the desktop
// portal (a stand-in on a private session bus), and the region selection is
// cut from it.
#include "features/paste_save/capture.h"
#include "features/paste_save/ui/capture_overlay.h"

#include "raster/codec.h"
#include "support/media_fixture.h"
#include "support/stand_in_portal.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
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
    }
    static testutil::StandInPortal* portal;
    testutil::TempHome _home;
    testutil::ScopedEnv _wayland{"WAYLAND_DISPLAY", "wayland-test"};
};
testutil::StandInPortal* WaylandCapture::portal = nullptr;

}  // namespace

TEST_F(WaylandCapture, FullScreenIsThePortalsPicture) {
    QObject context;
    std::optional<raster::Image> got;
    bool answered = false;
    const int before = portal->calls;
    capture_full(&context, [&](std::optional<raster::Image> image) {
        answered = true;
        got = std::move(image);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    EXPECT_EQ(portal->calls, before + 1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(QSize(got->width(), got->height()), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_EQ(got->pixel(30, 40), Color(30, 40, 77));

    // A declined request gives nothing.
    portal->code = 1;
    answered = false;
    capture_full(&context, [&](std::optional<raster::Image> image) {
        answered = true;
        got = std::move(image);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    EXPECT_FALSE(got.has_value());
}

TEST_F(WaylandCapture, RegionIsCutFromThePortalsPicture) {
    int calls = 0;
    std::optional<raster::Image> got;
    OverlayHandle h = capture_region([&](std::optional<raster::Image> image) {
        ++calls;
        got = std::move(image);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->isVisible(); }, 20000));
    QTest::mousePress(h.get(), Qt::LeftButton, {}, {40, 30});
    QMouseEvent ev(QEvent::MouseMove, QPointF(120, 90), h->mapToGlobal(QPointF(120, 90)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.get(), &ev);
    QTest::mouseRelease(h.get(), Qt::LeftButton, {}, {120, 90});
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(QSize(got->width(), got->height()), QSize(80, 60));
    EXPECT_EQ(got->pixel(0, 0), Color(40, 30, 77));
    EXPECT_EQ(got->pixel(79, 59), Color(119, 89, 77));
}
