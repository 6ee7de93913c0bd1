/*
 * Runs the telemetry client against a local HTTP server and checks which records arrive, in what
 * order and shape, and how scrubbing, cutting, queueing, shutdown and the crash hook behave.
 * Records are posted in the background, so a test waits for the server's request count before its
 * client goes out of scope; leaving earlier could lose records. Some tests use the process-wide
 * instance through init, get and shutdown, and the crash tests do so in a forked child, so that
 * none is left behind for the next test.
 */
#include "telemetry/telemetry.h"

#include "core/config.h"
#include "support/http_server.h"
#include "support/test_util.h"
#include "version.h"

#include <gtest/gtest.h>

#include <QDir>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace telemetry;
using json = nlohmann::ordered_json;

namespace {

std::string base_of(const testutil::HttpServer& server) { return server.url(""); }

// Polls every 10 ms. The condition is tested before the clock, so one that already holds succeeds
// whatever the limit, and the long default costs time only when a test is about to fail.
bool wait_for(const std::function<bool()>& done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

const std::string kHan = "한";  // U+D55C, three bytes
const std::string kGrin = "😀";  // U+1F600, four bytes, two halves in UTF-16
const std::string kReplacement = "\uFFFD";

}  // namespace

// A null first argument stands for a variable that is not set, and only then does the built-in
// base count. An empty value, or one made of slashes alone, gives an empty base and so overrides
// the built-in one.
TEST(TelemetryBase, EnvironmentAndTrailingSlashes) {
    EXPECT_EQ(base_from("https://t.example///", "https://built.example"), "https://t.example");
    EXPECT_EQ(base_from("", "https://built.example"), "");
    EXPECT_EQ(base_from("/", "https://built.example"), "");
    EXPECT_EQ(base_from(nullptr, "https://built.example/"), "https://built.example");
    EXPECT_EQ(base_from(nullptr, ""), "");
}

TEST(Telemetry, RecordsArriveOneAPostInFieldOrder) {
    testutil::TempHome home;
    testutil::HttpServer server;
    // Each post is answered with 500, yet exactly three are expected: a refused record is not sent
    // again and does not hold back those after it.
    server.route("/telemetry/event", testutil::HttpReply{.status = 500});
    {
        Telemetry t(true, base_of(server));
        ASSERT_TRUE(t.enabled());
        t.event("first");
        t.event("second", "warn", {{"n", int64_t(7)}, {"text", std::string("값")}});
        t.error(std::string(2500, 'x'), {{"extra", int64_t(1)}});
        ASSERT_TRUE(wait_for([&] { return server.count("/telemetry/event") == 3; }));
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    const json first = json::parse(requests[0].body);
    // ordered_json keeps the keys as they stood in the body; the default json type would sort them
    // and hide a wrong order.
    std::vector<std::string> keys;
    for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app_id", "version", "install_id", "os", "event", "level", "data"}));
    EXPECT_EQ(first["app_id"], "pindo");
    EXPECT_EQ(first["version"], version::APP_VERSION);
    EXPECT_EQ(first["install_id"], core::config::install_id());
    EXPECT_EQ(first["level"], "info");
    EXPECT_TRUE(first["data"].is_object() && first["data"].empty());
    const json second = json::parse(requests[1].body);
    EXPECT_EQ(second["level"], "warn");
    EXPECT_EQ(second["data"].dump(), R"({"n":7,"text":"값"})");
    const json err = json::parse(requests[2].body);
    EXPECT_EQ(err["event"], "error");
    EXPECT_EQ(err["level"], "error");
    // The 2500 characters sent are cut to 2000, and the message stays ahead of the extra field
    // given by the caller.
    EXPECT_EQ(err["data"]["message"].get<std::string>().size(), 2000u);
    EXPECT_EQ(err["data"].begin().key(), "message");
}

TEST(Telemetry, OffSendsNothingButStillWritesTheInstallId) {
    testutil::TempHome home;
    Telemetry off(true, "");
    EXPECT_FALSE(off.enabled());
    off.event("x");
    EXPECT_EQ(off.pending(), 0u);
    // A base alone is not enough: with false as the first argument the client is off as well. Its
    // base record must still carry a 32-character id, the same one that the configuration returns
    // afterwards.
    Telemetry declined(false, "http://127.0.0.1:9");
    EXPECT_FALSE(declined.enabled());
    EXPECT_EQ(json::parse(declined.base_json())["install_id"].get<std::string>().size(), 32u);
    EXPECT_EQ(core::config::install_id(), json::parse(declined.base_json())["install_id"]);
}

TEST(Telemetry, AHangingServerCapsTheQueueAndNeverHoldsUpQuitting) {
    testutil::TempHome home;
    testutil::HttpServer server;
    server.route("/telemetry/event", testutil::HttpReply{.hang = true});
    const auto start = std::chrono::steady_clock::now();
    {
        Telemetry t(true, base_of(server));
        t.event("stuck");
        // Once the first record is at the server, the hanging reply keeps the sender busy. None of
        // the 600 that follow can leave, so pending() stands still at the cap when it is read.
        ASSERT_TRUE(wait_for([&] { return server.count("/telemetry/event") == 1; }));
        for (int i = 0; i < 600; ++i) t.event("queued", "info", {{"i", int64_t(i)}});
        EXPECT_EQ(t.pending(), QUEUE_LIMIT);
    }
    // The destructor abandons the request in flight: well under the 8 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

TEST(Telemetry, ScrubsNamesAndProfilePaths) {
    testutil::TempHome home;
    const std::string h = QDir::homePath().toStdString();
    const char* saved = std::getenv("USERNAME");
    // The value is copied because setenv may invalidate what getenv returned; afterwards the old
    // pointer serves only to tell whether the variable was set.
    const std::string keep = saved ? saved : "";
    setenv("USERNAME", "kim", 1);
    EXPECT_EQ(telemetry::detail::scrub(h + "/사진/a.png"), "~/사진/a.png");
    // The name is replaced wherever its letters occur, even inside a word: skimming holds kim
    // after its first s.
    EXPECT_EQ(telemetry::detail::scrub("skimming kim"), "s<user>ming <user>");
    EXPECT_EQ(telemetry::detail::scrub(R"(C:/Users\lee\Desktop)"), R"(C:/Users\<user>\Desktop)");
    // Here the folder is spelt with a small u, and the match respects case, so the path stays as
    // it is.
    EXPECT_EQ(telemetry::detail::scrub(R"(C:\users\lee)"), R"(C:\users\lee)");
    EXPECT_EQ(telemetry::detail::scrub("/home/park/x.png and /home/choi/y"), "/home/<user>/x.png and /home/<user>/y");
    EXPECT_EQ(telemetry::detail::scrub(""), "");
    unsetenv("USERNAME");
    // With USERNAME unset, the last part of the home path is taken as the name to hide.
    const std::string last = QDir(QDir::homePath()).dirName().toStdString();
    EXPECT_EQ(telemetry::detail::scrub("by " + last), "by <user>");
    if (saved) setenv("USERNAME", keep.c_str(), 1);
}

// Cuts count characters (code points: an emoji above U+FFFF is one), never
// bytes, and never keep part of one.
TEST(Telemetry, TextsAreCutAtCharacters) {
    using telemetry::detail::first_characters;
    using telemetry::detail::last_characters;
    // Each row gives a text, a limit, and the expected head and tail. In the second row 1999 + 1 +
    // 2 = 2002 characters lose two from the front, which leaves 1997 a's, the emoji and bc;
    // counting UTF-16 units would leave 1996.
    const struct {
        std::string text;
        size_t n;
        std::string first, last;
    } cases[] = {
        {repeat(kHan, 2500), 2000, repeat(kHan, 2000), repeat(kHan, 2000)},
        {repeat("a", 1999) + kGrin + "bc", 2000, repeat("a", 1999) + kGrin, repeat("a", 1997) + kGrin + "bc"},
        {kGrin + repeat("a", 2000), 2000, kGrin + repeat("a", 1999), repeat("a", 2000)},
        {"x" + kGrin + repeat(kHan, 2999), 3000, "x" + kGrin + repeat(kHan, 2998), kGrin + repeat(kHan, 2999)},
        {repeat("x", 2000), 2000, repeat("x", 2000), repeat("x", 2000)},
        {"ab" + kHan, 2000, "ab" + kHan, "ab" + kHan},
        // A malformed byte is one character, sent as U+FFFD.
        {std::string(1, '\xFF') + "ab\x80", 2, kReplacement + "a", "b" + kReplacement},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_characters(c.text, c.n), c.first) << c.text.substr(0, 12);
        EXPECT_EQ(last_characters(c.text, c.n), c.last) << c.text.substr(0, 12);
    }
}

TEST(Telemetry, AnErrorMessageKeepsItsFirst2000Characters) {
    testutil::TempHome home;
    testutil::HttpServer server;
    server.route("/telemetry/event", testutil::HttpReply{});
    {
        Telemetry t(true, base_of(server));
        t.error(repeat(kHan, 2500));
        // These are 2001 characters, so the second emoji goes as a whole and the first, the 2000th
        // character, stays.
        t.error(repeat("a", 1999) + kGrin + kGrin);
        ASSERT_TRUE(wait_for([&] { return server.count("/telemetry/event") == 2; }));
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(json::parse(requests[0].body)["data"]["message"], repeat(kHan, 2000));
    EXPECT_EQ(json::parse(requests[1].body)["data"]["message"], repeat("a", 1999) + kGrin);
}

TEST(Telemetry, InitQueuesAppStartFirstAndEventsBeforeInitAreLost) {
    testutil::TempHome home;
    event("too_early");
    EXPECT_EQ(get(), nullptr);
    // The program's own base is empty here (no maker endpoint is set), so telemetry is off.
    Telemetry& t = init(true);
    EXPECT_EQ(get(), &t);
    // Compared with the build's own base and not with false, so the test also holds in a build
    // that has one.
    EXPECT_EQ(t.enabled(), !TELEMETRY_BASE().empty());
    // Without this the instance would outlive the temporary home it was started in.
    shutdown();
    EXPECT_EQ(get(), nullptr);
}

// Quitting while other threads (update checks, downloads) still report:
// events before, during and after shutdown neither crash nor reach a
// destroyed instance, and a second start is clean too.
TEST(Telemetry, EventsFromOtherThreadsWhileShuttingDown) {
    testutil::TempHome home;
    testutil::HttpServer server;
    server.route("/telemetry/event", testutil::HttpReply{});
    for (int round = 0; round < 3; ++round) {
        init(true, base_of(server));
        std::atomic<bool> stop{false};
        std::atomic<int> fired{0};
        std::vector<std::thread> reporters;
        for (int i = 0; i < 6; ++i)
            reporters.emplace_back([&, i] {
                while (!stop) {
                    event("update_check_failed", "error", {{"thread", int64_t(i)}});
                    ++fired;
                }
            });
        // Waiting for over 2000 calls makes sure that the reporters are in full swing when
        // shutdown runs, not still starting.
        ASSERT_TRUE(wait_for([&] { return fired > 2000; }));
        shutdown();
        EXPECT_EQ(get(), nullptr);
        // Calls may have been counted between shutdown and this read, so the next wait asks for
        // 2000 beyond it: proof that the threads neither crashed nor got stuck.
        const int after = fired;
        ASSERT_TRUE(wait_for([&] { return fired > after + 2000; }));  // still firing, into nothing
        stop = true;
        // The threads hold stop and fired by reference and must end before the round's locals do;
        // i is captured by value because the loop changes it.
        for (std::thread& t : reporters) t.join();
    }
    EXPECT_GE(server.count("/telemetry/event"), 3);  // each round's app_start at least
    // init queues app_start before it returns, and the reporters start after that, so it comes
    // first.
    EXPECT_EQ(json::parse(server.requests().front().body)["event"], "app_start");
}

namespace {

// The records a process sends from init until a thread of its own ends in an
// uncaught std::runtime_error saying `what`. The child is forked here and
// reports to this process's server.
std::vector<json> records_of_a_crash(const std::string& what) {
    // The fast style forks and carries on from here, so the child knows this server's address. The
    // threadsafe style would run the test anew in the child, with a server of its own, and nothing
    // would be counted here.
    GTEST_FLAG_SET(death_test_style, "fast");
    testutil::TempHome home;
    testutil::HttpServer server;
    server.route("/telemetry/event", testutil::HttpReply{});
    const std::string base = base_of(server);
    EXPECT_DEATH(
        {
            init(true, base);
            // Uncaught on a thread of its own: the process terminates.
            std::thread([&] { throw std::runtime_error(what); }).join();
        },
        "");
    // ASSERT_TRUE cannot be used in a function that returns a value. After a time-out the records
    // that did come are returned, so callers must check the size before they touch front or back.
    EXPECT_TRUE(wait_for([&] { return server.count("/telemetry/event") >= 2; }, 10000));
    std::vector<json> records;
    for (const auto& request : server.requests()) records.push_back(json::parse(request.body));
    return records;
}

}  // namespace

TEST(TelemetryDeathTest, TheCrashHookReportsAndHandsOn) {
    const std::vector<json> records = records_of_a_crash("boom in /home/someone/photos");
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front()["event"], "app_start");
    const json& crash = records.back();
    EXPECT_EQ(crash["event"], "error");
    EXPECT_EQ(crash["data"]["message"], "uncaught_exception");
    const std::string trace = crash["data"]["trace"];
    EXPECT_NE(trace.find("std::runtime_error: boom in /home/<user>/photos"), std::string::npos) << trace;
    // This counts bytes, which is stricter than the limit in characters: 3000 Korean characters
    // take 9000 bytes.
    EXPECT_LE(trace.size(), 3000u);
}

// A report of Korean text keeps its last 3000 characters, whole.
TEST(TelemetryDeathTest, TheCrashReportKeepsItsLast3000Characters) {
    // The text alone exceeds the limit, so the exception's type at the start of the trace is cut
    // away. A result of nothing but this text also shows that the trace ends with the message.
    const std::vector<json> records = records_of_a_crash(repeat(kHan, 3500));
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.back()["data"]["trace"], repeat(kHan, 3000));
}
