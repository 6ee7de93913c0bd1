// The update path without widgets: version order, manifest checks against a
// loopback feed, the offer policy, the installer download with its digest
// check, the pending changelog and the install batch.
#include "updates/updater.h"

#include "core/config.h"
#include "support/http_server.h"
#include "support/media_fixture.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fstream>
#include <mutex>
#include <random>

using namespace updates;
using updates::ed25519::Bytes;
namespace fs = std::filesystem;

namespace {

std::string hex(const Bytes& b) { return updates::verify::to_hex(b); }

// Collects the failure reports of one test.
struct Reports {
    // The sink may run on another thread than the test body, so one lock covers both its append
    // and the copy taken by all().
    std::mutex m;
    std::vector<std::pair<std::string, ReportData>> seen;
    // The sink captures this, so the object has to stay in place while it is registered. The
    // destructor puts an empty sink back, so a report made after the test does not reach a dead
    // object.
    Reports() {
        set_failure_sink([this](const std::string& e, const ReportData& d) {
            std::lock_guard l(m);
            seen.emplace_back(e, d);
        });
    }
    ~Reports() { set_failure_sink({}); }
    // Returns a copy taken under the lock, so a test can index it freely. The copy does not grow:
    // a test that triggers more failures has to call this again.
    std::vector<std::pair<std::string, ReportData>> all() {
        std::lock_guard l(m);
        return seen;
    }
};

// Appears in signed manifests and in the trust list only. The tests fetch from the loopback
// server, and .example is a reserved domain that does not resolve.
const std::string HOST = "updates.pindo.example";

// Stands in for the publisher: it holds a key pair, a Trust that accepts it, and manifests signed
// with the secret half. Passing trust to a check makes these manifests verify, unless they are
// changed after signing.
struct Feed {
    Bytes secret = Bytes(32, 0);
    updates::verify::Trust trust;
    Feed() {
        // The key differs on each run, so no expectation may depend on the value of a key or a
        // signature.
        std::mt19937 rng(std::random_device{}());
        for (auto& c : secret) c = std::uint8_t(rng());
        trust.public_key_hex = hex(updates::ed25519::secret_to_public(secret));
        // This limits the host in the manifest's url, not the address the manifest came from: the
        // feed itself is served from loopback and is still accepted.
        trust.allowed_hosts = {HOST};
    }
    // The signature covers version, url and sha, so changing one of them afterwards breaks it. The
    // notes are outside the signed message. The default digest is well formed but belongs to no
    // file, which is enough for tests that stop at the manifest.
    Json manifest(const std::string& version, const std::string& sha = std::string(64, 'a')) const {
        const std::string url = "https://" + HOST + "/Tolvi-Pindo-Update.exe";
        return Json{{"version", version},
                    {"url", url},
                    {"sha256", sha},
                    {"sig", hex(updates::ed25519::sign(secret, updates::verify::manifest_message(version, url, sha)))},
                    {"notes", "메모"}};
    }
};

std::string sha_of(const fs::path& p) { return updates::verify::sha256_file(p); }

}  // namespace

