// Installs the built program into a temporary prefix, as a package would, and
// starts the installed copy: the test build (development configuration) and
// the release build (packaged configuration), each the way the README says.
#include "build_paths.h"
#include "raster/file_io.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Runs `program` with `args`; its exit code, or -1 when it did not finish.
int run(const QString& program, const QStringList& args, QByteArray* output = nullptr,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int limit_ms = 120000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(output == nullptr ? QProcess::MergedChannels : QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForFinished(limit_ms)) return -1;
    if (output) *output = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A home, runtime and settings folder of its own, with the terms accepted, for
// the installed program.
struct ProgramHome {
    explicit ProgramHome(const fs::path& root) : runtime(root / "run") {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        const fs::path config = root / "AppData" / "Tolvi-Pindo" / "config.json";
        fs::create_directories(config.parent_path());
        raster::write_file(config, "{\n  \"consent_version\": 1\n}\n");
        env.insert("HOME", q(root));
        env.insert("APPDATA", q(root / "AppData"));
        env.insert("XDG_RUNTIME_DIR", q(runtime));
        env.insert("USERNAME", user);
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    fs::path runtime;
    QString user = "pindo-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

// The value of `name` in the CMake cache of `build`; empty when not there.
std::string cache_value(const fs::path& build, const std::string& name) {
    std::ifstream in(build / "CMakeCache.txt");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find('=') + 1);
    return {};
}

bool is_under(const std::string& file, const fs::path& folder) {
    const fs::path rel = fs::path(file).lexically_normal().lexically_relative(folder.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

// Installs the build in `build` into `prefix` and checks what the installed
// program reports having loaded of its own files.
void install_and_check(const fs::path& build, const fs::path& prefix) {
    QByteArray log;
    ASSERT_EQ(run("cmake", {"--install", q(build), "--prefix", q(prefix)}, &log), 0) << log.toStdString();

    const std::string id = PINDO_DESKTOP_ID;
    const fs::path exe = prefix / "bin" / "tolvi-pindo";
    const fs::path data = prefix / "share" / "tolvi-pindo";
    const fs::path desktop = prefix / "share/applications" / (id + ".desktop");
    const fs::path metainfo = prefix / "share/metainfo" / (id + ".metainfo.xml");
    EXPECT_TRUE(QFileInfo(q(exe)).isExecutable());
    EXPECT_FALSE(fs::exists(prefix / "bin" / "assets"));  // the assets go to the data folder only
    EXPECT_TRUE(fs::is_regular_file(desktop));
    EXPECT_TRUE(fs::is_regular_file(metainfo));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps" / (id + ".svg")));
    for (const int size : {16, 48, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const QImage icon(q(prefix / "share/icons/hicolor" / folder / "apps" / (id + ".png")));
        EXPECT_EQ(icon.size(), QSize(size, size)) << folder;
    }

    // The installed program itself says where it found its files and whether
    // they load: all of them in the prefix's data folder.
    testutil::TempHome home;
    ProgramHome program_home(home.path());
    QProcessEnvironment env = program_home.env;
    env.insert("TOLVI_SELF_CHECK", "1");
    QByteArray out;
    ASSERT_EQ(run(q(exe), {}, &out, env, 60000), 0) << out.toStdString();
    const std::string text = out.toStdString();
    const nlohmann::json report = nlohmann::json::parse(text.substr(text.find('{')), nullptr, false);
    ASSERT_TRUE(report.is_object()) << text;
    EXPECT_TRUE(is_under(report["resources"].get<std::string>(), data)) << text;
    EXPECT_TRUE(is_under(report["icon"]["file"].get<std::string>(), data)) << text;
    EXPECT_TRUE(report["icon"]["loaded"].get<bool>()) << text;
    ASSERT_EQ(report["fonts"].size(), 6u) << text;  // every bundled font
    for (const nlohmann::json& font : report["fonts"]) {
        EXPECT_TRUE(is_under(font["file"].get<std::string>(), data)) << font.dump();
        EXPECT_TRUE(font["opens"].get<bool>()) << font.dump();
    }
    EXPECT_TRUE(is_under(report["catalogue"]["file"].get<std::string>(), data)) << text;
    EXPECT_GT(report["catalogue"]["ads"].get<int>(), 0) << text;

    // The desktop's own checkers accept the entry and the metainfo, and they
    // say what the licence notes and the program say.
    if (const QString v = QStandardPaths::findExecutable("desktop-file-validate"); !v.isEmpty()) {
        EXPECT_EQ(run(v, {q(desktop)}, &log), 0) << log.toStdString();
        EXPECT_TRUE(log.trimmed().isEmpty()) << log.toStdString();
    }
    if (const QString v = QStandardPaths::findExecutable("appstreamcli"); !v.isEmpty()) {
        EXPECT_EQ(run(v, {"validate", "--no-net", q(metainfo)}, &log), 0) << log.toStdString();
    }
    const std::string entry = raster::read_file(desktop);
    EXPECT_NE(entry.find("\nStartupWMClass=tolvi-pindo\n"), std::string::npos) << entry;
    const std::string meta = raster::read_file(metainfo);
    EXPECT_NE(meta.find("<project_license>GPL-2.0-or-later</project_license>"), std::string::npos);
    EXPECT_NE(raster::read_file(data / "assets/licenses/README.txt").find("under the terms of the GPL version 2\nor later"),
              std::string::npos);
    EXPECT_NE(meta.find("<content_attribute id=\"money-advertising\">intense</content_attribute>"), std::string::npos);

    // The installed copy starts offscreen and runs until it is ended.
    QProcess program;
    program.setProcessEnvironment(program_home.env);
    program.setProgram(q(exe));
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString socket = q(program_home.runtime / ("Tolvi-Pindo-" + program_home.user.toStdString()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 20000));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    program.waitForFinished(10000);
}

}  // namespace

TEST(Install, TestBuildInstalledFindsItsFilesAndStarts) {
    testutil::TempHome home;
    install_and_check(testutil::program_path().parent_path(), home.path() / "prefix");
}

// The release configuration is a packaged one: installed, it must still find
// its files in the data folder. Its build tree is the one scripts/test.sh
// builds beside the tests (PINDO_RELEASE_BUILD_DIR), brought up to date here.
TEST(Install, ReleaseBuildInstalledFindsItsFilesAndStarts) {
    const fs::path build = PINDO_RELEASE_BUILD_DIR;
    if (!fs::is_regular_file(build / "CMakeCache.txt"))
        GTEST_SKIP() << "no release build in " << build << ": cmake --preset release && cmake --build --preset release";
    ASSERT_EQ(cache_value(build, "PINDO_PACKAGED"), "ON") << build << " is not configured as the release preset";
    QByteArray log;
    ASSERT_EQ(run("cmake", {"--build", q(build), "--target", "tolvi-pindo", "pindo_hicolor"}, &log,
                  QProcessEnvironment::systemEnvironment(), 280000),
              0)
        << log.toStdString();
    testutil::TempHome home;
    install_and_check(build, home.path() / "prefix");
}
