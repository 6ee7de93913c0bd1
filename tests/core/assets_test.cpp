/*
 * Tests the asset store against real files and a local HTTP server: where assets live, how they
 * are downloaded, checked and unpacked, and what remains after a failure. Each test that touches
 * files first creates a TempHome, and the expected paths come from cache_dir() and data_dir(),
 * which follow the environment. An asset goes from target_of() through fetch() to a ".part" file
 * and then its final name, while cached() checks again what is already there. The tests look at
 * the disk as well as the returned values, because leftover files would affect later runs.
 */
#include "core/assets.h"

#include "core/config.h"
#include "core/paths.h"
#include "support/http_server.h"
#include "support/test_util.h"
#include "support/zip_builder.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using testutil::HttpReply;
using testutil::HttpServer;
using core::assets::Asset;

namespace {

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// bytes are written out before the caller's next line reads them.
void spit(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// Records each reported percentage in `seen` when one is given. The default stop token belongs to
// no stop source, so such a fetch cannot be cancelled.
core::assets::FetchResult fetch(const Asset& a, std::vector<int>* seen = nullptr, std::stop_token stop = {}) {
    return core::assets::fetch(
        a,
        [&](int p) {
            if (seen) seen->push_back(p);
        },
        stop);
}

}  // namespace

// Where the downloads go, as the program and the fetch scripts compute it:
// never inside the settings folder.
TEST(Assets, CacheAndDataFoldersAreTheUsersOwn) {
    testutil::TempHome home;
    struct Case {
        // Both values are relative to the temporary home; the loop makes them absolute before
        // setting the variables.
        const char* cache_home;  // nullptr: unset
        const char* data_home;
        fs::path cache, data;
    };
    // The first two rows expect the same folders, once from explicit values and once from the
    // defaults for unset variables. The third has a space and Korean letters in its paths, which
    // both the program and the shell script must keep intact.
    const Case cases[] = {
        {".cache", ".local/share", home.path() / ".cache" / "Tolvi-Pindo", home.path() / ".local/share" / "Tolvi-Pindo"},
        {nullptr, nullptr, home.path() / ".cache" / "Tolvi-Pindo", home.path() / ".local/share" / "Tolvi-Pindo"},
        {"c 캐시", "d 자료", home.path() / "c 캐시" / "Tolvi-Pindo", home.path() / "d 자료" / "Tolvi-Pindo"},
    };
    for (const Case& c : cases) {
        const auto set = [&](const char* var, const char* rel) {
            if (rel)
                setenv(var, (home.path() / rel).c_str(), 1);
            else
                unsetenv(var);
        };
        set("XDG_CACHE_HOME", c.cache_home);
        set("XDG_DATA_HOME", c.data_home);
        EXPECT_EQ(core::assets::cache_dir(), c.cache);
        EXPECT_EQ(core::assets::data_dir(), c.data);
        EXPECT_TRUE(fs::is_directory(c.cache));
        EXPECT_TRUE(fs::is_directory(c.data));
        EXPECT_EQ(core::assets::target_of({.filename = "m.onnx"}), c.cache / "m.onnx");
        // An asset with an unzip_dir is represented by its unpacked folder, not by the archive's
        // filename.
        EXPECT_EQ(core::assets::target_of({.filename = "e.zip", .unzip_dir = "e", .store = core::assets::Store::Data}),
                  c.data / "e");
        // The fetch scripts' shared file agrees.
        const fs::path out = home.file("dirs.txt");
        // The shell inherits the variables set above, so the script computes its folders from the
        // same input. The inner double quotes keep a path such as "c 캐시" in one piece, and the
        // format has no final newline, so the output can be compared exactly.
        const std::string cmd = "bash -c 'source \"" + (testutil::source_dir() / "scripts/cache-dirs.sh").string() +
                                "\" && printf \"%s\\n%s\" \"$pindo_cache_dir\" \"$pindo_data_dir\"' > \"" +
                                out.string() + "\"";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(slurp(out), c.cache.string() + "\n" + c.data.string());
        EXPECT_FALSE(fs::exists(core::config::config_dir() / "cache"));
    }
}

// What an earlier version kept in the settings folder moves out of it once:
// programs to the data folder, the rest to the cache; what the new place
// already holds wins.
TEST(Assets, OldCacheInTheSettingsFolderMovesOnce) {
    testutil::TempHome home;
    const fs::path old = core::config::config_dir() / "cache";
    spit(old / "isnet.onnx", "model");
    spit(old / "ad_images" / "a.img", "picture");
    spit(old / "engine" / "bin" / "run", "program");
    spit(old / "pindo-ads.json", "old catalogue");
    // Puts the same name in both places, to show that the newer copy survives and the old one is
    // discarded instead of keeping the old folder alive.
    spit(core::assets::cache_dir() / "pindo-ads.json", "new catalogue");
    // The list names the top-level entries that count as programs; "engine" goes to the data
    // folder with its whole subtree, and the other entries go to the cache.
    core::assets::move_old_cache({"engine"});
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(slurp(core::assets::cache_dir() / "isnet.onnx"), "model");
    EXPECT_EQ(slurp(core::assets::cache_dir() / "ad_images" / "a.img"), "picture");
    EXPECT_EQ(slurp(core::assets::data_dir() / "engine" / "bin" / "run"), "program");
    EXPECT_FALSE(fs::exists(core::assets::cache_dir() / "engine"));
    EXPECT_EQ(slurp(core::assets::cache_dir() / "pindo-ads.json"), "new catalogue");
    EXPECT_EQ(testutil::files_in(core::config::config_dir()), std::vector<fs::path>{});
    // Nothing left to move: a second run changes nothing.
    core::assets::move_old_cache({"engine"});
    EXPECT_EQ(slurp(core::assets::cache_dir() / "isnet.onnx"), "model");
    EXPECT_FALSE(fs::exists(old));
}

TEST(Assets, FindIn) {
    testutil::TempHome home;
    const fs::path root = home.file("tree");
    fs::create_directories(root / "a" / "engine.exe");  // a folder of that name never matches
    spit(root / "b" / "engine.exe", "1");
    spit(root / "b" / "c" / "engine.exe", "2");
    // Two files match, and the one nearer the root is expected, not b/c/engine.exe.
    EXPECT_EQ(core::assets::find_in(root, "engine.exe"), root / "b" / "engine.exe");
    // Only the folder named engine.exe is in here, so the search must come back empty.
    EXPECT_EQ(core::assets::find_in(root / "a", "engine.exe"), std::nullopt);
    EXPECT_EQ(core::assets::find_in(home.file("missing"), "engine.exe"), std::nullopt);
    EXPECT_EQ(core::assets::find_in(root, "ENGINE.EXE"), std::nullopt);
}

TEST(Assets, FetchesChecksAndRenames) {
    testutil::TempHome home;
    HttpServer server;
    // The 3 MiB body is sent in pieces of 1 MiB with a pause after each, so progress can be
    // reported while the transfer is still running.
    const std::string body(3 << 20, 'm');
    server.route("/model", HttpReply{.body = body, .piece = 1 << 20, .pause_ms = 5});
    const Asset a{.url = server.url("/model"),
                  .filename = "m.onnx",
                  .sha256 = testutil::sha256_hex(body),
                  .size = int64_t(body.size())};
    EXPECT_EQ(core::assets::cached(a), std::nullopt);
    std::vector<int> seen;
    const auto r = fetch(a, &seen);
    ASSERT_TRUE(r.err.empty()) << r.err;
    const fs::path dest = core::assets::cache_dir() / "m.onnx";
    EXPECT_EQ(r.path, dest);
    EXPECT_EQ(slurp(dest), body);
    EXPECT_FALSE(fs::exists(dest.string() + ".part"));
    // Has to be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    // Percentages may repeat but must not go backwards.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Cached now: no further request.
    EXPECT_EQ(core::assets::cached(a), dest);
    // The count still stands at the one download, so cached() decided from the file on disk alone.
    EXPECT_EQ(server.count("/model"), 1);
    // A damaged cached file is dropped and fetched again.
    spit(dest, "damaged");
    EXPECT_EQ(core::assets::cached(a), std::nullopt);
    // The lookup itself deletes the bad file, leaving the name free for the next fetch.
    EXPECT_FALSE(fs::exists(dest));
    // Without any check, the presence alone counts, also for an empty file.
    spit(core::assets::cache_dir() / "plain.bin", "");
    EXPECT_TRUE(core::assets::cached(Asset{.filename = "plain.bin"}));
}

// A file the set-up script built passes as well as the one the address serves;
// anything else of either's size is refused and removed.
TEST(Assets, AnotherKnownBuildPassesTheCheck) {
    testutil::TempHome home;
    // The lengths differ on purpose, 12 and 16 bytes. "converted model?" and "served mode!" each
    // have a known size but the wrong content, so only the digest can refuse them, while "x"
    // already fails on size.
    const std::string served = "served model", built = "converted model!";
    const Asset a{.filename = "k.onnx",
                  .sha256 = testutil::sha256_hex(served),
                  .size = int64_t(served.size()),
                  .other_builds = {{testutil::sha256_hex(built), int64_t(built.size())}}};
    const fs::path dest = core::assets::cache_dir() / "k.onnx";
    const struct {
        std::string body;
        bool kept;
    } cases[] = {{served, true}, {built, true}, {"converted model?", false}, {"served mode!", false}, {"x", false}};
    for (const auto& c : cases) {
        // Written anew for each case, since a refused file is deleted by the lookup.
        spit(dest, c.body);
        EXPECT_EQ(core::assets::cached(a).has_value(), c.kept) << c.body;
        EXPECT_EQ(fs::exists(dest), c.kept) << c.body;
    }
}

TEST(Assets, FailuresLeaveNoPartFile) {
    testutil::TempHome home;
    HttpServer server;
    const std::string body = "0123456789";
    // Announces 50 bytes but delivers 10, so the transfer ends early and must be reported as
    // incomplete.
    server.route("/short", HttpReply{.body = body, .content_length = 50});
    server.route("/nolen", HttpReply{.body = body, .content_length = -2});
    server.route("/ok", HttpReply{.body = body});
    const fs::path cache = core::assets::cache_dir();
    struct Case {
        const char* name;
        Asset asset;
        std::string err_part;  // empty: success
    };
    // The digest, size and accept rows all use /ok, which serves its 10 bytes properly, so their
    // errors come from the asset's own conditions and not from the server. The size row, for
    // example, asks for 11 bytes.
    const Case cases[] = {
        {"short", {.url = server.url("/short"), .filename = "a"}, "다운로드가 완전하지 않습니다. 다시 시도해 주세요."},
        // Transfer failures reach the user in Korean, never as the library's English
        // alone; a server that answered is not a missing connection.
        {"404", {.url = server.url("/none"), .filename = "b"}, "서버가 파일을 주지 않았습니다 (HTTP error 404 Not Found)."},
        {"nolen", {.url = server.url("/nolen"), .filename = "c"}, ""},
        {"digest", {.url = server.url("/ok"), .filename = "d", .sha256 = std::string(64, '0')}, "SHA-256"},
        {"size", {.url = server.url("/ok"), .filename = "e", .size = 11}, "크기"},
        {"accept",
         {.url = server.url("/ok"), .filename = "f", .accept = [](const fs::path&) { return false; }},
         "사용"},
        {"http", {.url = "http://example.com/x", .filename = "g"}, "네트워크에 연결하지 못했습니다."},
        {"no url",
         {.filename = "h", .setup_script = "scripts/fetch-h.sh", .url_setting = "PINDO_H_URL"},
         "설치되어 있지 않고, 이 빌드에는 받을 주소가 설정되어 있지 않습니다. h을(를) " +
             core::paths::to_utf8(cache) + " 폴더에 넣어 주세요."},
    };
    for (const Case& c : cases) {
        const auto r = fetch(c.asset);
        const fs::path dest = cache / c.asset.filename;
        EXPECT_FALSE(fs::exists(dest.string() + ".part")) << c.name;
        if (c.err_part.empty()) {
            EXPECT_TRUE(r.err.empty()) << c.name << ": " << r.err;
            EXPECT_EQ(slurp(dest), body) << c.name;
        } else {
            EXPECT_NE(r.err.find(c.err_part), std::string::npos) << c.name << ": " << r.err;
            EXPECT_FALSE(fs::exists(dest)) << c.name;
            // A failure must stay distinct from a cancellation, which the result reports through
            // its own flag.
            EXPECT_FALSE(r.cancelled) << c.name;
        }
    }
    // A part file left by an interrupted run is overwritten.
    spit(cache / "i.part", std::string(100, 'z'));
    // The leftover is 100 bytes and the new body only 10, so appending to it or failing to
    // truncate it would show up in the comparison below. The asset has no size or digest that
    // would catch this earlier.
    EXPECT_TRUE(fetch({.url = server.url("/ok"), .filename = "i"}).err.empty());
    EXPECT_EQ(slurp(cache / "i"), body);
}

// An installed program has no set-up scripts and no build settings: it says
// what is missing and where it goes; a run from the source tree names both too.
TEST(Assets, TheMissingTextNamesScriptsAndSettingsOnlyInTheSourceTree) {
    testutil::TempHome home;
    const Asset a{.filename = "m.onnx", .setup_script = "scripts/fetch-m.sh", .url_setting = "PINDO_M_URL"};
    const std::string where = "m.onnx을(를) " + core::paths::to_utf8(core::assets::cache_dir()) + " 폴더에 넣어 주세요.";
    // The second argument says whether the program runs from the source tree. Passing it
    // explicitly lets one test run cover both wordings.
    const std::string installed = core::assets::not_installed_text(a, false);
    EXPECT_NE(installed.find(where), std::string::npos) << installed;
    EXPECT_EQ(installed.find("scripts/"), std::string::npos) << installed;
    EXPECT_EQ(installed.find("PINDO_"), std::string::npos) << installed;
    const std::string source = core::assets::not_installed_text(a, true);
    EXPECT_NE(source.find(where), std::string::npos) << source;
    EXPECT_NE(source.find("bash scripts/fetch-m.sh"), std::string::npos) << source;
    EXPECT_NE(source.find("PINDO_M_URL"), std::string::npos) << source;
    // The tests run from the source tree.
    EXPECT_TRUE(core::resources::from_source_tree());
}

TEST(Assets, CancelAndOneFetchPerTarget) {
    testutil::TempHome home;
    HttpServer server;
    // The reply announces 1 GiB and keeps sending, so this download cannot complete during the
    // test and the stop request is what ends it.
    server.route("/slow",
                 HttpReply{.body = std::string(4096, 'a'), .content_length = 1 << 30, .pause_ms = 20, .endless = true});
    const Asset a{.url = server.url("/slow"), .filename = "big.bin"};
    std::stop_source stop;
    std::vector<int> seen;
    // The thread uses `a`, `seen` and `stop` by reference, so it must finish before they go out of
    // scope. Avoid an ASSERT between here and request_stop(): leaving early would make the
    // future's destructor wait for a download that nobody stops.
    auto first = std::async(std::launch::async, [&] { return fetch(a, &seen, stop.get_token()); });
    // Wait until the first fetch is streaming, then a second one for the same file is refused.
    const fs::path part = core::assets::cache_dir() / "big.bin.part";
    // The part file shows that the first fetch has claimed the target. The wait gives up after 500
    // rounds of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(part); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto second = fetch(a);
    EXPECT_NE(second.err.find("이미"), std::string::npos) << second.err;
    stop.request_stop();
    // Waits for the fetch to return, so its clean-up is finished before the files are checked.
    const auto r = first.get();
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.err, "사용자가 취소했습니다.");
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(core::assets::cache_dir() / "big.bin"));
}

