/*
 * Drives the settings dialog through its buttons and through use_folder, then compares three views
 * of the save root: the label, save::savedir::root() and the stored "save_root" value. Each test
 * constructs a TempHome before the dialog, and the default root is expected under that home as
 * Pictures/Tolvi-Pindo. Choosers, message boxes and folder opening are answered or recorded by
 * test helpers, which have to be in place before the click that triggers them.
 */
#include "shell/settings.h"
#include "core/paths.h"

#include "support/gui_util.h"
#include "support/widget_lookup.h"
#include "support/modal_answers.h"
#include "support/test_util.h"
#include "shell/welcome.h"
#include "core/config.h"
#include "save/savedir.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

using shell::settings::SettingsDialog;
namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return core::paths::to_qstring(p); }

}  // namespace

TEST(SettingsDialog, LooksAndShowsTheDefaultRoot) {
    testutil::TempHome home;
    SettingsDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), "Tolvi - Pindo · 설정");
    EXPECT_TRUE(dlg.isModal());
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(dlg.minimumSize(), QSize(460, 520));
    EXPECT_EQ(dlg.maximumSize(), QSize(460, 520));
    EXPECT_EQ(dlg.shown_root(), q(home.path() / "Pictures" / "Tolvi-Pindo"));
    QStringList labels;
    for (QLabel* l : dlg.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("v0.1.51"));
    EXPECT_TRUE(labels.contains("설정"));
    for (const char* b : {"폴더 변경", "사진 폴더 열기", "GIF 폴더 열기", "📖 시작 가이드"})
        EXPECT_EQ(testutil::find_button(&dlg, b)->objectName(), "Secondary") << b;
}

TEST(SettingsDialog, ChangingTheSaveRoot) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    // The name has a space and Korean letters, so the path must survive conversion to a QString
    // for the label and to UTF-8 for the config.
    const fs::path first = home.path() / "블로그 결과";
    fs::create_directories(first);
    fs::create_directories(home.path() / "other");
    SettingsDialog dlg;

    // The answer is queued first because click() runs the button's handler before it returns.
    answers.next_file(q(first));
    testutil::find_button(&dlg, "폴더 변경")->click();
    EXPECT_EQ(dlg.shown_root(), q(first));
    EXPECT_EQ(save::savedir::root(), first);

    // Cancelling the chooser the next time keeps the first choice.
    answers.next_file("");
    testutil::find_button(&dlg, "폴더 변경")->click();
    EXPECT_EQ(dlg.shown_root(), q(first));
    EXPECT_EQ(core::config::get("save_root"), core::paths::to_utf8(first));

    // The same folder again is stored again; the label stays.
    answers.next_file(q(first));
    testutil::find_button(&dlg, "폴더 변경")->click();
    EXPECT_EQ(save::savedir::root(), first);
    // Three clicks against three queued answers: zero left shows that every click asked for a
    // folder, the repeated choice included.
    EXPECT_EQ(answers.pending(), 0u);
}

// The label shows the root as stored and read back, not the text chosen: the
// setting trims white space, and a folder that is no whole absolute path is
// refused for the default root.
TEST(SettingsDialog, TheLabelShowsTheRootAsStored) {
    testutil::TempHome home;
    const fs::path chosen = home.path() / "결과";
    const fs::path fallback = home.path() / "Pictures" / "Tolvi-Pindo";
    struct Case {
        QString chosen;
        fs::path shown;
    };
    // The first two rows differ from the chosen path only by outer spaces or a tab, so both end as
    // that path. The last two are not absolute, and "~" is not expanded to the home folder, so
    // both end at the default root.
    const Case cases[] = {
        {"  " + q(chosen) + "   ", chosen},
        {q(chosen) + "\t", chosen},
        {"relative/folder", fallback},
        {"~", fallback},
    };
    SettingsDialog dlg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        // Each row starts from a different valid root. Without this, a call that changed nothing
        // could pass on the value left by the row before.
        dlg.use_folder(q(home.path() / "before"));
        ASSERT_EQ(dlg.shown_root(), q(home.path() / "before"));
        dlg.use_folder(c.chosen);
        EXPECT_EQ(dlg.shown_root().toStdString(), q(c.shown).toStdString());
        EXPECT_EQ(save::savedir::root(), c.shown);
    }
}

