/*
 * Drives ensure_asset from request to answer against a loopback server, with a temporary home
 * holding the cache. Each test sets up routes, asks for an asset while the event loop turns, and
 * then compares the answer, the message boxes collected by ModalAnswers, the files in the cache
 * and the server's request counts. The cases cover a plain file, an archive that is unpacked,
 * failures, a cancel by the user and a parent that is destroyed. The answer arrives through a
 * callback, so nothing may be checked before the loop has delivered it.
 */
#include "widgets/asset_download.h"

#include "core/errors.h"
#include "core/jobs.h"

#include "support/gui_util.h"
#include "support/http_server.h"
#include "support/modal_answers.h"
#include "support/test_util.h"
#include "support/zip_builder.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using testutil::HttpReply;
using testutil::HttpServer;
using core::assets::Asset;
using widgets::asset_download::ensure_asset;

namespace {

// Calls `seen` for every widget the application shows while it lives.
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(std::function<void(QObject*)> seen) : _seen(std::move(seen)) {
        // A filter on the application object sees the events of the other objects in its thread
        // too, so the dialog need not exist yet.
        qApp->installEventFilter(this);
    }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }
    // Returning false lets the event go on to its receiver; true would swallow it.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show) _seen(o);
        return false;
    }

private:
    std::function<void(QObject*)> _seen;
};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const QString LABEL = widgets::asset_download::model_label("배경 제거 고품질 AI 모델", 170);

// Asks for the asset and turns the event loop until the answer comes.
std::optional<fs::path> ensure(QWidget* parent, const Asset& asset, const QString& label) {
    using Answer = std::optional<fs::path>;
    // The outer optional says whether an answer came at all, the inner one whether the asset is
    // there. Both are folded into one, so an empty result alone does not tell a refusal from a
    // missing answer; the checks on the message boxes do.
    return testutil::answer_of<Answer>([&](auto done) { ensure_asset(parent, asset, label, done); }).value_or(Answer{});
}

}  // namespace

TEST(EnsureAsset, DownloadsOnceThenFindsItInTheCache) {
    EXPECT_EQ(LABEL, "배경 제거 고품질 AI 모델 (약 170MB)");
    testutil::TempHome home;
    HttpServer server;
    // 11 bytes in pieces of 4 make three pieces, with pauses that stretch the download over
    // several turns of the event loop.
    server.route("/m", HttpReply{.body = "model bytes", .piece = 4, .pause_ms = 5});
    QWidget parent;
    parent.show();
    testutil::ModalAnswers answers;
    // The dialog is window-modal over the parent and titled as the user reads
    // it; the timer sees it, so the event loop turns while the file comes.
    QString title;
    // Starts with a value the dialog must not have, so the later check passes only if a dialog was
    // really shown.
    Qt::WindowModality modality = Qt::NonModal;
    // The dialog is seen when it shows, however short the download.
    ShowWatcher spy([&](QObject* o) {
        // Other widgets pass through the watcher too, the message boxes among them. Reading at the
        // show event requires the title and modality to be set before the dialog is shown.
        if (auto* d = qobject_cast<QProgressDialog*>(o)) {
            title = d->windowTitle();
            modality = d->windowModality();
        }
    });
    const Asset a{.url = server.url("/m"), .filename = "m.onnx", .sha256 = testutil::sha256_hex("model bytes")};
    // The call returns at once and the answer comes through the event loop.
    bool called = false;
    std::optional<fs::path> path;
    // Called directly and not through ensure(), which would hide whether the callback already ran
    // inside the call.
    ensure_asset(&parent, a, LABEL, [&](const std::optional<fs::path>& p) {
        called = true;
        path = p;
    });
    EXPECT_FALSE(called);
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 60000));
    ASSERT_TRUE(path);
    EXPECT_EQ(slurp(*path), "model bytes");
    EXPECT_EQ(title, "자동 다운로드");
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_EQ(ensure(&parent, a, LABEL), path);
    // Still one request after two calls: the second answer came from the cache.
    EXPECT_EQ(server.count("/m"), 1);
}