// Components stay digit strings, so their length has no numeric limit. The text is split at dots,
// everything but decimal digits is dropped from each piece, leading zeros go, and an empty piece
// becomes "0". For "1.2-beta3" the pieces are "1" and "2-beta3", giving 1 and 23; for "2.0rc1" the
// second piece becomes "01", then "1".
TEST(Updater, ParseVersionTable) {
    struct Case {
        QString text;
        ParsedVersion want;
    };
    const Case cases[] = {
        {"0.1.51", {"0", "1", "51"}},
        {"10.0.0", {"10", "0", "0"}},
        {"v1.2.3", {"1", "2", "3"}},
        {"vvv1.2.3", {"1", "2", "3"}},
        {"  1.2.3 \t", {"1", "2", "3"}},
        {" v1.2.3", {"1", "2", "3"}},
        {"V1.2.3", {"1", "2", "3"}},
        {"", {"0"}},
        {"v", {"0"}},
        {".", {"0", "0"}},
        {"1..2", {"1", "0", "2"}},
        {"1.2.", {"1", "2", "0"}},
        {"01.002", {"1", "2"}},
        {"1.2-beta3", {"1", "23"}},
        {"2.0rc1", {"2", "1"}},
        {QString::fromUtf8("１.２.３"), {"1", "2", "3"}},          // full-width
        {QString::fromUtf8("١٢.٣"), {"12", "3"}},                  // Arabic-Indic
        {QString::fromUtf8("\U0001D7D9.\U0001D7DA"), {"1", "2"}},  // mathematical digits beyond the BMP
        {QString::fromUtf8("²1.①"), {"1", "0"}},                   // digits without a decimal value
        {"123456789012345678901234567890.1", {"123456789012345678901234567890", "1"}},
        {"1.2 .3", {"1", "2", "3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(updates::detail::parse_ver(c.text), c.want) << c.text.toStdString();
}

TEST(Updater, VersionOrder) {
    struct Case {
        const char *remote, *local;
        bool newer;
    };
    const Case cases[] = {
        {"0.1.52", "0.1.51", true},
        {"0.1.51", "0.1.51", false},
        {"v0.2", "0.1.51", true},
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"0.1.51.0", "0.1.51", true},
        {"0.1.51", "0.1.51.0", false},
        {"1.2-beta3", "1.20", true},
        {"", "0", false},
        {"V2.0", "1.99", true},
        {"1.123456789012345678901234567891", "1.123456789012345678901234567890", true},
        {"1.99999999999999999999999999999", "1.100000000000000000000000000000", false},
        {"1.00000000000000000000000000000000002", "1.1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_newer(c.remote, c.local), c.newer) << c.remote << " vs " << c.local;
}

// A check returns the manifest only when it is verified and newer. The reports tell the refusals
// apart: an old version or an unreadable reply is quiet, while a manifest that fails verification
// is reported.
TEST(Updater, ManifestChecksAgainstALoopbackFeed) {
    Reports reports;
    Feed feed;
    testutil::HttpServer server;
    server.route("/new.json", testutil::HttpReply{.body = feed.manifest("0.1.52").dump()});
    server.route("/same.json", testutil::HttpReply{.body = feed.manifest("0.1.51").dump()});
    server.route("/older.json", testutil::HttpReply{.body = feed.manifest("0.1.9").dump()});
    Json tampered = feed.manifest("0.1.99");
    // Changed after signing, so the signature still belongs to 0.1.99. The new version is also
    // above 0.1.51, which leaves the signature as the reason for refusal.
    tampered["version"] = "0.1.999999999999999999999999";
    server.route("/tampered.json", testutil::HttpReply{.body = tampered.dump()});
    server.route("/notjson.json", testutil::HttpReply{.body = "<html>"});
    server.route("/array.json", testutil::HttpReply{.body = "[1,2]"});
    server.route("/empty.json", testutil::HttpReply{.body = ""});
    // The manifest behind the padding is valid and newer, so only the size of the reply can make
    // this check fail.
    server.route("/huge.json", testutil::HttpReply{.body = std::string(200000, ' ') + feed.manifest("0.2").dump()});

    auto found = check_once(server.url("/new.json"), "0.1.51", feed.trust);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["notes"], "메모");
    EXPECT_FALSE(check_once(server.url("/same.json"), "0.1.51", feed.trust));
    // As text "0.1.9" sorts after "0.1.51"; as numbers 9 is below 51, so there is no update.
    EXPECT_FALSE(check_once(server.url("/older.json"), "0.1.51", feed.trust));
    EXPECT_FALSE(check_once(server.url("/notjson.json"), "0.1.51", feed.trust));
    EXPECT_FALSE(check_once(server.url("/array.json"), "0.1.51", feed.trust));
    EXPECT_FALSE(check_once(server.url("/missing.json"), "0.1.51", feed.trust));  // 404
    EXPECT_FALSE(check_once(server.url("/huge.json"), "0.1.51", feed.trust));
    // None of the refusals so far counts as a failure worth reporting. The list must be empty here
    // because the entries below are found by index.
    EXPECT_TRUE(reports.all().empty());

    // The built-in trust of this build has no key: nothing verifies.
    EXPECT_FALSE(check_once(server.url("/new.json"), "0.1.51"));
    // This report takes index 0, so the tampered manifest is at index 1 and the empty reply at
    // index 2.
    ASSERT_EQ(reports.all().size(), 1u);

    EXPECT_FALSE(check_once(server.url("/tampered.json"), "0.1.51", feed.trust));
    EXPECT_FALSE(check_once(server.url("/empty.json"), "0.1.51", feed.trust));
    const auto seen = reports.all();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].first, "update_manifest_invalid");
    // The reported version is cut to 20 characters: "0.1." and 16 of the 24 nines.
    EXPECT_EQ(seen[1].second["remote_version"], "0.1.9999999999999999");
    EXPECT_EQ(seen[1].second["app_version"], "0.1.51");
    // An empty reply has no version to quote, yet it is reported, unlike the HTML page and the
    // array above.
    EXPECT_EQ(seen[2].second["remote_version"], "");
}

// The feed's status is not examined: a manifest behind an error status is
// judged like any other, and an empty error page is an invalid manifest.
TEST(Updater, ErrorStatusesAreJudgedByTheirBody) {
    Reports reports;
    Feed feed;
    testutil::HttpServer server;
    server.route("/moved.json", testutil::HttpReply{.status = 500, .body = feed.manifest("0.1.52").dump()});
    server.route("/blank.json", testutil::HttpReply{.status = 404, .body = ""});
    server.route("/big.json", testutil::HttpReply{.status = 500, .body = std::string(200000, ' ')});
    const auto found = check_once(server.url("/moved.json"), "0.1.51", feed.trust);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["version"], "0.1.52");
    // An empty body is a value, not a missing one, so check_once goes on to judge it and reports
    // it. A body over the limit gives no value at all, as the next line shows.
    EXPECT_EQ(fetch_small(server.url("/blank.json"), std::chrono::seconds(5)), "");
    EXPECT_FALSE(fetch_small(server.url("/big.json"), std::chrono::seconds(5)));
    EXPECT_FALSE(check_once(server.url("/blank.json"), "0.1.51", feed.trust));
    const auto seen = reports.all();
    // The one report comes from the blank page. Neither the accepted manifest nor the two direct
    // fetches add to the list.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "update_manifest_invalid");
}

