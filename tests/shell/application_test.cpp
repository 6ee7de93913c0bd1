#include "shell/application.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace shell::application;

namespace {

struct Report {
    std::string where, what;
};

}  // namespace

// A failure that leaves an event's handler is told with the event and the
// object it happened in, and goes no further; a delivery that does not fail
// hands its own answer back.
TEST(Application, AFailureInAnEventHandlerIsReportedWhereItHappened) {
    QPushButton button;
    button.setObjectName("save");
    QEvent release(QEvent::MouseButtonRelease);
    std::vector<Report> reports;
    const auto collect = [&](const std::string& where, const std::string& what) { reports.push_back({where, what}); };

    bool handled = true;
    EXPECT_NO_THROW(handled = detail::guarded(
                        &button, &release,
                        [&]() -> bool {
                            throw std::filesystem::filesystem_error(
                                "Cannot convert character sequence",
                                std::make_error_code(std::errc::illegal_byte_sequence));
                        },
                        collect));
    EXPECT_FALSE(handled);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].where, "MouseButtonRelease for QPushButton \"save\"");
    EXPECT_NE(reports[0].what.find("Cannot convert character sequence"), std::string::npos) << reports[0].what;
    EXPECT_NE(reports[0].what.find("filesystem_error"), std::string::npos) << reports[0].what;

    // Anything thrown, even what is no std::exception; an object without a name.
    QObject plain;
    QEvent timer(QEvent::Timer);
    EXPECT_NO_THROW(handled = detail::guarded(
                        &plain, &timer, []() -> bool { throw 7; }, collect));
    EXPECT_FALSE(handled);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].where, "Timer for QObject");
    EXPECT_EQ(reports[1].what, "unknown failure");

    // A report that fails itself is dropped: the program still goes on.
    EXPECT_NO_THROW(detail::guarded(
        &plain, &timer, []() -> bool { throw std::runtime_error("x"); },
        [](const std::string&, const std::string&) { throw std::runtime_error("the report failed"); }));

    EXPECT_TRUE(detail::guarded(
        &button, &release, [] { return true; }, collect));
    EXPECT_FALSE(detail::guarded(
        &button, &release, [] { return false; }, collect));
    EXPECT_EQ(reports.size(), 2u);
}

// Through Qt's own delivery: a failure thrown in a button's slot comes out of
// the application's notify to the guard, and the button takes the next click.
TEST(Application, ASlotsFailureLeavesQtsDeliveryToTheGuard) {
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw std::runtime_error("the slot failed");
    });
    std::vector<Report> reports;
    const auto click = [&] {
        for (const auto& [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                                            std::pair{QEvent::MouseButtonRelease, Qt::NoButton}}) {
            QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, buttons, Qt::NoModifier);
            detail::guarded(
                &button, &event, [&] { return qApp->QApplication::notify(&button, &event); },
                [&](const std::string& where, const std::string& what) {
                    reports.push_back({where, what});
                });
        }
    };
    click();
    click();
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].where, "MouseButtonRelease for QPushButton");
    EXPECT_EQ(reports[1].what, "std::runtime_error: the slot failed");
}
