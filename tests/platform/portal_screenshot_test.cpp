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

// One portal serves the whole suite, so its calls and closed records grow from test to test. Tests
// compare them with a value taken beforehand, not with fixed numbers.
class PortalScreenshot : public ::testing::Test {
protected:
    static void SetUpTestSuite() { portal = new testutil::StandInPortal; }
    static void TearDownTestSuite() { delete portal; }
    void SetUp() override {
        if (!portal->failure().isEmpty()) GTEST_SKIP() << portal->failure().toStdString();
        // Undoes what an earlier test switched off. The code, uri and spoofed_uri are not reset,
        // so a test that expects an answer has to set them itself.
        portal->answers = true;
        portal->set_backend(true);
        portal->set_running(true);
    }
    // Runs even when a failed ASSERT leaves a test early, so a shortened limit does not reach the
    // next test.
    void TearDown() override { platform::detail::set_portal_time_limit({}); }
    static testutil::StandInPortal* portal;
};
testutil::StandInPortal* PortalScreenshot::portal = nullptr;

using platform::PortalOutcome;

// Asks once and waits for the answer.
platform::PortalAnswer ask() {
    // A count instead of a flag, so that a callback run twice before the wait ends is noticed.
    int answered = 0;
    platform::PortalAnswer got;
    new platform::PortalScreenshot(false, [&](platform::PortalAnswer answer) {
        ++answered;
        got = std::move(answer);
    });
    // Waiting this way keeps the event loop running, so that D-Bus replies and timers can be
    // handled meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered > 0; }, 20000));
    EXPECT_EQ(answered, 1);
    return got;
}

// Full encoding turns the space in "Screenshot 1.png" into %20, so a taken shot matches its plain
// path only if the answer was decoded.
QString url(const fs::path& p) {
    return QUrl::fromLocalFile(QString::fromStdString(p.string())).toString(QUrl::FullyEncoded);
}

}  // namespace

