// Runs the built program itself, as a user would start it twice.
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

bool sanitizer_report(const QByteArray& err) {
    return err.contains("ERROR: AddressSanitizer") || err.contains("runtime error:") ||
           err.contains("ERROR: LeakSanitizer");
}

}  // namespace

TEST(Startup, OneInstancePerUserAndTheSplashesHandOver) {
    testutil::TempHome home;
    const fs::path runtime = home.path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const QString user = "pindo-" + QUuid::createUuid().toString(QUuid::Id128).left(12);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", q(home.path()));
    env.insert("APPDATA", q(home.path() / "AppData"));
    env.insert("XDG_RUNTIME_DIR", q(runtime));
    env.insert("USERNAME", user);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The terms were accepted on an earlier start, so no consent dialog waits.
    const fs::path config = home.path() / "AppData" / "Tolvi-Pindo" / "config.json";
    fs::create_directories(config.parent_path());
    {
        std::FILE* f = std::fopen(config.c_str(), "w");
        std::fputs("{\n  \"consent_version\": 1\n}\n", f);
        std::fclose(f);
    }

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProgram(q(testutil::program_path()));
    QElapsedTimer clock;
    clock.start();
    first.start();
    ASSERT_TRUE(first.waitForStarted(10000));

    // The first instance listens in the user's runtime folder.
    const QString socket = q(runtime / ("Tolvi-Pindo-" + user.toStdString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 20000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.setProgram(q(testutil::program_path()));
    second.start();
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(sanitizer_report(second.readAllStandardError()));

    // Past both splashes (3200 + 1800 ms) the first one still runs: its main
    // window took over before the closed splash could end the event loop.
    while (clock.elapsed() < 6500 && first.state() == QProcess::Running) QTest::qWait(100);
    EXPECT_EQ(first.state(), QProcess::Running);
    // Telemetry's start gave the installation its number.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            std::FILE* f = std::fopen(config.c_str(), "r");
            if (!f) return false;
            char buf[512] = {};
            std::fread(buf, 1, sizeof buf - 1, f);
            std::fclose(f);
            return std::string(buf).find("install_id") != std::string::npos;
        },
        5000));

    // SIGTERM ends it as closing its window does.
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(sanitizer_report(first.readAllStandardError()));
}
