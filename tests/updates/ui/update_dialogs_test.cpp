// The update dialog, the changelog step and the automatic updater, driven
// against loopback servers.
#include "updates/ui/auto_updater.h"
#include "updates/ui/changelog_dialog.h"
#include "updates/ui/update_dialog.h"

#include "core/config.h"
#include "support/gui_util.h"
#include "support/http_server.h"
#include "support/media_fixture.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <fstream>
#include <mutex>
#include <random>

using namespace updates;
namespace fs = std::filesystem;

namespace {

// Collects the names of reported failures while it lives. The sink captures this, so the
// destructor installs an empty one before the members go. The tests declare it ahead of their
// dialogs, so it outlives them and misses none of their reports.
struct Reports {
    // Guards events, so that the sink may run on another thread than the one reading the list.
    std::mutex m;
    std::vector<std::string> events;
    Reports() {
        set_failure_sink([this](const std::string& e, const ReportData&) {
            std::lock_guard l(m);
            events.push_back(e);
        });
    }
    ~Reports() { set_failure_sink({}); }
    // Hands out a copy made under the lock; a reference would let the caller read the list while a
    // report is being added.
    std::vector<std::string> all() {
        std::lock_guard l(m);
        return events;
    }
};

// Goes through a file because sha256_file takes a path. The stream is a temporary, closed at the
// end of its own statement, so all bytes are written before the file is hashed.
std::string digest_of(const std::string& bytes) {
    testutil::TempHome tmp;
    std::ofstream(tmp.file("f"), std::ios::binary) << bytes;
    return updates::verify::sha256_file(tmp.file("f"));
}

// Shows the dialog and waits until its download thread has ended and its
// result has arrived.
void run_download(UpdateDialog& dlg) {
    dlg.show();
    // A fatal failure in this helper returns from the helper alone; the calling test still runs
    // its own checks afterwards.
    QTRY_VERIFY(dlg.worker() != nullptr);
    ASSERT_TRUE(testutil::until_finished(*dlg.worker()));
    // The thread can be over while its result still waits for the event loop. The macro keeps
    // processing events until the in-progress text has given way to the success text or to one of
    // the failure texts.
    QTRY_VERIFY(dlg.status_text() != "업데이트를 다운로드하는 중입니다...");
}

// This makes 300,002 bytes, more than one piece of the slow route below.
const std::string INSTALLER = std::string(300000, 'x') + "MZ";

// The download folders under `tmp`.
std::vector<fs::path> update_dirs(const fs::path& tmp) {
    std::vector<fs::path> out;
    for (const fs::path& p : testutil::files_in(tmp))
        if (p.filename().string().starts_with("Tolvi-Pindo-update-")) out.push_back(p);
    return out;
}

// Points the system's temporary folder at a folder of the test's own.
struct OwnTemp {
    // Has to come before env, whose initialiser reads its path. Destruction runs the other way
    // round, so the variable is dealt with before the folder it names.
    testutil::TempHome dir;
    testutil::ScopedEnv env{"TMPDIR", dir.path().string()};
};

}  // namespace