// Manifests beyond their bounds are refused while they are read, before any
// check or report: a deep one costs no stack, and what is reported of an odd
// version is its start only.
TEST(Updater, ManifestsAreBoundedAtParse) {
    Reports reports;
    Feed feed;
    // 30000 opening and 30000 closing brackets plus 13 other characters make 60013 bytes of
    // well-formed JSON.
    const std::string deep = "{\"version\": " + std::string(30000, '[') + std::string(30000, ']') + "}";
    // Makes sure the text is within the byte limit, so that the refusal below is due to its depth
    // and not its size.
    ASSERT_LT(deep.size(), updates::verify::MAX_MANIFEST_BYTES);
    std::string many = "{\"version\": [";
    // 5000 elements in about 10 KB: shallow and small, so only the number of values can be out of
    // bounds.
    for (int i = 0; i < 5000; ++i) many += i ? ",0" : "0";
    many += "]}";
    for (const std::string& body : {deep, many}) {
        // Both entry points must refuse: the parser itself, and the judge that would otherwise go
        // on to verification and a report.
        EXPECT_FALSE(parse_manifest(body));
        EXPECT_FALSE(judge_manifest(body, "0.1.51", feed.trust));
    }
    EXPECT_TRUE(reports.all().empty());

    // Small enough to parse, but the version is an array and not a string, so the manifest is
    // judged and reported. The report quotes the value as compact JSON, which is why the spaces
    // written here are missing from the expected text.
    const std::string odd = "{\"version\": [[\"0.1.52\", 1], {\"k\": \"" + std::string(1000, 'v') + "\"}]}";
    EXPECT_FALSE(judge_manifest(odd, "0.1.51", feed.trust));
    const auto seen = reports.all();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second["remote_version"], "[[\"0.1.52\",1],{\"k\":\"");  // the first 20 characters
}

