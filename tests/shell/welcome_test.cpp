/*
 * Drives the welcome guide through its own buttons, tick box and close paths, then checks both the
 * widgets and what reaches the settings. Each test that builds a guide makes a TempHome first, so
 * settings and the cached banner picture start out absent and stay apart from the user's own. A
 * guide run modally blocks its caller, so its handler is registered before the call that opens it.
 * Blocks inside one test share that home, and later ones build on the setting or picture that
 * earlier ones left.
 */
#include "shell/welcome.h"

#include "support/gui_util.h"
#include "support/widget_lookup.h"
#include "support/test_util.h"
#include "platform/platform.h"
#include "shell/manual.h"
#include "core/config.h"
#include "promotions/challenge.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <filesystem>

using shell::welcome::WelcomeDialog;
using Json = nlohmann::ordered_json;

namespace {

// Looks at the disk instead of asking for the key, so a write of any value, even false, would be
// noticed.
bool settings_file_exists() { return std::filesystem::exists(core::config::config_dir() / "config.json"); }

}  // namespace

TEST(Welcome, WhatCountsAsDismissed) {
    struct Case {
        Json value;
        bool set;
    };
    // Null, false, zero of either number type and empty strings or containers count as not set.
    // Content is not looked into: "no" and an array holding just 0 are set because they are not
    // empty.
    const Case cases[] = {
        {true, true},
        {false, false},
        {nullptr, false},
        {0, false},
        {3, true},
        {-1, true},
        {0.0, false},
        {0.5, true},
        {"", false},
        {"no", true},
        {Json::array(), false},
        {Json::array({0}), true},
        {Json::object(), false},
        {Json{{"a", 1}}, true},
    };
    // All cases share this one line, so the dumped value is what tells which of them failed.
    for (const Case& c : cases) EXPECT_EQ(shell::welcome::detail::is_set(c.value), c.set) << c.value.dump();
}

TEST(Welcome, TheGuideItself) {
    testutil::TempHome home;
    WelcomeDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), "Tolvi - Pindo — 시작 가이드");
    EXPECT_TRUE(dlg.isModal());
    EXPECT_EQ(dlg.size(), QSize(560, 660));
    EXPECT_FALSE(testutil::named<QCheckBox>(dlg, "dont_show_again")->isChecked());
    EXPECT_EQ(testutil::named<QCheckBox>(dlg, "dont_show_again")->text(), "이 안내를 다시 보지 않기");
    EXPECT_FALSE(testutil::named<QTextBrowser>(dlg, "guide_text")->openExternalLinks());
    const QString text = testutil::named<QTextBrowser>(dlg, "guide_text")->toPlainText();
    for (const char* part : {"👋 처음 오셨나요?", "왼쪽에서 원하는 기능을 고르세요.", "이미지를 넣으세요.",
                             "[저장]을 누르면 끝!", "그다음 이 프로그램에서 Ctrl+V 하세요."})
        EXPECT_TRUE(text.contains(part)) << part;
    // The match is case-sensitive and by substring, so the word Windows would fail the first check
    // as well as the name of the key.
    if (!platform::windows_desktop()) {
        EXPECT_FALSE(text.contains("Win"));
        EXPECT_TRUE(text.contains("Print Screen"));
    }
    EXPECT_EQ(testutil::find_button(&dlg, "시작하기")->objectName(), "Primary");
    EXPECT_EQ(testutil::find_button(&dlg, "📖 자세한 설명서")->objectName(), "Secondary");
}

TEST(Welcome, TheTickIsRecordedOnAcceptAndOnClose) {
    testutil::TempHome home;
    {
        WelcomeDialog dlg;  // unticked: nothing written either way
        dlg.show();
        testutil::find_button(&dlg, "시작하기")->click();
        WelcomeDialog other;
        other.show();
        other.close();
        // One check covers both ways out: had either the button or the close written anything, the
        // file would exist by now.
        EXPECT_FALSE(settings_file_exists());
    }
    {
        WelcomeDialog dlg;
        dlg.show();
        testutil::named<QCheckBox>(dlg, "dont_show_again")->setChecked(true);
        testutil::find_button(&dlg, "시작하기")->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(core::config::get("welcome_dismissed"), true);
    }
    // Clears the true left by the accept path. Without this the next block would pass even if
    // closing recorded nothing.
    core::config::set_value("welcome_dismissed", nullptr);
    {
        WelcomeDialog dlg;  // the title bar's close button
        dlg.show();
        testutil::named<QCheckBox>(dlg, "dont_show_again")->setChecked(true);
        dlg.close();
        EXPECT_EQ(core::config::get("welcome_dismissed"), true);
    }
    {
        WelcomeDialog dlg;  // opened again and closed unticked: the true stays
        dlg.show();
        dlg.close();
        EXPECT_EQ(core::config::get("welcome_dismissed"), true);
    }
}

