/*
 * Runs the HTTP client against a small local server whose routes give normal, short, endless,
 * silent or redirecting replies. The tests check what arrives in memory or in a file, and which
 * error kind a failed transfer ends with. Request counts on the server show whether a refused
 * address was contacted at all. The server is reached over plain http on loopback, which depends
 * on a global switch that one test turns off and must turn on again.
 */
#include "core/http.h"

#include "support/http_server.h"
#include "support/test_util.h"

#include <fstream>
#include <optional>
#include <thread>

using testutil::HttpReply;
using testutil::HttpServer;

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with "" holds for both a
// missing and an empty file.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Only core::http::Error is caught; another exception type leaves the helper and fails the test.
// When nothing is thrown the failure is recorded first, so the Transport returned as filler cannot
// pass unnoticed.
core::http::Error::Kind kind_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const core::http::Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no error";
    return core::http::Error::Kind::Transport;
}

}  // namespace

TEST(Http, StreamsToFileWithProgress) {
    HttpServer server;
    const std::string body(300'000, 'x');
    server.route("/big", HttpReply{.body = body, .piece = 65536});
    testutil::TempHome home;
    std::vector<std::pair<int64_t, int64_t>> seen;
    const core::http::Download d = core::http::get_to_file(server.url("/big"), home.file("big"),
                                               [&](int64_t got, int64_t total) { seen.emplace_back(got, total); });
    EXPECT_EQ(d.status, 200);
    EXPECT_EQ(d.bytes, 300'000);
    EXPECT_EQ(d.content_length, 300'000);
    EXPECT_EQ(slurp(home.file("big")), body);
    // Calling back() on an empty vector is undefined, so the test stops here if progress was never
    // reported.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, 300'000);
    EXPECT_EQ(seen.back().second, 300'000);
    // Without a Content-Length the total is unknown.
    server.route("/nolen", HttpReply{.body = "abc", .content_length = -2});
    // Cleared so that the last entry checked below belongs to the second download.
    seen.clear();
    const core::http::Download n = core::http::get_to_file(server.url("/nolen"), home.file("n"),
                                               [&](int64_t got, int64_t total) { seen.emplace_back(got, total); });
    // The -2 in the reply makes the server leave the header out; the client reports the unknown
    // length as -1, both in the result and to the progress callback.
    EXPECT_EQ(n.content_length, -1);
    EXPECT_EQ(slurp(home.file("n")), "abc");
    EXPECT_EQ(seen.back().second, -1);
}

TEST(Http, ErrorsAreTold) {
    HttpServer server;
    testutil::TempHome home;
    // Announces 100 bytes but sends 5, so the body ends early and the transfer is Partial, not a
    // success.
    server.route("/short", HttpReply{.body = "12345", .content_length = 100});
    server.route("/gone", HttpReply{.status = 404, .body = "nope"});
    server.route("/hang", HttpReply{.hang = true});
    // Points to a plain http address that would be allowed if asked for directly, so the refusal
    // below comes from the redirect rule alone.
    server.route("/tohttp", HttpReply{.status = 302, .headers = {{"Location", server.url("/short")}}});
    using K = core::http::Error::Kind;
    EXPECT_EQ(kind_of([&] { core::http::get_to_file(server.url("/short"), home.file("s")); }), K::Partial);
    EXPECT_EQ(kind_of([&] { core::http::get_to_file(server.url("/gone"), home.file("g")); }), K::Status);
    EXPECT_EQ(slurp(home.file("g")), "");  // an error page never reaches the file
    EXPECT_EQ(kind_of([&] { core::http::get(server.url("/gone")); }), K::Status);
    // Callers that read error pages get the status and the body, still bounded.
    core::http::Options keep;
    keep.keep_error_body = true;
    const core::http::Response gone = core::http::get(server.url("/gone"), keep);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body, "nope");
    // The error page "nope" has 4 bytes, one above this bound, so keeping error bodies does not
    // lift the limit.
    keep.max_body = 3;
    EXPECT_EQ(kind_of([&] { core::http::get(server.url("/gone"), keep); }), K::TooLarge);
    core::http::Options quick;
    // The route never answers, so only this timeout ends the request; one second keeps the test
    // short.
    quick.stall_timeout = std::chrono::milliseconds(1000);
    EXPECT_EQ(kind_of([&] { core::http::get(server.url("/hang"), quick); }), K::Transport);
    // Plain http only to loopback, and redirects only to https.
    EXPECT_FALSE(core::http::address_allowed("http://example.com/x"));
    EXPECT_FALSE(core::http::address_allowed("ftp://127.0.0.1/x"));
    EXPECT_FALSE(core::http::address_allowed("file:///etc/passwd"));
    EXPECT_TRUE(core::http::address_allowed("https://example.com/x"));
    EXPECT_TRUE(core::http::address_allowed("http://[::1]:80/x"));
    EXPECT_EQ(kind_of([&] { core::http::get("http://example.com/x"); }), K::Transport);
    EXPECT_EQ(kind_of([&] { core::http::get(server.url("/tohttp")); }), K::Transport);
    // The one request is the Partial download above. A second would mean the redirect had been
    // followed.
    EXPECT_EQ(server.count("/short"), 1);
}

// Outside the tests, plain http is refused whatever the host, loopback included.
TEST(Http, TheProgramRefusesPlainHttpEvenToThisComputer) {
    HttpServer server;
    server.route("/x", HttpReply{.body = "answered"});
    // The switch is global to the process. The results are therefore gathered in locals and judged
    // only after it is back on, since the other tests need plain http to reach their server.
    core::http::allow_loopback_http(false);
    const bool any_loopback = core::http::address_allowed("http://127.0.0.1/x") ||
                              core::http::address_allowed("http://localhost/x") ||
                              core::http::address_allowed("http://[::1]/x");
    const bool https = core::http::address_allowed("https://127.0.0.1/x");
    // Stays empty if the request succeeds, and an empty optional never equals Transport, so the
    // check below then fails.
    std::optional<core::http::Error::Kind> refused;
    try {
        core::http::get(server.url("/x"));
    } catch (const core::http::Error& e) {
        refused = e.kind();
    }
    core::http::allow_loopback_http(true);
    EXPECT_FALSE(any_loopback);
    EXPECT_TRUE(https);
    EXPECT_EQ(refused, core::http::Error::Kind::Transport);
    // The address is refused before the request is sent: the server saw nothing.
    EXPECT_EQ(server.count("/x"), 0);
}

TEST(Http, StopTokenCancelsAWaitingOrStreamingTransfer) {
    HttpServer server;
    testutil::TempHome home;
    // The body has neither a length nor an end, so this download cannot finish by itself and only
    // the stop request ends it as Cancelled.
    server.route("/slow", HttpReply{.body = "a", .content_length = -2, .pause_ms = 20, .endless = true});
    std::stop_source stop;
    std::thread stopper([&] {
        // The delay gives the transfer time to start, so the stop meets a running request rather
        // than one not yet made.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop.request_stop();
    });
    EXPECT_EQ(kind_of([&] { core::http::get_to_file(server.url("/slow"), home.file("slow"), {}, stop.get_token()); }),
              core::http::Error::Kind::Cancelled);
    // The thread uses the stop source by reference and must end before it goes out of scope;
    // destroying a joinable std::thread also terminates the program. kind_of returns even when
    // nothing was thrown, so this line is still reached.
    stopper.join();
}

TEST(Http, PostsJson) {
    HttpServer server;
    // The body is pasted unquoted into the reply: "[1,2]" comes back as {"echo":[1,2]}, which
    // shows that it was sent unchanged.
    server.route("/api", [](const testutil::HttpRequest& r) {
        return HttpReply{.body = "{\"echo\":" + r.body + "}", .headers = {{"Content-Type", "application/json"}}};
    });
    const core::http::Response r = core::http::post_json(server.url("/api"), "[1,2]");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"echo\":[1,2]}");
    EXPECT_EQ(r.content_type, "application/json");
    const auto reqs = server.requests();
    // Stops the test before reqs[0] is read from an empty list.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    // The server's record is looked up by the lower-case header name; at() throws if the header
    // was not sent.
    EXPECT_EQ(reqs[0].headers.at("content-type"), "application/json");
}

// A bound on the body: exactly the bound is read whole; one byte more, or an
// announced length above it (the body is then not waited for), ends the
// request as TooLarge.
TEST(Http, MaxBodyBoundsWhatIsRead) {
    HttpServer server;
    server.route("/exact", HttpReply{.body = std::string(1000, 'a')});
    // With no length announced, the client can find the excess only by counting as it reads: byte
    // 1001 breaks the bound of 1000.
    server.route("/over", HttpReply{.body = std::string(1001, 'a'), .content_length = -2});
    // Only 10 bytes are sent, so without the check of the announced length this would end as
    // Partial instead.
    server.route("/announced", HttpReply{.body = std::string(10, 'a'), .content_length = 5000, .hang = false});
    server.route("/endless", HttpReply{.body = "x", .content_length = -2, .endless = true});
    core::http::Options opts;
    opts.max_body = 1000;
    EXPECT_EQ(core::http::get(server.url("/exact"), opts).body.size(), 1000u);
    EXPECT_EQ(kind_of([&] { core::http::get(server.url("/over"), opts); }), core::http::Error::Kind::TooLarge);
    EXPECT_EQ(kind_of([&] { core::http::get(server.url("/announced"), opts); }), core::http::Error::Kind::TooLarge);
    EXPECT_EQ(kind_of([&] { core::http::get(server.url("/endless"), opts); }), core::http::Error::Kind::TooLarge);
    testutil::TempHome home;
    // The same bound holds for a download to a file, where an endless body would otherwise keep
    // growing on disk.
    EXPECT_EQ(kind_of([&] { core::http::get_to_file(server.url("/endless"), home.file("e"), {}, {}, opts); }),
              core::http::Error::Kind::TooLarge);
}