// A refused check leaves the time of the last accepted one alone. After 100, the check at 110 is
// refused and last stays 100, so 115 is 15 later and passes. Had 110 been stored, 115 would be
// only 5 later. From 115, 129.9 is 14.9 later and too early.
TEST(Updater, ChecksAreThrottledAndVersionsOfferedOnce) {
    OfferPolicy p;
    EXPECT_TRUE(p.accept_check(100.0));
    EXPECT_FALSE(p.accept_check(110.0));
    EXPECT_EQ(p.last, 100.0);
    EXPECT_TRUE(p.accept_check(115.0));
    EXPECT_FALSE(p.accept_check(129.9));

    const Json a = {{"version", "0.1.52"}}, b = {{"version", "0.1.53"}};
    // A manifest without a version is not offered.
    EXPECT_FALSE(p.take_offer(Json::object(), false));
    EXPECT_FALSE(p.take_offer(a, true));  // over an open dialog: not remembered
    EXPECT_TRUE(p.take_offer(a, false));
    EXPECT_FALSE(p.take_offer(a, false));  // once per run
    // What is remembered is the version, so a different one can still be offered in the same run.
    EXPECT_TRUE(p.take_offer(b, false));
}

TEST(Updater, DownloadReportsProgressAndFailures) {
    Reports reports;
    testutil::TempHome home;
    // new_private_update_dir follows TMPDIR, so the update folders are created inside the
    // temporary home.
    testutil::ScopedEnv tmp("TMPDIR", home.path().string());
    std::string installer(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = char(i * 7 % 253);
    testutil::HttpServer server;
    // 3 MiB in pieces of 1 MiB with pauses between them, so the body arrives in several steps and
    // progress has something to report.
    server.route("/setup.exe", testutil::HttpReply{.body = installer, .piece = 1 << 20, .pause_ms = 5});
    server.route("/nolength.exe", testutil::HttpReply{.body = installer, .content_length = -2});

    const fs::path dir = new_private_update_dir();
    ASSERT_FALSE(dir.empty());
    // Compares the whole permission mask: the owner has full access, and group and others have
    // none.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    const fs::path other = new_private_update_dir();
    EXPECT_NE(other, dir);  // never an existing folder
    fs::remove_all(other);
    const fs::path dest = dir / INSTALLER_NAME;

    std::vector<int> progress;
    ASSERT_TRUE(download_installer(server.url("/setup.exe"), dest, [&](int v) { progress.push_back(v); }));
    EXPECT_EQ(fs::file_size(dest), installer.size());
    ASSERT_FALSE(progress.empty());
    // Progress is a percentage that does not go backwards and ends at 100.
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    progress.clear();
    // Writes over the file from the first download, so an existing destination is no error.
    // Without an announced length there is no total to take a percentage of, so the callback is
    // not called and the list stays empty.
    ASSERT_TRUE(download_installer(server.url("/nolength.exe"), dest, [&](int v) { progress.push_back(v); }));
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(fs::file_size(dest), installer.size());
    EXPECT_TRUE(reports.all().empty());

    EXPECT_FALSE(download_installer(server.url("/gone.exe"), dest, {}));
    // The server would deliver this file; it is the missing destination folder that fails. No HTTP
    // error is involved, so its report has no status.
    EXPECT_FALSE(download_installer(server.url("/setup.exe"), dir / "no-such-folder" / "x.exe", {}));
    const auto seen = reports.all();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "update_download_failed");
    EXPECT_EQ(seen[0].second["status"], 404);
    EXPECT_EQ(seen[0].second["url"], server.url("/gone.exe"));
    EXPECT_EQ(seen[0].second["error"], "HTTPError");
    // app_version first, then the caller's values, then the failure's.
    std::vector<std::string> keys;
    // Alphabetical order would put "error" before "url", so the expected list also shows that
    // ReportData keeps the order of insertion.
    for (auto it = seen[0].second.begin(); it != seen[0].second.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "url", "error", "status"}));
    EXPECT_FALSE(seen[1].second.contains("status"));

    // A cancelled download is silent.
    std::stop_source stop;
    // Stopped before the call, so the outcome does not depend on timing. The call returns false
    // like a failure does, but the count of reports stays at 2.
    stop.request_stop();
    EXPECT_FALSE(download_installer(server.url("/setup.exe"), dest, {}, stop.get_token()));
    EXPECT_EQ(reports.all().size(), 2u);
    fs::remove_all(dir);
}

