// Installs the built program into a temporary prefix, as a package would, and
// starts the installed copy.
#include "core/resources.h"
#include "raster/file_io.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Runs `program` with `args`; its exit code, or -1 when it did not finish.
int run(const QString& program, const QStringList& args, QByteArray* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000)) return -1;
    if (output) *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

TEST(Install, InstalledProgramFindsItsFilesAndStarts) {
    testutil::TempHome home;
    const fs::path prefix = home.path() / "prefix";
    QByteArray log;
    ASSERT_EQ(run("cmake", {"--install", q(testutil::program_path().parent_path()), "--prefix", q(prefix)}, &log), 0)
        << log.toStdString();

    const std::string id = PINDO_DESKTOP_ID;
    const fs::path exe = prefix / "bin" / "tolvi-pindo";
    const fs::path desktop = prefix / "share/applications" / (id + ".desktop");
    const fs::path metainfo = prefix / "share/metainfo" / (id + ".metainfo.xml");
    EXPECT_TRUE(QFileInfo(q(exe)).isExecutable());
    EXPECT_TRUE(fs::is_regular_file(desktop));
    EXPECT_TRUE(fs::is_regular_file(metainfo));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps" / (id + ".svg")));
    for (const int size : {16, 48, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const QImage icon(q(prefix / "share/icons/hicolor" / folder / "apps" / (id + ".png")));
        EXPECT_EQ(icon.size(), QSize(size, size)) << folder;
    }
    // The shipped files are where the installed program's lookup goes.
    const QString data = core::resources::installed_data_dir(q(exe.parent_path()));
    EXPECT_TRUE(QFileInfo(data + "/assets/icon.png").isFile()) << data.toStdString();
    EXPECT_TRUE(QFileInfo(data + "/assets/pindo-ads.json").isFile());

    // The desktop's own checkers accept the entry and the metainfo.
    if (const QString v = QStandardPaths::findExecutable("desktop-file-validate"); !v.isEmpty()) {
        EXPECT_EQ(run(v, {q(desktop)}, &log), 0) << log.toStdString();
        EXPECT_TRUE(log.trimmed().isEmpty()) << log.toStdString();
    }
    if (const QString v = QStandardPaths::findExecutable("appstreamcli"); !v.isEmpty()) {
        EXPECT_EQ(run(v, {"validate", "--no-net", q(metainfo)}, &log), 0) << log.toStdString();
    }

    // The installed copy starts offscreen and runs until it is ended.
    const fs::path runtime = home.path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const QString user = "pindo-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const fs::path config = home.path() / "AppData" / "Tolvi-Pindo" / "config.json";
    fs::create_directories(config.parent_path());
    raster::write_file(config, "{\n  \"consent_version\": 1\n}\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", q(home.path()));
    env.insert("APPDATA", q(home.path() / "AppData"));
    env.insert("XDG_RUNTIME_DIR", q(runtime));
    env.insert("USERNAME", user);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProgram(q(exe));
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString socket = q(runtime / ("Tolvi-Pindo-" + user.toStdString()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 20000));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    program.waitForFinished(10000);
}
