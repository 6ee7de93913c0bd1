// One main for every test program: a QApplication on the offscreen platform
// (unless the environment names another) with the filters the program
// installs on its own (the wheel and the closing of windows), then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>

#include "core/http.h"
#include "core/jobs.h"
#include "support/test_util.h"
#include "widgets/close_guard.h"
#include "widgets/wheel_guard.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Writes the pictures of failed image comparisons once a test has failed.
class DumpOnFailure : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        std::string name = std::string(info.test_suite_name()) + "." + info.name();
        for (char& c : name)
            if (c == '/') c = '_';
        testutil::write_pending_dumps(info.result()->Failed(), name);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No test talks to the buses of the machine it runs on (a desktop's portal,
    // its accessibility bus): a test that needs a bus starts its own
    // (support/stand_in_portal.h), which replaces this address.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvi-pindo-test/session-bus", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tolvi-pindo-test/system-bus", 1);
    unsetenv("DBUS_STARTER_ADDRESS");
    // Qt makes a runtime folder of its own in the temporary folder when the
    // session names none: the test program makes one and removes it at the end.
    std::string runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::string pattern = (std::filesystem::temp_directory_path() / "pindo-test-runtime-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            runtime = pattern;
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DumpOnFailure);
    QApplication app(argc, argv);
    widgets::wheel_guard::install(app);
    widgets::close_guard::install(app);
    // The tests' own servers speak plain http on 127.0.0.1; the program never
    // lets http through (see the tests that turn this off).
    core::http::allow_loopback_http(true);
    const int status = RUN_ALL_TESTS();
    // As the program ends: no work of the pool runs into the teardown.
    const bool ended = core::jobs::shutdown();
    if (!runtime.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runtime, ec);
    }
    if (!ended) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