TEST(SettingsDialog, FolderButtonsCreateAndOpen) {
    testutil::TempHome home;
    testutil::UrlRecorder opened({"file"});
    SettingsDialog dlg;
    const fs::path root = home.path() / "Pictures" / "Tolvi-Pindo";

    // GIF is clicked first, so it is urls[0] and the picture folder is urls[1].
    testutil::find_button(&dlg, "GIF 폴더 열기")->click();
    testutil::find_button(&dlg, "사진 폴더 열기")->click();
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[0].toLocalFile(), q(root / "GIF"));
    EXPECT_EQ(opened.urls[1].toLocalFile(), q(root / "사진" / "콜라주"));  // the collage folder, not "사진"
    EXPECT_TRUE(fs::is_directory(root / "GIF"));
    EXPECT_TRUE(fs::is_directory(root / "사진" / "콜라주"));
}

TEST(SettingsDialog, AnUnusableRootFallsBackWithoutChangingTheSetting) {
    testutil::TempHome home;
    testutil::UrlRecorder opened({"file"});
    testutil::ModalAnswers answers;
    // A regular file cannot contain a folder, so creating blocker/out must fail. The temporary
    // stream closes at the end of this statement, leaving the file in place for the steps below.
    std::ofstream(home.file("blocker")) << "a file where a folder should be";
    const fs::path unusable = home.path() / "blocker" / "out";
    save::savedir::set_root(unusable);
    SettingsDialog dlg;
    EXPECT_EQ(dlg.shown_root(), q(unusable));

    // The folder opens under the default root; the user's root stays stored.
    testutil::find_button(&dlg, "GIF 폴더 열기")->click();
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0].toLocalFile(), q(home.path() / "Pictures" / "Tolvi-Pindo" / "GIF"));
    EXPECT_EQ(save::savedir::root(), unusable);

    // Neither root usable: a message instead of a failure leaving the button.
    fs::remove_all(home.path() / "Pictures");
    // The earlier click created Pictures as a folder, which had to go before a file could take its
    // name. Now the default root is blocked in the same way as the chosen one.
    std::ofstream(home.file("Pictures")) << "no folders here";
    testutil::find_button(&dlg, "사진 폴더 열기")->click();
    // Still the one URL from the GIF click: the failed attempt opened nothing.
    EXPECT_EQ(opened.urls.size(), 1u);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(answers.boxes[0].text.startsWith("폴더를 만들 수 없습니다."));
}

TEST(SettingsDialog, GuideButtonOpensTheGuideEvenWhenDismissed) {
    testutil::TempHome home;
    core::config::set_value("welcome_dismissed", true);
    SettingsDialog dlg;
    dlg.show();
    bool opened = false;
    // Registered before the click, since the callback has to act on the guide while it is open. A
    // failed ASSERT_NE leaves only the lambda, so `opened` stays false and the check after the
    // click fails too.
    testutil::on_next_modal(
        [&](QWidget* w) {
            auto* guide = qobject_cast<shell::welcome::WelcomeDialog*>(w);
            ASSERT_NE(guide, nullptr);
            EXPECT_EQ(guide->parentWidget(), &dlg);
            EXPECT_FALSE(testutil::named<QCheckBox>(*guide, "dont_show_again")->isChecked());
            opened = true;
            guide->accept();
        },
        &dlg);
    testutil::find_button(&dlg, "📖 시작 가이드")->click();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(dlg.isVisible());  // stays open underneath
    // The guide was accepted with its box unchecked, yet the earlier dismissal is still stored.
    EXPECT_EQ(core::config::get("welcome_dismissed"), true);
}