// An endless body, or one announced past the ceiling, ends the download as a
// failure, with nothing left at the destination.
TEST(Updater, DownloadIsBoundedInSize) {
    Reports reports;
    testutil::TempHome home;
    testutil::HttpServer server;
    server.route("/endless.exe", testutil::HttpReply{.body = "MZ", .content_length = -2, .endless = true});
    // Announced one byte past the ceiling; only two bytes would follow.
    server.route("/huge.exe", testutil::HttpReply{.body = "MZ", .content_length = MAX_INSTALLER_BYTES + 1});
    const fs::path dest = home.file(INSTALLER_NAME);

    // 262144 bytes, passed in place of the default ceiling so that an endless body reaches the
    // limit quickly.
    constexpr std::int64_t bound = 256 << 10;
    bool progressed = false;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(download_installer(server.url("/endless.exe"), dest, {}, {}, DOWNLOAD_TIMEOUT, bound));
    // Shows that the byte count ended the download. One that kept reading the endless body would
    // run past this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_FALSE(fs::exists(dest));
    // The default bound is the ceiling, refused from the announcement alone.
    EXPECT_FALSE(download_installer(server.url("/huge.exe"), dest, [&](int) { progressed = true; }));
    EXPECT_FALSE(fs::exists(dest));
    // The callback was not called even once, so the refusal came before any of the body was
    // counted.
    EXPECT_FALSE(progressed);

    const auto seen = reports.all();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& [event, data] : seen) {
        EXPECT_EQ(event, "update_download_failed");
        // Both cases carry the same error name, whether the limit was met while reading or in the
        // announced length.
        EXPECT_EQ(data["error"], "ContentTooLarge");
    }
}