TEST(UpdateDialog, VerifiedDownloadThenLater) {
    Reports reports;
    OwnTemp tmp;
    testutil::HttpServer server;
    server.route("/setup.exe", testutil::HttpReply{.body = INSTALLER});
    // The manifest carries the digest in capitals while sha256_file gives lower case, so the
    // download passes only if the comparison ignores case.
    std::string upper = digest_of(INSTALLER);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const Json info = {{"version", "0.1.52"}, {"url", server.url("/setup.exe")}, {"sha256", upper}};

    UpdateDialog dlg(info, nullptr, UpdateDialog::Mode::InstallInPlace);
    EXPECT_EQ(dlg.windowTitle(), "Tolvi - Pindo 업데이트");
    // The manifest has no notes key, which brings up this stock sentence. Notes that are present
    // but empty stay empty, as the next test checks.
    EXPECT_EQ(testutil::named<QTextEdit>(dlg, "notes")->toPlainText(), "이번 업데이트의 개선 사항이 적용됩니다.");
    // Installing must stay impossible until the file has arrived and its digest has matched.
    EXPECT_FALSE(testutil::named<QPushButton>(dlg, "Primary")->isEnabled());
    run_download(dlg);
    EXPECT_EQ(dlg.status_text(), "✓ 다운로드 완료 · [지금 설치]를 누르면 업데이트됩니다.");
    EXPECT_EQ(testutil::named<QProgressBar>(dlg, "progress")->value(), 100);
    EXPECT_TRUE(testutil::named<QPushButton>(dlg, "Primary")->isEnabled());
    EXPECT_TRUE(testutil::named<QPushButton>(dlg, "Primary")->isDefault());
    EXPECT_TRUE(reports.all().empty());

    testutil::named<QPushButton>(dlg, "Secondary")->click();
    // Fatal on purpose: the next line dereferences the path.
    ASSERT_TRUE(dlg.install_later_path());
    const fs::path path(dlg.install_later_path()->toStdString());
    EXPECT_EQ(path.filename(), INSTALLER_NAME);
    // Masked to the nine permission bits, the folder's mode must be exactly 0700, so that no other
    // user can read or replace the installer waiting in it.
    EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(dlg.isVisible());
    // The installer lies one folder below the temporary one. The dialog is still alive here, and
    // the folder with it.
    EXPECT_EQ(path.parent_path().parent_path(), tmp.dir.path());
}

TEST(UpdateDialog, TamperedAndFailedDownloads) {
    Reports reports;
    // A temporary folder of its own, to see that neither outcome leaves one behind.
    OwnTemp tmp;
    testutil::HttpServer server;
    // One byte longer than what the digest below was made from. The transfer itself succeeds, so
    // only the digest check can refuse this file.
    server.route("/evil.exe", testutil::HttpReply{.body = INSTALLER + "!"});
    const Json tampered = {
        {"version", "0.1.52"}, {"url", server.url("/evil.exe")}, {"sha256", digest_of(INSTALLER)}, {"notes", ""}};
    {
        UpdateDialog dlg(tampered, nullptr, UpdateDialog::Mode::InstallInPlace);
        EXPECT_EQ(testutil::named<QTextEdit>(dlg, "notes")->toPlainText(), "");
        run_download(dlg);
        EXPECT_EQ(dlg.status_text(),
                  "무결성 검증에 실패해 업데이트를 중단했습니다. (설치본이 변조되었을 수 있습니다.)");
        EXPECT_FALSE(testutil::named<QProgressBar>(dlg, "progress")->isVisible());
        EXPECT_EQ(testutil::named<QPushButton>(dlg, "Secondary")->text(), "닫기");
        EXPECT_FALSE(testutil::named<QPushButton>(dlg, "Primary")->isEnabled());
        // Compares the whole list, so a second report for the same failure would fail the test
        // too.
        EXPECT_EQ(reports.all(), std::vector<std::string>{"update_hash_mismatch"});
        testutil::named<QPushButton>(dlg, "Secondary")->click();
        // Closing after a refused download must not hand out a path, although the same button
        // means "later" after a good one.
        EXPECT_FALSE(dlg.install_later_path());
    }
    {
        // No route is set for this address, so the download itself fails and must give its own
        // text and event name, not those of a digest mismatch.
        const Json missing = {{"version", "0.1.52"}, {"url", server.url("/gone.exe")}, {"sha256", digest_of("")}};
        UpdateDialog dlg(missing, nullptr, UpdateDialog::Mode::InstallInPlace);
        run_download(dlg);
        EXPECT_EQ(dlg.status_text(), "다운로드에 실패했습니다. 잠시 후 다시 안내됩니다.");
        EXPECT_EQ(testutil::named<QPushButton>(dlg, "Secondary")->text(), "닫기");
        // Looks at the last entry because the list still holds the mismatch reported in the block
        // above.
        EXPECT_EQ(reports.all().back(), "update_download_failed");
    }
    // Looked at once both dialogs are destroyed, since a folder may stay as long as its dialog
    // does.
    EXPECT_EQ(update_dirs(tmp.dir.path()), std::vector<fs::path>{});
}

