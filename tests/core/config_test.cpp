#include "core/config.h"

#include "raster/file_io.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using core::config::Json;
namespace config = core::config;

namespace {

// A temporary home whose settings file is at known places.
struct Settings {
    testutil::TempHome home;
    fs::path dir() const { return home.path() / "AppData" / "Tolvi-Pindo"; }
    fs::path file() const { return dir() / "config.json"; }
    std::string text() const { return raster::read_file(file()); }
    void write(const std::string& bytes) const {
        fs::create_directories(dir());
        raster::write_file(file(), bytes, raster::WriteMode::Replace);
    }
    int entries() const {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir())) ++n;
        return n;
    }
};

}  // namespace

TEST(Config, FirstStartWithoutFile) {
    Settings s;
    EXPECT_TRUE(config::get("save_root").is_null());
    EXPECT_FALSE(config::has_consented());
    EXPECT_TRUE(fs::is_directory(s.dir()));  // a read creates the folder, never the file
    EXPECT_FALSE(fs::exists(s.file()));

    const std::string id = config::install_id();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id[12], '4');  // a version-4 UUID
    EXPECT_EQ(s.text(), "{\n  \"install_id\": \"" + id + "\"\n}");
    EXPECT_EQ(config::install_id(), id);
}

TEST(Config, FilesWithoutSettingsReadAsEmpty) {
    const std::string cases[] = {
        "",                        // empty file
        "{\"a\": 1",               // not JSON
        "\xEF\xBB\xBF{\"a\": 1}",  // byte-order mark
        "[1, 2]",
        "3",
        "\"text\"",
        "null",                   // not an object
        "{\"a\": \"\xFF\xFE\"}",  // not UTF-8
        "{\"a\": 1} trailing",    // more after the object
        "{\"a\": NaN}",           // not JSON either
    };
    Settings s;
    for (const std::string& bytes : cases) {
        s.write(bytes);
        EXPECT_EQ(config::load(), Json::object()) << "content: " << bytes;
        EXPECT_EQ(config::get("a", "default"), "default") << "content: " << bytes;
    }
}

TEST(Config, NullIsAStoredValue) {
    Settings s;
    s.write("{\"pending_changelog\": null}");
    EXPECT_TRUE(config::get("pending_changelog", "default").is_null());
    EXPECT_EQ(config::get("absent", 7), 7);
}

TEST(Config, ConsentVersions) {
    struct Case {
        const char* stored;  // the value's JSON text, or nullptr for no key
        bool consented;
    };
    const Case cases[] = {
        {nullptr, false},   {"0", false},    {"1", true},       {"2", true},      {"1.9", true},
        {"0.9", false},     {"\"1\"", true}, {"\" 2 \"", true}, {"\"0\"", false}, {"\"1.0\"", false},
        {"\"abc\"", false}, {"true", false}, {"null", false},   {"-3", false},
    };
    Settings s;
    for (const Case& c : cases) {
        s.write(c.stored ? std::string("{\"consent_version\": ") + c.stored + "}" : "{}");
        EXPECT_EQ(config::has_consented(), c.consented) << (c.stored ? c.stored : "absent");
    }
    s.write("{\"install_id\": \"x\"}");
    config::set_consented();
    EXPECT_TRUE(config::has_consented());
    EXPECT_EQ(s.text(), "{\n  \"install_id\": \"x\",\n  \"consent_version\": 1\n}");
}

TEST(Config, EmptyInstallIdIsReplaced) {
    Settings s;
    for (const char* empty : {"\"\"", "null", "false", "0"}) {
        s.write(std::string("{\"consent_version\": 1, \"install_id\": ") + empty + "}");
        const std::string id = config::install_id();
        EXPECT_EQ(id.size(), 32u) << empty;
        EXPECT_EQ(config::get("install_id"), id) << empty;
        EXPECT_EQ(config::load().begin().key(), "consent_version");
    }
    s.write("{\"install_id\": \"kept-as-stored\"}");
    EXPECT_EQ(config::install_id(), "kept-as-stored");
}