TEST(EnsureAsset, WarnsOnFailureAndStaysQuietOnCancel) {
    testutil::TempHome home;
    HttpServer server;
    // Announces 1 GiB and keeps sending slowly, so the download is still running when the cancel
    // button is pressed.
    server.route("/slow", HttpReply{.body = "x", .content_length = 1 << 30, .pause_ms = 10, .endless = true});
    QWidget parent;
    parent.show();
    testutil::ModalAnswers answers;
    server.route("/broken", HttpReply{.status = 500, .body = "oops"});
    // A server that answers says what it answered; only a missing connection
    // is told to check the connection.
    const struct {
        std::string url;
        QString said;
    } failures[] = {
        {server.url("/missing"), "서버가 파일을 주지 않았습니다 (HTTP error 404 Not Found)."},
        {server.url("/broken"), "서버가 파일을 주지 않았습니다 (HTTP error 500 Internal Server Error)."},
        {"http://example.com/x", "네트워크에 연결하지 못했습니다. 인터넷 연결을 확인해 주세요."},
    };
    for (const auto& f : failures) {
        // Boxes pile up across the rounds, and the count of one below is meant for this address
        // alone.
        answers.boxes.clear();
        EXPECT_FALSE(ensure(&parent, {.url = f.url, .filename = "a"}, LABEL));
        ASSERT_EQ(answers.boxes.size(), 1u) << f.url;
        EXPECT_EQ(answers.boxes[0].title, "다운로드 실패");
        // Only the beginning is compared, since more text may follow the reason.
        EXPECT_TRUE(answers.last_text().startsWith(LABEL + "\n\n받지 못했습니다: " + f.said))
            << answers.last_text().toStdString();
        EXPECT_EQ(answers.last_text().contains("인터넷 연결"), f.url.starts_with("http://example")) << f.url;
    }
    // No address in this build: not installed, and how to get it; nothing is requested.
    answers.boxes.clear();
    const Asset none{.filename = "n.onnx", .setup_script = "scripts/fetch-n.sh", .url_setting = "PINDO_N_URL"};
    EXPECT_FALSE(ensure(&parent, none, LABEL));
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "설치되지 않음");
    // The text comes from the same function the core uses, so the dialog cannot drift from it
    // unnoticed.
    EXPECT_EQ(answers.last_text(), LABEL + "\n\n" + QString::fromStdString(core::assets::not_installed_text(none)));
    EXPECT_TRUE(answers.last_text().contains("bash scripts/fetch-n.sh"));
    EXPECT_FALSE(answers.last_text().contains("인터넷"));
    EXPECT_TRUE(parent.findChildren<QProgressDialog*>().isEmpty() ||
                !parent.findChild<QProgressDialog*>()->isVisible());
    answers.boxes.clear();
    // Pressing "취소" while the body streams: nothing is kept and nothing is said.
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        auto* d = parent.findChild<QProgressDialog*>();
        // Waits for a visible dialog and for the request to reach the server. A click before that
        // would cancel a download that had not started, and the check for leftovers would prove
        // little.
        if (!d || !d->isVisible() || server.count("/slow") == 0) return;
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == "취소") b->click();
    });
    canceller.start(20);
    // The timer runs inside the event loop that this call turns, so the click happens while it
    // waits.
    EXPECT_FALSE(ensure(&parent, {.url = server.url("/slow"), .filename = "b"}, LABEL));
    canceller.stop();
    EXPECT_TRUE(answers.boxes.empty());
    // The body is collected under the file name with ".part" added. After a cancel neither that
    // nor the final name may remain.
    EXPECT_FALSE(fs::exists(core::assets::cache_dir() / "b.part"));
    EXPECT_FALSE(fs::exists(core::assets::cache_dir() / "b"));
}

