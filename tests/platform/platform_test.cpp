#include "platform/platform.h"

#include "raster/file_io.h"
#include "support/font_env.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {
QString q(const fs::path& p) { return QString::fromStdString(p.string()); }
}  // namespace

TEST(Platform, AppDataFolder) {
    testutil::TempHome home;
    EXPECT_EQ(platform::app_data_dir(), q(home.path() / "AppData"));
    setenv("APPDATA", "", 1);
    EXPECT_EQ(platform::app_data_dir(), q(home.path() / ".config"));
    unsetenv("APPDATA");
    EXPECT_EQ(platform::app_data_dir(), q(home.path() / ".config"));
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(platform::app_data_dir(), q(home.path() / ".config"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::app_data_dir(), q(home.path() / ".config"));
}

TEST(Platform, PicturesFolder) {
    testutil::TempHome home;
    EXPECT_EQ(platform::pictures_dir(), q(home.path() / "Pictures"));
    unsetenv("XDG_PICTURES_DIR");
    EXPECT_EQ(platform::pictures_dir(), q(home.path() / "Pictures"));
    // The user's XDG folder list names another Pictures folder.
    fs::create_directories(home.path() / ".config");
    raster::write_file(home.path() / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/사진\"\n");
    EXPECT_EQ(platform::pictures_dir(), q(home.path() / "사진"));
}

TEST(Platform, WindowsFontsMapToInstalledFonts) {
    testutil::TempHome home;
    struct Case {
        const char* windows_name;
        const char* installed;  // file name found, "" for none
    };
    const Case cases[] = {
        {"seguiemj.ttf", "NotoColorEmoji.ttf"},
        {"malgun.ttf", "NanumGothic.ttf"},
        {"MALGUN.TTF", "NanumGothic.ttf"},
        {"malgunbd.ttf", "NanumGothicBold.ttf"},
        {"NanumMyeongjo.ttf", "NanumMyeongjo.ttf"},
        {"batang.ttc", "NanumMyeongjo.ttf"},
        {"nosuchfont.ttf", ""},
        {"../nanum/NanumGothic.ttf", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const QString path = platform::font_file(c.windows_name);
        EXPECT_EQ(QFileInfo(path).fileName(), c.installed) << c.windows_name;
        if (*c.installed) {
            EXPECT_TRUE(QFileInfo(path).isAbsolute() && QFileInfo(path).isFile()) << c.windows_name;
        }
    }
    // A font the user installed under the Windows name comes first.
    const fs::path mine = home.path() / ".local" / "share" / "fonts" / "sub" / "Impact.ttf";
    fs::create_directories(mine.parent_path());
    raster::write_file(mine, "not really a font");
    EXPECT_EQ(platform::font_file("impact.ttf"), q(mine));
}

namespace {

// Puts the time of `dir` and every folder under it an hour back, as font
// folders that were last changed long ago.
void age(const fs::path& dir) {
    const auto then = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(dir, then);
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_directory()) fs::last_write_time(e.path(), then);
}

// The installed font `name` stands for, as text that a failure shows readably.
std::string found(const char* name) { return platform::font_file(name).toStdString(); }

}  // namespace

// The font folders are walked once and looked up by name, ignoring case, as
// they are now: a font added, removed or in a folder that came since is
// found or missed as on disk, from any thread.
TEST(Platform, FontLookUpsFollowTheFoldersAsTheyChange) {
    testutil::FontWorld world;
    const fs::path home = world.path(), fonts = world.fonts();
    fs::create_directories(fonts / "korean");
    const fs::path gulim = fonts / "korean" / "Gulim.TTC";
    raster::write_file(gulim, "not really a font");
    age(home);

    EXPECT_EQ(found("gulim.ttc"), gulim.string());
    EXPECT_EQ(found("GULIM.ttc"), gulim.string());
    EXPECT_EQ(found("impact.ttf"), "");

    // Installed since: in a folder that was walked, and in the user's folder
    // that did not exist at the last look-up, which comes first.
    const fs::path impact = fonts / "korean" / "IMPACT.TTF";
    raster::write_file(impact, "not really a font");
    EXPECT_EQ(found("impact.ttf"), impact.string());
    const fs::path mine = home / ".local" / "share" / "fonts" / "gulim.ttc";
    fs::create_directories(mine.parent_path());
    raster::write_file(mine, "not really a font");
    EXPECT_EQ(found("Gulim.ttc"), mine.string());
    fs::remove(mine);
    fs::remove(gulim);
    EXPECT_EQ(found("gulim.ttc"), "") << "removed fonts are not found";

    // The walk is kept: a file slipped into a folder behind its back (its
    // time put back) is not seen until the folder changes.
    age(home);
    EXPECT_EQ(found("impact.ttf"), impact.string());
    const auto before = fs::last_write_time(fonts / "korean");
    const fs::path dotum = fonts / "korean" / "dotum.ttc";
    raster::write_file(dotum, "not really a font");
    fs::last_write_time(fonts / "korean", before);
    EXPECT_EQ(found("dotum.ttc"), "");
    fs::last_write_time(fonts / "korean", before + std::chrono::seconds(1));
    EXPECT_EQ(found("dotum.ttc"), dotum.string());

    // Workers look fonts up beside the GUI thread while the folders change.
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 40; ++i)
                if (found("Impact.ttf") != impact.string() || found("dotum.TTC") != dotum.string()) ++wrong;
        });
    for (int i = 0; i < 20; ++i) raster::write_file(fonts / ("other" + std::to_string(i) + ".ttf"), "x");
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Platform, UserName) {
    const char* saved_username = std::getenv("USERNAME");
    const char* saved_user = std::getenv("USER");
    const std::string keep_username = saved_username ? saved_username : "", keep_user = saved_user ? saved_user : "";
    setenv("USERNAME", "win", 1);
    setenv("USER", "posix", 1);
    EXPECT_EQ(platform::user_name(), "win");
    setenv("USERNAME", "", 1);
    EXPECT_EQ(platform::user_name(), "posix");
    unsetenv("USER");
    EXPECT_EQ(platform::user_name(), "");
    if (saved_username)
        setenv("USERNAME", keep_username.c_str(), 1);
    else
        unsetenv("USERNAME");
    if (saved_user)
        setenv("USER", keep_user.c_str(), 1);
    else
        unsetenv("USER");
}

TEST(Platform, ExecutablePath) {
    EXPECT_EQ(platform::executable_path(), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(QFileInfo(platform::executable_path()).isExecutable());
}

TEST(Platform, ChildProcessesTakeArgumentsAsTheyAre) {
    QProcess p;
    p.setProgram("printf");
    p.setArguments({"%s|", "a b", "$HOME", ";", "\"q\""});
    platform::no_console(p);
    p.start();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.readAllStandardOutput(), "a b|$HOME|;|\"q\"|");
}

TEST(Platform, DetachedScriptRunsOnItsOwn) {
    testutil::TempHome home;
    const fs::path script = home.path() / "install after exit.sh";
    const fs::path marker = home.path() / "done";
    raster::write_file(script, "echo ran > '" + marker.string() + "'\n");
    ASSERT_TRUE(platform::start_detached_script(q(script)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(marker); }, 20000));
    EXPECT_EQ(raster::read_file(marker), "ran\n");
}