TEST(Config, FileFormatByteByByte) {
    Settings s;
    s.write("{\"consent_version\":1,\"unknown\":[1,{\"k\":true}],\"install_id\":\"0123\"}");
    config::set_value("save_root", "D:\\사진\\블로그 \"새\"");
    config::set_value("pending_changelog", Json{{"version", "0.1.52"}, {"notes", "첫 줄\n둘째\t줄\x01"}});
    config::set_value("empty", Json::object());
    config::set_value("consent_version", 2);  // keeps its place
    EXPECT_EQ(s.text(),
              "{\n"
              "  \"consent_version\": 2,\n"
              "  \"unknown\": [\n"
              "    1,\n"
              "    {\n"
              "      \"k\": true\n"
              "    }\n"
              "  ],\n"
              "  \"install_id\": \"0123\",\n"
              "  \"save_root\": \"D:\\\\사진\\\\블로그 \\\"새\\\"\",\n"
              "  \"pending_changelog\": {\n"
              "    \"version\": \"0.1.52\",\n"
              "    \"notes\": \"첫 줄\\n둘째\\t줄\\u0001\"\n"
              "  },\n"
              "  \"empty\": {}\n"
              "}");
    config::save(Json::object());
    EXPECT_EQ(s.text(), "{}");
}

TEST(Config, SettingTheSameValueRewritesTheFile) {
    Settings s;
    s.write("{\"welcome_dismissed\":true}");
    config::set_value("welcome_dismissed", true);
    EXPECT_EQ(s.text(), "{\n  \"welcome_dismissed\": true\n}");
    EXPECT_EQ(s.entries(), 1);  // no temporary file left beside it
}

TEST(Config, BrokenFileIsKeptBeforeItIsReplaced) {
    Settings s;
    s.write("{\"consent_version\": 1, \"install_id\": \"abc\"");  // cut short
    EXPECT_EQ(config::load(), Json::object());
    config::set_value("save_root", "/x");
    EXPECT_EQ(raster::read_file(s.dir() / "config.json.bak"), "{\"consent_version\": 1, \"install_id\": \"abc\"");
    EXPECT_EQ(config::load(), (Json{{"save_root", "/x"}}));

    // A valid file is replaced without a copy; a second broken one gets a new name.
    config::set_value("a", 1);
    EXPECT_EQ(s.entries(), 2);
    s.write("[]");
    config::set_value("a", 2);
    EXPECT_EQ(raster::read_file(s.dir() / "config.json.bak.2"), "[]");
    EXPECT_EQ(raster::read_file(s.dir() / "config.json.bak"), "{\"consent_version\": 1, \"install_id\": \"abc\"");
    EXPECT_EQ(s.entries(), 3);
}

TEST(Config, FolderFollowsAppData) {
    Settings s;
    EXPECT_EQ(config::config_dir(), s.dir());
    // Without APPDATA the XDG configuration folder holds the settings folder.
    for (bool empty : {false, true}) {
        if (empty)
            setenv("APPDATA", "", 1);
        else
            unsetenv("APPDATA");
        setenv("XDG_CONFIG_HOME", (s.home.path() / ".config").c_str(), 1);
        EXPECT_EQ(config::config_dir(), s.home.path() / ".config" / "Tolvi-Pindo");
        unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(config::config_dir(), s.home.path() / ".config" / "Tolvi-Pindo");
        setenv("XDG_CONFIG_HOME", (s.home.path() / "cfg").c_str(), 1);
        EXPECT_EQ(config::config_dir(), s.home.path() / "cfg" / "Tolvi-Pindo");
        EXPECT_TRUE(fs::is_directory(s.home.path() / "cfg" / "Tolvi-Pindo"));
    }
}

TEST(Config, UnusableFolderGivesDefaults) {
    Settings s;
    raster::write_file(s.home.file("blocker"), "a file, not a folder");
    setenv("APPDATA", s.home.file("blocker").c_str(), 1);
    EXPECT_EQ(config::load(), Json::object());
    config::set_value("a", 1);  // dropped quietly
    EXPECT_TRUE(config::get("a").is_null());
    EXPECT_NE(config::install_id(), config::install_id());
    EXPECT_FALSE(config::has_consented());
}