TEST(Updater, TamperedInstallerIsRejectedAndDeleted) {
    Reports reports;
    testutil::TempHome home;
    testutil::ScopedEnv tmp("TMPDIR", home.path().string());
    testutil::HttpServer server;
    // Both texts are 17 bytes long, so a size comparison could not tell them apart; only the
    // digest can.
    const std::string good = "MZ good installer", bad = "MZ evil installer";
    server.route("/good.exe", testutil::HttpReply{.body = good});
    server.route("/bad.exe", testutil::HttpReply{.body = bad});
    const fs::path dir = new_private_update_dir();
    const fs::path dest = dir / INSTALLER_NAME;

    ASSERT_TRUE(download_installer(server.url("/good.exe"), dest, {}));
    const std::string sha = sha_of(dest);
    // The manifest's digest is in upper case here, while sha256_file gave the text it was made
    // from. Settling must ignore the case.
    std::string upper = sha;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const Json info = {{"version", "0.2"}, {"url", "https://" + HOST + "/x.exe"}, {"sha256", upper}};
    EXPECT_EQ(settle_download(dest, info), DownloadOutcome::Ready);
    EXPECT_TRUE(fs::exists(dest));

    // Replaces the good file at the same path while info still holds the good digest.
    ASSERT_TRUE(download_installer(server.url("/bad.exe"), dest, {}));
    EXPECT_EQ(settle_download(dest, info), DownloadOutcome::HashMismatch);
    EXPECT_FALSE(fs::exists(dest));
    auto seen = reports.all();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "update_hash_mismatch");
    // The report quotes the first 16 characters of the expected digest as the manifest wrote it,
    // here in upper case.
    EXPECT_EQ(seen[0].second["expected"], upper.substr(0, 16));
    EXPECT_EQ(seen[0].second["url"], "https://" + HOST + "/x.exe");

    // A digest of the wrong length never verifies; the file goes.
    for (const std::string& wrong : {sha.substr(1), sha + "0"}) {
        // Needed in each round, because the mismatch before it deleted the file.
        ASSERT_TRUE(download_installer(server.url("/good.exe"), dest, {}));
        Json w = info;
        w["sha256"] = wrong;
        EXPECT_EQ(settle_download(dest, w), DownloadOutcome::HashMismatch);
        EXPECT_FALSE(fs::exists(dest));
    }
    // No file: a failed download, which the dialog does not report again.
    EXPECT_EQ(settle_download(dest, info), DownloadOutcome::Failed);
    EXPECT_EQ(settle_download({}, info), DownloadOutcome::Failed);
    // One report for the bad installer and two for the wrong digests. The two Failed outcomes add
    // none.
    EXPECT_EQ(reports.all().size(), 3u);

    // The installer is hashed again right before an install would start.
    ASSERT_TRUE(download_installer(server.url("/bad.exe"), dest, {}));
    // The file holds the bad bytes again and was not settled. The missing batch file shows that
    // the start stopped before writing it.
    EXPECT_FALSE(start_install(dest, info, false));
    EXPECT_FALSE(fs::exists(dir / BATCH_NAME));
    fs::remove_all(dir);
}

TEST(Updater, PendingChangelogRecord) {
    testutil::TempHome home;
    // Only version and notes are stored: the url is dropped, and missing notes become an empty
    // string, so a reader finds both keys.
    updates::detail::save_pending_changelog({{"version", "0.1.52"}, {"url", "u"}});
    EXPECT_EQ(core::config::get("pending_changelog"), core::config::Json({{"version", "0.1.52"}, {"notes", ""}}));
    // The second save replaces the record of the first; they are not collected.
    updates::detail::save_pending_changelog({{"version", "0.1.53"}, {"notes", "새 기능"}});
    EXPECT_EQ(core::config::get("pending_changelog")["notes"], "새 기능");
}