TEST(UpdateDialog, LaterWhileDownloadingLeavesNothingToInstall) {
    OwnTemp tmp;
    testutil::HttpServer server;
    // Seven pieces of at most 50,000 bytes with 30 ms between them take about 180 ms, which leaves
    // time to click while the download is running.
    server.route("/slow.exe", testutil::HttpReply{.body = INSTALLER, .piece = 50000, .pause_ms = 30});
    const Json info = {{"version", "0.1.52"}, {"url", server.url("/slow.exe")}, {"sha256", digest_of(INSTALLER)}};
    {
        UpdateDialog dlg(info, nullptr, UpdateDialog::Mode::InstallInPlace);
        dlg.show();
        QTRY_VERIFY(dlg.worker() != nullptr);
        testutil::named<QPushButton>(dlg, "Secondary")->click();
        ASSERT_TRUE(testutil::until_finished(*dlg.worker()));
        // The closed dialog still takes the result.
        QTRY_VERIFY(testutil::named<QPushButton>(dlg, "Primary")->isEnabled());
        // The choice fell when no verified file existed. The download completing afterwards must
        // not turn it into a deferred install.
        EXPECT_FALSE(dlg.install_later_path());
        EXPECT_EQ(update_dirs(tmp.dir.path()).size(), 1u);
    }
    // Nobody took the installer: it goes with the dialog and its download.
    QTRY_COMPARE(update_dirs(tmp.dir.path()), std::vector<fs::path>{});
}

TEST(UpdateDialog, UnpackagedOffersTheAddressInTheBrowser) {
    testutil::UrlRecorder urls;
    const Json info = {{"version", "0.1.52"},
                       {"url", "https://updates.pindo.example/Tolvi-Pindo-Update.exe"},
                       {"sha256", std::string(64, 'a')},
                       {"notes", "고친 점"}};
    UpdateDialog dlg(info, nullptr, UpdateDialog::Mode::OpenInBrowser);
    dlg.show();
    QApplication::processEvents();  // whatever showing queued has run
    // Showing the dialog in the other mode starts a worker. Here there must be none even after the
    // queued events have run, and the button is usable at once because there is no download to
    // wait for.
    EXPECT_EQ(dlg.worker(), nullptr);
    EXPECT_EQ(testutil::named<QTextEdit>(dlg, "notes")->toPlainText(), "고친 점");
    ASSERT_TRUE(testutil::named<QPushButton>(dlg, "Primary")->isEnabled());
    testutil::named<QPushButton>(dlg, "Primary")->click();
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(urls.urls[0].toString().toStdString(), "https://updates.pindo.example/Tolvi-Pindo-Update.exe");
    EXPECT_FALSE(dlg.install_later_path());
}

