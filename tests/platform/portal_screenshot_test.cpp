// The desktop portal's screenshot request against a stand-in portal on a
// private session bus.
#include "platform/portal_screenshot.h"

#include "raster/file_io.h"
#include "support/media_fixture.h"
#include "support/stand_in_portal.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QTest>
#include <QUrl>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class PortalScreenshot : public ::testing::Test {
protected:
    static void SetUpTestSuite() { portal = new testutil::StandInPortal; }
    static void TearDownTestSuite() { delete portal; }
    void SetUp() override {
        if (!portal->failure().isEmpty()) GTEST_SKIP() << portal->failure().toStdString();
    }
    static testutil::StandInPortal* portal;
};
testutil::StandInPortal* PortalScreenshot::portal = nullptr;

// Asks once and waits for the answer.
std::optional<QString> ask() {
    bool answered = false;
    std::optional<QString> got;
    new platform::PortalScreenshot(false, [&](std::optional<QString> file) {
        answered = true;
        got = std::move(file);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    return got;
}

QString url(const fs::path& p) {
    return QUrl::fromLocalFile(QString::fromStdString(p.string())).toString(QUrl::FullyEncoded);
}

}  // namespace

TEST_F(PortalScreenshot, TakesOnlyThePortalsOwnAnswerOfALocalFile) {
    testutil::TempHome home;
    const fs::path shot = home.file("Screenshot 1.png");
    raster::write_file(shot, testutil::png_bytes(8, 6));
    const fs::path link = home.file("link.png");
    fs::create_symlink(shot, link);
    struct Case {
        const char* what;
        uint code;
        QString uri;
        std::optional<QString> spoofed;
        std::optional<QString> expected;
    };
    const QString file = QString::fromStdString(shot.string());
    const Case cases[] = {
        {"answered", 0, url(shot), std::nullopt, file},
        {"declined", 1, url(shot), std::nullopt, std::nullopt},
        {"not a local file", 0, "https://portal.example/shot.png", std::nullopt, std::nullopt},
        {"missing file", 0, url(home.file("gone.png")), std::nullopt, std::nullopt},
        {"a link", 0, url(link), std::nullopt, std::nullopt},
        {"another sender answers first", 0, url(shot), url(home.file("gone.png")), file},
        {"another sender's only answer", 2, url(shot), url(shot), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        portal->code = c.code;
        portal->uri = c.uri;
        portal->spoofed_uri = c.spoofed;
        const int before = portal->calls;
        EXPECT_EQ(ask(), c.expected);
        EXPECT_EQ(portal->calls, before + 1);
        EXPECT_EQ(portal->options.value("interactive"), QVariant(false));
        EXPECT_TRUE(portal->options.value("handle_token").toString().startsWith("pindo_"));
    }
}

TEST(WaylandSession, FollowsTheSessionsVariables) {
    struct Case {
        const char* wayland_display;  // nullptr: unset
        const char* session_type;
        bool wayland;
    };
    const Case cases[] = {
        {nullptr, nullptr, false}, {"wayland-0", nullptr, true}, {nullptr, "wayland", true},
        {nullptr, "x11", false},   {"", "tty", false},
    };
    const auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    for (const Case& c : cases) {
        const testutil::ScopedEnv display("WAYLAND_DISPLAY", value(c.wayland_display));
        const testutil::ScopedEnv type("XDG_SESSION_TYPE", value(c.session_type));
        EXPECT_EQ(platform::wayland_session(), c.wayland) << (c.wayland_display ? c.wayland_display : "-") << " "
                                                          << (c.session_type ? c.session_type : "-");
    }
}
