// One main for every test program: a QApplication on the offscreen platform
// (unless the environment names another) with the filters the program
// installs on its own (the wheel and the closing of windows), then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>

#include "core/http.h"
#include "support/test_util.h"
#include "widgets/close_guard.h"
#include "widgets/wheel_guard.h"

#include <cstdlib>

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
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DumpOnFailure);
    QApplication app(argc, argv);
    widgets::wheel_guard::install(app);
    widgets::close_guard::install(app);
    // The tests' own servers speak plain http on 127.0.0.1; the program never
    // lets http through (see the tests that turn this off).
    core::http::allow_loopback_http(true);
    return RUN_ALL_TESTS();
}