// Hostile settings files read as empty without crashing, and are kept beside
// the new file when settings are written, like any other unreadable file.
TEST(Config, DeepLargeAndNonRegularFilesReadAsEmpty) {
    auto nested = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
    const std::string padding(size_t(5) << 20, ' ');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a hundred thousand levels", "{\"k\": " + nested(100000) + "}"},
        {"just past the depth limit", "{\"k\": " + nested(32) + "}"},
        {"nested objects", [] {
             std::string t;
             for (int i = 0; i < 40; ++i) t += "{\"a\": ";
             t += "1";
             for (int i = 0; i < 40; ++i) t += "}";
             return t;
         }()},
        {"over 4 MiB", "{\"k\": 1" + padding + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.write(c.text);
        EXPECT_TRUE(config::load().empty());
        config::set_value("save_root", "D:/x");
        EXPECT_EQ(config::get("save_root"), "D:/x");
        EXPECT_EQ(raster::read_file(s.dir() / "config.json.bak"), c.text);
    }

    // Within the limits: brackets inside strings do not count as depth.
    Settings s;
    s.write("{\"k\": " + nested(31) + ", \"t\": \"" + std::string(100, '[') + "\"}");
    EXPECT_EQ(config::load().size(), 2u);
}

TEST(Config, LinkToADeviceIsNeverRead) {
    Settings s;
    fs::create_directories(s.dir());
    fs::create_symlink("/dev/zero", s.file());
    EXPECT_TRUE(config::load().empty());
    config::set_value("a", 1);
    EXPECT_EQ(config::get("a"), 1);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(s.dir() / "config.json.bak")));
}

// Reading takes time linear in the file, so many keys are read whole and in
// order, and a bound on the number of values refuses more than settings hold.
TEST(Config, ManyKeysAreReadInOrderUpToTheBound) {
    auto keys = [](int n) {
        std::string t = "{";
        for (int i = 0; i < n; ++i) t += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
        return t + "}";
    };
    Settings s;
    s.write(keys(60000));
    const Json cfg = config::load();
    ASSERT_EQ(cfg.size(), 60000u);
    EXPECT_EQ(cfg.begin().key(), "k0");
    EXPECT_EQ((--cfg.end()).key(), "k59999");
    EXPECT_EQ(cfg["k31234"], 31234);

    s.write(keys(200000));
    EXPECT_EQ(config::load(), Json::object());

    // A key given twice keeps its first place and its last value.
    s.write("{\"a\": 1, \"b\": 2, \"a\": 3}");
    EXPECT_EQ(config::load().dump(), "{\"a\":3,\"b\":2}");
}

// What the writer writes, the reader reads back: an entry that would take the
// file past the reader's bounds is dropped, and the kept keys stay.
TEST(Config, WriterKeepsTheFileReadableAndTheKeptKeys) {
    auto nested = [](int depth) {
        Json v = 1;
        for (int i = 0; i < depth; ++i) v = Json::array({v});
        return v;
    };
    const struct {
        const char* name;
        Json value;
    } cases[] = {
        {"a long text", std::string(size_t(5) << 20, 'x')},
        {"an array that indentation takes past 4 MiB", Json(std::vector<int>(300000, 7))},
        {"too many values", Json(std::vector<int>(120000, 0))},
        {"too deep", nested(40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        config::set_consented();
        const std::string id = config::install_id();
        config::set_value("save_root", "/사진");
        config::set_value("small", 1);
        config::set_value("big", c.value);
        const Json cfg = config::load();
        EXPECT_TRUE(config::has_consented());
        // A key the writer lost reads as null and fails here, not as a crash.
        auto kept = [&](const char* key) { return cfg.contains(key) ? cfg.at(key) : Json(); };
        EXPECT_EQ(kept("install_id"), id);
        EXPECT_EQ(kept("save_root"), "/사진");
        EXPECT_EQ(kept("small"), 1);
        EXPECT_FALSE(cfg.contains("big"));

        // A kept key that cannot be written leaves the file as it was.
        const std::string before = s.text();
        config::set_value("save_root", c.value);
        EXPECT_EQ(s.text(), before);
    }
}

TEST(Config, BackupsRotateWhenEveryNameIsTaken) {
    Settings s;
    auto backup = [&](int i) { return s.dir() / (i == 1 ? "config.json.bak" : "config.json.bak." + std::to_string(i)); };
    fs::create_directories(s.dir());
    for (int i = 1; i <= 100; ++i) raster::write_file(backup(i), "old " + std::to_string(i));
    s.write("{\"consent_version\": 1");  // cut short
    config::set_value("a", 1);
    EXPECT_EQ(raster::read_file(backup(100)), "{\"consent_version\": 1");
    EXPECT_EQ(raster::read_file(backup(99)), "old 100");
    EXPECT_EQ(raster::read_file(backup(1)), "old 2");
    EXPECT_EQ(s.entries(), 101);
    EXPECT_EQ(config::load(), (Json{{"a", 1}}));
}