TEST(Assets, UnpacksSafelyIntoAFreshFolder) {
    testutil::TempHome home;
    const fs::path cache = core::assets::cache_dir();
    const fs::path zip = cache / "e.zip", folder = cache / "e";
    // The optional third value is the entry's Unix mode. Only the tool has one, so the permission
    // checks below can compare an executable entry with an ordinary one.
    testutil::write_zip(zip, {{"root/", ""}, {"root/bin/tool", "#!", 0755}, {"root/models/m.bin", "weights"}});
    core::assets::unpack_zip(zip, folder, "mark");
    // The archive is removed once it has been unpacked; the refused archives further down must
    // stay.
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_EQ(slurp(folder / "root" / "models" / "m.bin"), "weights");
    EXPECT_TRUE((fs::status(folder / "root" / "bin" / "tool").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    EXPECT_TRUE((fs::status(folder / "root" / "models" / "m.bin").permissions() & fs::perms::owner_exec) ==
                fs::perms::none);
    // The folder counts as cached only with the digest its archive was checked against.
    EXPECT_EQ(core::assets::cached({.filename = "e.zip", .unzip_dir = "e", .sha256 = "mark"}), folder);
    EXPECT_EQ(core::assets::cached({.filename = "e.zip", .unzip_dir = "e", .sha256 = "other"}), std::nullopt);
    // A mark that does not match removes the whole folder, which also lets the cases below start
    // without one.
    EXPECT_FALSE(fs::exists(folder));

    // Each archive has an entry that would land outside the target folder, through parent steps,
    // an absolute path, a drive letter or a backslash, or that is a symbolic link (mode 0120777).
    // The first also begins with a harmless file, so the refusal must cover the whole archive and
    // not just the bad entry.
    const std::vector<std::vector<testutil::ZipEntry>> hostile = {
        {{"ok.txt", "fine"}, {"../escape.txt", "bad"}},
        {{"a/../../escape.txt", "bad"}},
        {{"/abs/escape.txt", "bad"}},
        {{"C:/escape.txt", "bad"}},
        {{"..\\escape.txt", "bad"}},
        {{"link", "/etc/passwd", 0120777}},
    };
    for (size_t i = 0; i < hostile.size(); ++i) {
        testutil::write_zip(zip, hostile[i]);
        EXPECT_THROW(core::assets::unpack_zip(zip, folder, "m"), std::runtime_error) << i;
        EXPECT_TRUE(fs::exists(zip)) << i;
        EXPECT_FALSE(fs::exists(folder)) << i;
        // Checks one level above the cache. Seen from cache/e, "../escape.txt" would land in the
        // cache itself, and the file count below catches that.
        EXPECT_FALSE(fs::exists(cache.parent_path() / "escape.txt")) << i;
        EXPECT_EQ(testutil::files_in(cache).size(), 1u) << i;  // only the archive: no half-made sibling
    }
    // A file that is no archive at all gets the same treatment: an exception, the file kept and no
    // folder created.
    spit(zip, "not a zip at all");
    EXPECT_THROW(core::assets::unpack_zip(zip, folder, "m"), std::runtime_error);
    EXPECT_TRUE(fs::exists(zip));
    EXPECT_FALSE(fs::exists(folder));
}

TEST(Assets, KnownModels) {
    const Asset isnet = core::assets::isnet_model();
    EXPECT_EQ(isnet.filename, "isnet-general-use.onnx");
    // Size and digest describe one particular model file, so they have to change together;
    // cached() drops a file that fails either check.
    EXPECT_EQ(isnet.size, 178'648'008);
    EXPECT_EQ(isnet.sha256, "60920e99c45464f2ba57bee2ad08c919a52bbf852739e96947fbb4358c0d964a");
    testutil::TempHome home;
    const Asset portrait = core::assets::portrait_model();
    // The accept check is optional for an asset, so its presence is asserted before it is called.
    ASSERT_TRUE(portrait.accept);
    spit(home.file("fake.onnx"), "not a network");
    // The check must judge the content, since this file has the right extension but holds plain
    // text.
    EXPECT_FALSE(portrait.accept(home.file("fake.onnx")));
}