TEST(EnsureAsset, UnpacksArchivesAndRefusesHostileOnes) {
    testutil::TempHome home;
    const fs::path made = home.file("made.zip");
    testutil::write_zip(made, {{"pkg/tool.exe", "tool"}});
    // Read into memory now, because the next archive is written to the same path.
    const std::string good = slurp(made);
    // Unpacked into the folder "h" of the cache, pkg/.. leads back to h, the next step to the
    // cache and the last to the cache's parent. That is where the check below looks for evil.txt.
    testutil::write_zip(made, {{"pkg/../../../evil.txt", "evil"}});
    const std::string evil = slurp(made);
    HttpServer server;
    server.route("/good.zip", HttpReply{.body = good});
    server.route("/evil.zip", HttpReply{.body = evil});
    server.route("/notzip", HttpReply{.body = "plain text"});
    QWidget parent;
    testutil::ModalAnswers answers;
    const fs::path cache = core::assets::cache_dir();

    // An old archive lying in the cache does not count: it is fetched again and replaced.
    std::ofstream(cache / "e.zip") << "stale";
    const Asset a{
        .url = server.url("/good.zip"), .filename = "e.zip", .unzip_dir = "e", .sha256 = testutil::sha256_hex(good)};
    const auto folder = ensure(&parent, a, "엔진");
    ASSERT_TRUE(folder);
    // For an archive the answer is the unpacked folder, not the zip, which is deleted once it has
    // been unpacked.
    EXPECT_EQ(*folder, cache / "e");
    EXPECT_EQ(slurp(cache / "e" / "pkg" / "tool.exe"), "tool");
    EXPECT_FALSE(fs::exists(cache / "e.zip"));
    // The folder alone now counts as installed, so no second request is made.
    EXPECT_EQ(ensure(&parent, a, "엔진"), folder);
    EXPECT_EQ(server.count("/good.zip"), 1);
    EXPECT_TRUE(answers.boxes.empty());

    for (const char* route : {"/evil.zip", "/notzip"}) {
        answers.boxes.clear();
        // No digest is given, so the download itself succeeds and the failure has to come from the
        // unpacking.
        EXPECT_FALSE(ensure(&parent, {.url = server.url(route), .filename = "h.zip", .unzip_dir = "h"}, "엔진"));
        ASSERT_EQ(answers.boxes.size(), 1u) << route;
        EXPECT_EQ(answers.boxes[0].title, "압축 해제 실패") << route;
        EXPECT_TRUE(answers.boxes[0].text.startsWith("엔진\n\n압축을 풀지 못했습니다.\n")) << route;
        // The last line of the box is the reason. It must contain Korean text and not just a raw
        // library message.
        EXPECT_TRUE(core::errors::has_hangul(answers.boxes[0].text.section('\n', -1))) << route;
        // The archive stays after a failed unpacking, but no half-filled folder does; a folder
        // left behind could be taken for an installed asset.
        EXPECT_TRUE(fs::exists(cache / "h.zip")) << route;
        EXPECT_FALSE(fs::exists(cache / "h")) << route;
        EXPECT_FALSE(fs::exists(home.path() / "evil.txt"));
        EXPECT_FALSE(fs::exists(cache.parent_path() / "evil.txt"));
    }
    // A tampered archive never reaches the unpacking.
    answers.boxes.clear();
    // The digest of the good archive is paired with the body of the other one. The title is that
    // of a failed download, which shows that the check comes before the unpacking, and the zip is
    // removed.
    EXPECT_FALSE(ensure(
        &parent,
        {.url = server.url("/evil.zip"), .filename = "t.zip", .unzip_dir = "t", .sha256 = testutil::sha256_hex(good)},
        "엔진"));
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "다운로드 실패");
    EXPECT_TRUE(answers.last_text().contains("SHA-256"));
    EXPECT_FALSE(fs::exists(cache / "t.zip"));
}

TEST(EnsureAsset, AParentThatGoesCancelsItsDownloadUnheard) {
    testutil::TempHome home;
    HttpServer server;
    server.route("/slow", HttpReply{.body = "x", .content_length = 1 << 30, .pause_ms = 10, .endless = true});
    testutil::ModalAnswers answers;
    // Taken as a baseline, since jobs from elsewhere in the process may still be alive.
    const std::size_t before = core::jobs::alive_count();
    auto parent = std::make_unique<QWidget>();
    parent->show();
    bool called = false;
    // Called directly, since ensure() would wait for an answer that must not come here.
    ensure_asset(parent.get(), {.url = server.url("/slow"), .filename = "c"}, LABEL,
                 [&](const std::optional<fs::path>&) { called = true; });
    // Makes sure the dialog is up and the request has arrived, so that the parent goes in the
    // middle of a download.
    ASSERT_TRUE(QTest::qWaitFor([&] { return parent->findChild<QProgressDialog*>() && server.count("/slow") > 0; }));
    parent.reset();
    // The download stops and nobody is told: the page that asked is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return core::jobs::alive_count() == before; }, 30000));
    // Delivers anything still queued, so that a late answer would be noticed by the check that
    // follows.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_FALSE(fs::exists(core::assets::cache_dir() / "c.part"));
    EXPECT_FALSE(fs::exists(core::assets::cache_dir() / "c"));
}