TEST(Welcome, MaybeShowRespectsTheSettingShowWelcomeDoesNot) {
    testutil::TempHome home;
    int shown = 0;
    // ASSERT_NE needs a function that returns void, and a failure leaves only this lambda, not the
    // test. The count goes up before accept, so it is already right when the blocked call returns.
    auto close_guide = [&](QWidget* w) {
        ASSERT_NE(qobject_cast<WelcomeDialog*>(w), nullptr);
        ++shown;
        static_cast<QDialog*>(w)->accept();
    };
    testutil::on_next_modal(close_guide);
    shell::welcome::maybe_show(nullptr);
    EXPECT_EQ(shown, 1);

    // A string instead of true: whatever is_set counts as set has to keep the guide away. No
    // handler is registered for this call, since no dialog should come up.
    core::config::set_value("welcome_dismissed", "yes");
    shell::welcome::maybe_show(nullptr);  // returns at once
    EXPECT_EQ(shown, 1);
    // The setting still holds "yes" here, so the count going from 1 to 2 shows that show_welcome
    // does not consult it.
    testutil::on_next_modal(close_guide);
    shell::welcome::show_welcome(nullptr);
    EXPECT_EQ(shown, 2);
}

TEST(Welcome, ManualOpensOverTheGuide) {
    testutil::TempHome home;
    WelcomeDialog dlg;
    dlg.show();
    testutil::named<QCheckBox>(dlg, "dont_show_again")->setChecked(true);
    bool manual = false;
    // The guide is modal and already on screen, so the handler first makes sure that the widget it
    // was handed is the manual.
    testutil::on_next_modal(
        [&](QWidget* w) {
            ASSERT_NE(qobject_cast<shell::manual::ManualDialog*>(w), nullptr);
            EXPECT_EQ(w->parentWidget(), &dlg);
            manual = true;
            static_cast<QDialog*>(w)->accept();
        },
        &dlg);
    testutil::find_button(&dlg, "📖 자세한 설명서")->click();
    EXPECT_TRUE(manual);
    // Accepting the manual must end the manual alone: the guide stays open and keeps its tick,
    // which is still unsaved.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(testutil::named<QCheckBox>(dlg, "dont_show_again")->isChecked());
    EXPECT_FALSE(settings_file_exists());  // nothing recorded until the guide itself closes
}

// The challenge banner over the guide: the picture fitted into 516 × 272
// (shrunk or enlarged), a caption under it, both above the guide text; none
// without a picture that loads. Only a left press opens the address.
TEST(Welcome, TheChallengeBannerStandsAboveTheGuideWhenItsPictureLoads) {
    testutil::TempHome home;
    {
        WelcomeDialog dlg;
        // The new home has no cached picture yet, so the guide text is the first item of the
        // layout.
        EXPECT_EQ(dlg.findChild<shell::welcome::ClickableBanner*>(), nullptr);
        EXPECT_EQ(dlg.findChild<QLabel*>("challenge_caption"), nullptr);
        EXPECT_EQ(dlg.layout()->itemAt(0)->widget(), testutil::named<QTextBrowser>(dlg, "guide_text"));
    }
    // Asked for after the home is set up, so that the path lies inside it. Each picture below
    // overwrites the one before.
    const QString cached = QString::fromStdString(promotions::challenge::detail::cache_path().string());
    const struct {
        // The smaller ratio wins. For 1200 x 630 that is 516/1200 = 0.43, and 630 x 0.43 = 270.9
        // is cut to 270. For 100 x 100 it is 272/100 = 2.72, which enlarges to 272 x 272.
        QSize picture, shown;
    } cases[] = {{{1200, 630}, {516, 270}}, {{100, 100}, {272, 272}}};
    for (const auto& c : cases) {
        QImage pic(c.picture, QImage::Format_RGB32);
        pic.fill(Qt::darkCyan);
        ASSERT_TRUE(pic.save(cached, "PNG"));
        WelcomeDialog dlg;
        auto* banner = testutil::named<shell::welcome::ClickableBanner>(dlg, "challenge_banner");
        EXPECT_EQ(banner->pixmap().size(), c.shown);
        EXPECT_EQ(dlg.layout()->itemAt(0)->widget(), banner);
        auto* caption = testutil::named<QLabel>(dlg, "challenge_caption");
        EXPECT_EQ(dlg.layout()->itemAt(1)->widget(), caption);
        EXPECT_TRUE(caption->text().contains("Mirevo 챌린지"));
        EXPECT_EQ(banner->url(), QString::fromLatin1(promotions::challenge::CHALLENGE_URL));
    }
    // A damaged cached picture hides the banner.
    {
        // Opening for writing empties the last good PNG. The inner scope closes the file, so the
        // text is on disk before the next guide reads it.
        QFile f(cached);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    WelcomeDialog damaged;
    EXPECT_EQ(damaged.findChild<shell::welcome::ClickableBanner*>(), nullptr);

    testutil::UrlRecorder opened;
    shell::welcome::ClickableBanner banner("https://challenge.test/");
    // The other buttons go first, so the single address recorded at the end can only come from the
    // left press.
    QTest::mouseClick(&banner, Qt::RightButton);
    QTest::mouseClick(&banner, Qt::MiddleButton);
    EXPECT_TRUE(opened.urls.empty());
    QTest::mouseClick(&banner, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl("https://challenge.test/"));
}