TEST(Updater, InstallBatchLines) {
    // Outside Windows a backslash does not separate path components, so filename() would return
    // this whole text. The expected batch still holds the bare program name.
    const fs::path exe = u8"C:\\Program Files\\Tolvi-Pindo\\Tolvi-Pindo.exe";
    const fs::path inst = u8"C:\\Users\\김하늘\\AppData\\Local\\Temp\\Tolvi-Pindo-update-a1\\Tolvi-Pindo-Update.exe";
    // The order matters. The code page is set to UTF-8 before a path with Korean letters is read.
    // The loop waits while the program is still listed, so the installer does not meet files in
    // use; find decides that, since tasklist also succeeds when nothing matches. The batch deletes
    // itself last.
    const std::vector<std::string> without = {
        "@echo off",
        "chcp 65001 >nul",
        ":wait",
        "tasklist /fi \"IMAGENAME eq Tolvi-Pindo.exe\" 2>nul | find /i \"Tolvi-Pindo.exe\" >nul && (timeout /t 1 >nul "
        "& "
        "goto wait)",
        "\"C:\\Users\\김하늘\\AppData\\Local\\Temp\\Tolvi-Pindo-update-a1\\Tolvi-Pindo-Update.exe\" /VERYSILENT "
        "/SUPPRESSMSGBOXES /NORESTART",
        "del \"%~f0\"",
    };
    EXPECT_EQ(update_bat_lines(exe, inst, false), without);
    auto with = without;
    // Both insertions go right before the self-delete, so the pause comes first and the restart
    // second. The empty quotes after start are the window title; without them start would take the
    // quoted path as the title.
    with.insert(with.end() - 1, "timeout /t 5 >nul");
    with.insert(with.end() - 1, "start \"\" \"C:\\Program Files\\Tolvi-Pindo\\Tolvi-Pindo.exe\"");
    EXPECT_EQ(update_bat_lines(exe, inst, true), with);

    // '%' would expand even inside quotes; '&' and '^' are plain there.
    const auto odd = update_bat_lines(u8"D:\\a%PATH%&b^c\\Pindo 100%.exe", u8"D:\\t&x^y%z%\\setup.exe", true);
    // Index 3 is the wait loop, 4 the installer and 6 the restart, after the pause at 5. The
    // percent sign is doubled in the program name as well as in the full paths.
    EXPECT_EQ(odd[3],
              "tasklist /fi \"IMAGENAME eq Pindo 100%%.exe\" 2>nul | find /i \"Pindo 100%%.exe\" >nul && (timeout /t 1 "
              ">nul & goto wait)");
    EXPECT_EQ(odd[4], "\"D:\\t&x^y%%z%%\\setup.exe\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART");
    EXPECT_EQ(odd[6], "start \"\" \"D:\\a%%PATH%%&b^c\\Pindo 100%%.exe\"");
    // A quote would end the quoted path and turn the rest into commands, and a line break would
    // start a new batch line. Neither can be escaped there, so building the lines throws.
    EXPECT_THROW(update_bat_lines(exe, u8"C:\\a\"&calc&\"\\x.exe", false), std::invalid_argument);
    EXPECT_THROW(update_bat_lines(exe, "C:\\a\r\nx.exe", false), std::invalid_argument);
}

TEST(Updater, BatchFileIsNewAndUsesCrLf) {
    testutil::TempHome home;
    testutil::ScopedEnv tmp("TMPDIR", home.path().string());
    const fs::path dir = new_private_update_dir();
    // Confirms that TMPDIR decides where the folder goes; the batch is then written next to the
    // installer.
    ASSERT_EQ(dir.parent_path(), home.path());
    const fs::path inst = dir / INSTALLER_NAME;
    const fs::path bat = updates::detail::write_update_bat(inst, false);
    EXPECT_EQ(bat, dir / BATCH_NAME);
    // Binary mode keeps the \r\n pairs as they are on disk.
    std::ifstream in(bat, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // "@echo off" with its line end is 11 characters and the chcp command 15, together 26. The
    // last line below is 10 characters and a line end, together 12.
    EXPECT_EQ(text.substr(0, 26), "@echo off\r\nchcp 65001 >nul");
    EXPECT_EQ(text.substr(text.size() - 12), "del \"%~f0\"\r\n");
    // Six lines without a restart, each with its own line end, the last one included.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
    // An existing file (or a link planted there) is never written through.
    EXPECT_THROW(updates::detail::write_update_bat(inst, true), std::runtime_error);
    fs::remove_all(dir);
}

TEST(Updater, OneInstallPerRun) {
    // Nothing can start here (no Windows), so a failed start gives the claim back.
    testutil::TempHome home;
    EXPECT_FALSE(updates::detail::install_on_quit(home.file("none.exe"), Json::object()));
    // Succeeds only because the failed install above released the claim. The claim is shared by
    // the whole process and belongs to no object.
    EXPECT_TRUE(claim_install());
    EXPECT_FALSE(claim_install());
    // With the claim held, an install on quit is refused as well.
    EXPECT_FALSE(updates::detail::install_on_quit(home.file("none.exe"), Json::object()));
}