TEST(Changelog, ShownOnceAfterAnUpdate) {
    // A home of its own starts without stored settings, which is what makes the first call below a
    // first run.
    testutil::TempHome home;
    testutil::HttpServer server;
    server.route("/pindo-latest.json", testutil::HttpReply{.body = R"({"version":"0.1.52","notes":"피드 메모"})"});
    const std::string feed = server.url("/pindo-latest.json");
    using core::config::get;
    using core::config::set_value;
    using CJ = core::config::Json;

    // First run, the same version, a downgrade: nothing shown, nothing fetched.
    EXPECT_FALSE(take_changelog(feed, "0.1.52"));
    EXPECT_EQ(get("last_seen_version"), "0.1.52");
    // The default would come back if the key were missing, so a null shows that the key was
    // written as null.
    EXPECT_TRUE(get("pending_changelog", "absent").is_null());
    // A record for the version already seen is dropped without being shown.
    set_value("pending_changelog", CJ{{"version", "0.1.52"}, {"notes", "x"}});
    EXPECT_FALSE(take_changelog(feed, "0.1.52"));
    EXPECT_TRUE(get("pending_changelog").is_null());
    EXPECT_FALSE(take_changelog(feed, "0.1.50"));
    EXPECT_EQ(get("last_seen_version"), "0.1.50");
    EXPECT_EQ(server.count("/pindo-latest.json"), 0);

    // The pending record's notes, without a request.
    set_value("pending_changelog", CJ{{"version", "0.1.51"}, {"notes", "기록 메모"}});
    EXPECT_EQ(take_changelog(feed, "0.1.51"), "기록 메모");
    EXPECT_EQ(server.count("/pindo-latest.json"), 0);

    // No record for this version: the feed's notes, fetched once.
    set_value("pending_changelog", CJ{{"version", "v0.1.52"}, {"notes", "다른 표기"}});
    EXPECT_EQ(take_changelog(feed, "0.1.52"), "피드 메모");
    EXPECT_EQ(server.count("/pindo-latest.json"), 1);
    // The call before stored 0.1.52 as seen, so a repeat gives no value and makes no request.
    EXPECT_FALSE(take_changelog(feed, "0.1.52"));
    EXPECT_EQ(server.count("/pindo-latest.json"), 1);

    // A feed behind an error status still gives its notes.
    server.route("/behind-error.json", testutil::HttpReply{.status = 503, .body = R"({"version":"0.1.53","notes":"오류 뒤 메모"})"});
    EXPECT_EQ(take_changelog(server.url("/behind-error.json"), "0.1.53"), "오류 뒤 메모");

    // The feed moved on, or is unreachable: no notes.
    set_value("last_seen_version", "0.1.51");
    EXPECT_EQ(take_changelog(feed, "0.1.51.0"), "");
    // Set back again because the call above moved it on.
    set_value("last_seen_version", "0.1.51");
    EXPECT_EQ(take_changelog("http://127.0.0.1:1/pindo-latest.json", "0.1.52"), "");

    ChangelogDialog dlg("0.1.52", "");
    EXPECT_EQ(dlg.windowTitle(), "Tolvi - Pindo 업데이트 완료");
    // Here empty notes do become a stock sentence, unlike in UpdateDialog, where an empty text is
    // kept.
    EXPECT_EQ(dlg.notes_box()->toPlainText(), "최신 버전으로 업데이트되었습니다.");
    bool heading = false;
    for (auto* l : dlg.findChildren<QLabel*>()) heading = heading || l->text() == "🎉 v0.1.52 로 업데이트되었습니다";
    EXPECT_TRUE(heading);

    // maybe_show_changelog runs the dialog when one is due.
    set_value("last_seen_version", "0.1.0");
    // maybe_show_changelog takes no version from its caller and goes by the application's own, so
    // the record has to carry that one.
    set_value("pending_changelog", CJ{{"version", version::APP_VERSION}, {"notes", "보여 줄 메모"}});
    QString shown;
    // Has to be in place before the call below, which does not return until the dialog has been
    // closed.
    testutil::on_next_modal([&](QWidget* w) {
        if (auto* t = w->findChild<QTextEdit*>()) shown = t->toPlainText();
        testutil::find_button(w, "확인")->click();
    });
    maybe_show_changelog(nullptr, feed);
    EXPECT_EQ(shown, "보여 줄 메모");
}