TEST_F(PortalScreenshot, TakesOnlyThePortalsOwnAnswerOfALocalFile) {
    testutil::TempHome home;
    const fs::path shot = home.file("Screenshot 1.png");
    raster::write_file(shot, testutil::png_bytes(8, 6));
    const fs::path link = home.file("link.png");
    // The link leads to a real picture, so its refusal comes from being a link and not from a
    // missing target.
    fs::create_symlink(shot, link);
    struct Case {
        const char* what;
        uint code;
        QString uri;
        // The URI that another sender on the bus answers with, ahead of the portal; nullopt for no
        // such answer.
        std::optional<QString> spoofed;
        PortalOutcome outcome;
        std::optional<QString> expected;
    };
    const QString file = QString::fromStdString(shot.string());
    // Codes 1 and 2 come with a valid URI, so the code alone must decide those outcomes. The last
    // two cases are set up so that believing the other sender shows: its missing file would turn
    // Taken into Failed, and its good file would turn EndedOtherwise into Taken.
    const Case cases[] = {
        {"answered", 0, url(shot), std::nullopt, PortalOutcome::Taken, file},
        {"cancelled", 1, url(shot), std::nullopt, PortalOutcome::Cancelled, std::nullopt},
        {"denied", 2, url(shot), std::nullopt, PortalOutcome::EndedOtherwise, std::nullopt},
        {"not a local file", 0, "https://portal.example/shot.png", std::nullopt, PortalOutcome::Failed, std::nullopt},
        {"missing file", 0, url(home.file("gone.png")), std::nullopt, PortalOutcome::Failed, std::nullopt},
        {"a link", 0, url(link), std::nullopt, PortalOutcome::Failed, std::nullopt},
        {"another sender answers first", 0, url(shot), url(home.file("gone.png")), PortalOutcome::Taken, file},
        {"another sender's only answer", 2, url(shot), url(shot), PortalOutcome::EndedOtherwise, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        portal->code = c.code;
        portal->uri = c.uri;
        portal->spoofed_uri = c.spoofed;
        const int before = portal->calls;
        const platform::PortalAnswer got = ask();
        EXPECT_EQ(got.outcome, c.outcome);
        EXPECT_EQ(got.file, c.expected);
        EXPECT_EQ(portal->calls, before + 1);
        // This is the false that ask() passes to the constructor, as it arrives at the portal.
        EXPECT_EQ(portal->options.value("interactive"), QVariant(false));
        EXPECT_TRUE(portal->options.value("handle_token").toString().startsWith("pindo_"));
    }
}

// A portal without a screenshot backend, and no portal at all, are told apart
// from a cancelled request, with the bus's own words.
TEST_F(PortalScreenshot, MissingBackendOrPortalIsToldApart) {
    portal->set_backend(false);
    int before = portal->calls;
    platform::PortalAnswer got = ask();
    EXPECT_EQ(got.outcome, PortalOutcome::NoScreenshot) << got.detail.toStdString();
    EXPECT_FALSE(got.detail.isEmpty());
    // Without a backend no screenshot call reaches the portal, so the count stays where it was,
    // and likewise below once the portal is gone.
    EXPECT_EQ(portal->calls, before);

    // Put back first, so that the outcome below is due to the portal not running and nothing else.
    portal->set_backend(true);
    portal->set_running(false);
    got = ask();
    EXPECT_EQ(got.outcome, PortalOutcome::NoPortal) << got.detail.toStdString();
    EXPECT_FALSE(got.detail.isEmpty());
    EXPECT_EQ(portal->calls, before);
}

// A portal that takes the request and never answers: the request gives up
// after the time limit (shortened here through the test hook) and closes
// the request on the portal.
TEST_F(PortalScreenshot, SilentPortalIsGivenUpOnAndClosed) {
    EXPECT_EQ(platform::portal_time_limit(), platform::PORTAL_TIME_LIMIT);
    // Must stay well under the 20 seconds that ask() waits, or the wait would end before the
    // request gives up.
    platform::detail::set_portal_time_limit(std::chrono::milliseconds(300));
    EXPECT_EQ(platform::portal_time_limit(), std::chrono::milliseconds(300));
    portal->answers = false;
    const int before = portal->calls;
    const int closed = portal->closed.size();
    const platform::PortalAnswer got = ask();
    EXPECT_EQ(got.outcome, PortalOutcome::NoAnswer);
    EXPECT_EQ(portal->calls, before + 1);
    // The close may reach the portal after ask() has returned, so it is waited for. The ASSERT
    // also keeps last() from being called on an empty list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal->closed.size() == closed + 1; }, 20000));
    EXPECT_TRUE(portal->closed.last().endsWith(portal->options.value("handle_token").toString()));

    platform::detail::set_portal_time_limit({});
    EXPECT_EQ(platform::portal_time_limit(), platform::PORTAL_TIME_LIMIT);
}

TEST(WaylandSession, FollowsTheSessionsVariables) {
    struct Case {
        const char* wayland_display;  // nullptr: unset
        const char* session_type;
        bool wayland;
    };
    // Either variable is enough by itself: a WAYLAND_DISPLAY that is not empty, or a session type
    // of "wayland". An empty display name counts like an unset one, so "" with "tty" gives false.
    const Case cases[] = {
        {nullptr, nullptr, false}, {"wayland-0", nullptr, true}, {nullptr, "wayland", true},
        {nullptr, "x11", false},   {"", "tty", false},
    };
    // Keeps unset apart from empty, and avoids building a std::string from a null pointer, which
    // is undefined.
    const auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    for (const Case& c : cases) {
        const testutil::ScopedEnv display("WAYLAND_DISPLAY", value(c.wayland_display));
        const testutil::ScopedEnv type("XDG_SESSION_TYPE", value(c.session_type));
        EXPECT_EQ(platform::wayland_session(), c.wayland) << (c.wayland_display ? c.wayland_display : "-") << " "
                                                          << (c.session_type ? c.session_type : "-");
    }
}