TEST(AutoUpdater, ThrottledChecksAndOneOfferPerRun) {
    testutil::TempHome home;
    std::vector<std::uint8_t> secret(32);
    std::mt19937 rng(std::random_device{}());
    for (auto& c : secret) c = std::uint8_t(rng());
    // The digest only needs the right form; in browser mode no file is downloaded to compare it
    // with.
    const std::string url = "https://updates.pindo.example/Tolvi-Pindo-Update.exe", sha(64, 'b');
    const Json manifest = {{"version", "9.0"},
                           {"url", url},
                           {"sha256", sha},
                           {"sig", updates::verify::to_hex(updates::ed25519::sign(
                                       secret, updates::verify::manifest_message("9.0", url, sha)))}};
    testutil::HttpServer server;
    server.route("/pindo-latest.json", testutil::HttpReply{.body = manifest.dump()});

    // The updater's clock reads this variable by reference, so the test moves time by changing it
    // and never has to sleep.
    double now = 1000.0;
    UpdaterFeed feed;
    feed.manifest_url = server.url("/pindo-latest.json");
    feed.trust.public_key_hex = updates::verify::to_hex(updates::ed25519::secret_to_public(secret));
    feed.trust.allowed_hosts = {"updates.pindo.example"};
    feed.clock = [&] { return now; };
    feed.dialog_mode = UpdateDialog::Mode::OpenInBrowser;
    // Declared before the updater that is given its address, and therefore destroyed after it.
    QWidget win;
    AutoUpdater updater(&win, feed);

    int offers = 0;
    // Waits for a running check to end, then delivers what its thread has queued. An offer opens
    // and is answered inside this event processing. When no check was ever started there is
    // nothing to wait for.
    auto settle = [&] {
        if (updater.checker()) {
            EXPECT_TRUE(testutil::until_finished(*updater.checker()));
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    testutil::on_next_modal([&](QWidget* w) {
        ++offers;
        EXPECT_EQ(w->windowTitle(), "Tolvi - Pindo 업데이트");
        static_cast<QDialog*>(w)->reject();
    });
    updater.check();
    settle();
    QTRY_COMPARE(offers, 1);
    EXPECT_EQ(server.count("/pindo-latest.json"), 1);

    // The clock stands at 1010, 10 s after the check accepted at 1000, so no request may go out.
    now += 10;  // throttled
    updater.check();
    settle();
    EXPECT_EQ(server.count("/pindo-latest.json"), 1);

    now += 5;  // 15 s after the accepted check: accepted, but the version was offered
    // Kept to show below that the repeated find did not build a second dialog.
    auto* first_dialog = updater.dialog();
    updater.check();
    settle();
    EXPECT_EQ(server.count("/pindo-latest.json"), 2);
    EXPECT_EQ(updater.dialog(), first_dialog);
    EXPECT_EQ(offers, 1);

    // Becoming inactive never checks; becoming active does (after the throttle).
    now += 20;
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    settle();
    EXPECT_EQ(server.count("/pindo-latest.json"), 2);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(server.count("/pindo-latest.json"), 3);
    EXPECT_FALSE(updater.quit_install());
}

TEST(AutoUpdater, DeferredInstallSavesNotesAtQuit) {
    testutil::TempHome home;
    testutil::ScopedEnv tmp("TMPDIR", home.path().string());
    testutil::HttpServer server;
    server.route("/setup.exe", testutil::HttpReply{.body = INSTALLER});
    const Json info = {{"version", "0.1.60"},
                       {"url", server.url("/setup.exe")},
                       {"sha256", digest_of(INSTALLER)},
                       {"notes", "나중에 설치"}};
    UpdaterFeed feed;
    // No manifest is served here, so the only offer is the one the test emits itself.
    feed.manifest_url = server.url("/none.json");
    feed.dialog_mode = UpdateDialog::Mode::InstallInPlace;
    QWidget win;
    AutoUpdater updater(&win, feed);
    testutil::on_next_modal([&](QWidget* w) {
        auto* dlg = static_cast<UpdateDialog*>(w);
        // Answered once the download has ended (verified, or not: then the test fails below).
        QTimer* poll = new QTimer(dlg);
        QObject::connect(poll, &QTimer::timeout, dlg, [dlg] {
            // An enabled Primary means a verified file, and the close label a failed one. Clicking
            // in both cases keeps a failed download from blocking the test for ever.
            if (testutil::named<QPushButton>(*dlg, "Primary")->isEnabled() || testutil::named<QPushButton>(*dlg, "Secondary")->text() == "닫기") testutil::named<QPushButton>(*dlg, "Secondary")->click();
        });
        poll->start(20);
    });
    // The offer comes as the running check reports a verified manifest.
    updater.check();
    // The dialog runs and is answered within this emit, which is why the deferred install can be
    // checked on the next line.
    emit updater.checker()->found(info);
    ASSERT_TRUE(updater.quit_install());
    EXPECT_EQ(updater.quit_install()->first["version"], "0.1.60");
    // The signal is private to Qt and cannot be emitted directly, so it is invoked by name. The
    // direct connection runs its slots before the call returns, without the application really
    // quitting.
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    // This is the record take_changelog looks for when the new version first starts.
    EXPECT_EQ(core::config::get("pending_changelog"),
              core::config::Json({{"version", "0.1.60"}, {"notes", "나중에 설치"}}));
    // Nothing can start the installer here: its folder goes with the quit.
    EXPECT_EQ(update_dirs(home.path()), std::vector<fs::path>{});
}
