/*
 * Checks how a cohort number follows from year and month, and how a web page's og:image picture
 * gets into the local cache. The page text goes through og_image_address, the address it yields is
 * requested with a _cb query added, and only a body accepted as a picture is written to
 * cache_path(). Pure functions are tested on literal text first, then fetch_og against a local
 * HttpServer, and last refresh_og_async, whose work must be waited for with join() before its
 * outcome is read. The fetching tests share the cache file, so each starts with its own TempHome.
 */
#include "promotions/challenge.h"

#include "support/http_server.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QColor>

#include <chrono>
#include <fstream>
#include <stop_token>

using namespace promotions::challenge;
using testutil::HttpReply;
using testutil::HttpServer;
using testutil::slurp;

namespace {

// Gives a one-colour 8 by 4 PNG. Pictures of different colours differ in their bytes, so comparing
// the cached file with one of them tells which download was stored.
std::string png_bytes(QColor c) {
    return testutil::png_bytes(8, 4, uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

}  // namespace

// The number grows by one a month, across year ends too, and never falls below 1. From July 2026
// as 3, January 2027 is six months on and gives 9, and July 2030 is 48 months on and gives 51. May
// 2026 reaches 1 by counting, while April 2026 and January 2020 are held there.
TEST(Challenge, CohortCountsMonthsFromTheBase) {
    const struct {
        int year, month, cohort;
    } cases[] = {{2026, 7, 3}, {2026, 8, 4}, {2026, 9, 5}, {2026, 12, 8}, {2027, 1, 9},
                 {2026, 6, 2}, {2026, 5, 1}, {2026, 4, 1}, {2020, 1, 1},  {2030, 7, 51}};
    for (const auto& c : cases) EXPECT_EQ(cohort_for(c.year, c.month), c.cohort) << c.year << "-" << c.month;
    // The result takes no date as input, so no fixed number can be expected here, only the lower
    // bound.
    EXPECT_GE(current_cohort(), 1);
    EXPECT_EQ(cohort_label(), std::to_string(current_cohort()) + "기");
}

// An address that begins with a slash is appended to the site without the site's own trailing
// slash, so "/first.png" gives one slash and not two. Other addresses, such as "img/rel.png", come
// back as written. Only double-quoted attributes match, and nullopt means that no tag fitted.
TEST(Challenge, OgImageAddressPatternsAndJoins) {
    const std::string site = "https://challenge.example/";
    const struct {
        const char* page;
        std::optional<std::string> address;
    } cases[] = {
        {R"(<meta property="og:image" content="https://cdn.example/a.png">)", "https://cdn.example/a.png"},
        {R"(<meta content="https://cdn.example/b.png" property="og:image">)", "https://cdn.example/b.png"},
        // The first pattern wins over an earlier tag of the second form.
        {R"(<meta content="/second.png" property="og:image"><meta property="og:image" content="/first.png">)",
         "https://challenge.example/first.png"},
        {R"(<meta property="og:image" content="/img/og.png?v=2">)", "https://challenge.example/img/og.png?v=2"},
        {R"(<meta property="og:image" content="//cdn.example/x.png">)", "https://challenge.example//cdn.example/x.png"},
        {R"(<meta property="og:image" content="img/rel.png">)", "img/rel.png"},
        {R"(<meta property='og:image' content='https://cdn.example/q.png'>)", std::nullopt},
        {R"(<meta property="og:title" content="x">)", std::nullopt},
        {"", std::nullopt},
        // The attribute belongs to the same tag: a '>' between ends the search there.
        {R"(<meta property="og:image"><img content="/other.png">)", std::nullopt},
        {R"(<meta content="/other.png"><meta property="og:image">)", std::nullopt},
        // "content" must start a word after the mark; an empty address is passed over.
        {R"(<meta property="og:image" xcontent="/x.png">)", std::nullopt},
        {R"(<meta property="og:image" content="" content="/z.png">)", "https://challenge.example/z.png"},
        {R"(<meta itemprop="image" property="og:image" content="/late.png"/>)", "https://challenge.example/late.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(promotions::challenge::detail::og_image_address(c.page, site), c.address) << c.page;

    // Reach: the attribute within 2,000 characters of the mark (either way),
    // an address of 1 to 4,000 characters.
    const auto tag = [](std::size_t gap, std::size_t len, bool mark_first) {
        // The slash counts towards the length: for 4000 it is followed by 3999 letters, which is
        // the number the expected address below repeats.
        const std::string value = "/" + std::string(len - 1, 'a');
        // The spaces alone make up the distance between the attribute and the mark. The second
        // form leaves out property=" because its 10 characters would be added to the gap and shift
        // the limit under test.
        return mark_first ? "<meta property=\"og:image\"" + std::string(gap, ' ') + "content=\"" + value + "\">"
                          : "<meta content=\"" + value + "\"" + std::string(gap, ' ') + "og:image\">";
    };
    for (const bool mark_first : {true, false}) {
        SCOPED_TRACE(mark_first);
        // Both limits are met exactly and at once. The next two checks pass one limit each and
        // stay well inside the other, so a failure shows which one moved.
        EXPECT_EQ(promotions::challenge::detail::og_image_address(tag(2000, 4000, mark_first), site),
                  "https://challenge.example/" + std::string(3999, 'a'));
        EXPECT_EQ(promotions::challenge::detail::og_image_address(tag(2001, 10, mark_first), site), std::nullopt);
        EXPECT_EQ(promotions::challenge::detail::og_image_address(tag(1, 4001, mark_first), site), std::nullopt);
    }
    // The number is added with "?" when the address has no query yet and with "&" when it has one,
    // so an existing v=2 is kept.
    EXPECT_EQ(promotions::challenge::detail::with_cache_buster("https://c.example/a.png", 1700000000),
              "https://c.example/a.png?_cb=1700000000");
    EXPECT_EQ(promotions::challenge::detail::with_cache_buster("https://c.example/a.png?v=2", 5),
              "https://c.example/a.png?v=2&_cb=5");
}

// Pages of 2 MiB made of near-misses are searched in one pass (a
// backtracking search took over a minute on such pages), and a stop request
// ends the search with nothing found.
TEST(Challenge, HostilePagesAreSearchedQuicklyAndAStopEndsTheSearch) {
    const std::size_t size = std::size_t(MAX_PAGE_BYTES);
    // Adds whole units only, so the page never exceeds the size and falls short of it by less than
    // one unit.
    const auto repeat = [size](const std::string& unit) {
        std::string page;
        while (page.size() + unit.size() <= size) page += unit;
        return page;
    };
    // Each mark is followed by another 1,990 spaces later, inside the 2,000-character reach, so a
    // search from one mark runs over the next without meeting an address.
    const std::string marks_without_content = repeat("og:image\"" + std::string(1990, ' '));
    // Here the addresses are short enough to be accepted, at 3,990 characters, but no mark follows
    // any of them.
    const std::string contents_without_mark = repeat("content=\"" + std::string(3990, 'a') + "\" ");
    // Mark and attribute are close together, yet each address is one character over the limit of
    // 4,000.
    const std::string long_addresses = repeat("og:image\" content=\"" + std::string(4001, 'b') + "\" ");
    // A '>' stands between mark and attribute in both directions, so neither pattern may join them
    // across tags.
    const std::string tags_apart = repeat("<og:image\">content=\"a\">");
    for (const std::string* page : {&marks_without_content, &contents_without_mark, &long_addresses, &tags_apart}) {
        // The longest unit has 4,022 characters, so each page must end within 5,000 of the full
        // size. A shorter page would make the time limit below prove little.
        ASSERT_GT(page->size(), size - 5000);
        const auto t0 = std::chrono::steady_clock::now();
        const auto found = promotions::challenge::detail::og_image_address(*page, "https://c.example");
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
        EXPECT_EQ(found, std::nullopt);
    }

    // A real tag at the end of a long page is found, unless a stop was asked for.
    const std::string late = marks_without_content + R"(<meta property="og:image" content="/og.png">)";
    EXPECT_EQ(promotions::challenge::detail::og_image_address(late, "https://c.example"), "https://c.example/og.png");
    std::stop_source stop;
    stop.request_stop();
    // The same page gave an address just above, so nullopt here can only come from the stop
    // request, which was made before the search began.
    EXPECT_EQ(promotions::challenge::detail::og_image_address(late, "https://c.example", stop.get_token()),
              std::nullopt);
}

// The first fetch fills the cache, and each later one must return false and leave those bytes
// alone. The order matters: without a stored picture there would be nothing to show that a failure
// keeps it.
TEST(Challenge, FetchStoresOnlyPicturesAndKeepsTheLastOne) {
    testutil::TempHome home;
    HttpServer server;
    const std::string red = png_bytes(Qt::red);
    server.route("/", HttpReply{.body = R"(<html><meta property="og:image" content="/og.png"></html>)"});
    server.route("/og.png", HttpReply{.body = red, .headers = {{"Content-Type", "image/png"}}});
    // Before any fetch the installed copy's path is given, present or not.
    EXPECT_NE(og_image_path(), promotions::challenge::detail::cache_path());
    EXPECT_TRUE(promotions::challenge::detail::fetch_og(server.url("/")));
    EXPECT_EQ(og_image_path(), promotions::challenge::detail::cache_path());
    // The file holds the body byte for byte, so the picture is stored as received and not encoded
    // again.
    EXPECT_EQ(slurp(promotions::challenge::detail::cache_path()), red);
    const auto requests = server.requests();
    // One request for the page and one for the picture, in that order. The recorded path includes
    // the query, which is how the added _cb is seen.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].path.starts_with("/og.png?_cb=")) << requests[1].path;

    // A page whose picture is no picture, an error status, a missing tag, a
    // non-web address: false, and the last picture stays.
    HttpServer bad;
    bad.route("/text", HttpReply{.body = R"(<meta property="og:image" content="/t.png">)"});
    bad.route("/t.png", HttpReply{.body = "<html>not a picture</html>"});
    bad.route("/gone", HttpReply{.body = R"(<meta property="og:image" content="/404.png">)"});
    bad.route("/none", HttpReply{.body = "<html></html>"});
    bad.route("/file", HttpReply{.body = R"(<meta property="og:image" content="file:///etc/passwd">)"});
    bad.route("/big", HttpReply{.body = R"(<meta property="og:image" content="/big.png">)"});
    // The body is the small red picture; only the announced length is one byte over the limit.
    bad.route("/big.png", HttpReply{.body = red, .content_length = MAX_IMG_BYTES + 1});
    for (const char* path : {"/text", "/gone", "/none", "/file", "/big"})
        EXPECT_FALSE(promotions::challenge::detail::fetch_og(bad.url(path))) << path;
    EXPECT_FALSE(promotions::challenge::detail::fetch_og(""));
    EXPECT_EQ(slurp(promotions::challenge::detail::cache_path()), red);
    for (const auto& e : std::filesystem::directory_iterator(promotions::challenge::detail::cache_path().parent_path()))
        EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path();
}

// The page's status is not examined (its body is searched), the picture's is.
TEST(Challenge, AnErrorPageIsSearchedAnErrorPictureIsNotStored) {
    testutil::TempHome home;
    HttpServer server;
    const std::string green = png_bytes(Qt::green);
    server.route("/", HttpReply{.status = 404, .body = R"(<meta property="og:image" content="/og.png">)"});
    server.route("/og.png", HttpReply{.body = green});
    server.route("/bad", HttpReply{.status = 500, .body = R"(<meta property="og:image" content="/err.png">)"});
    // A valid picture in another colour: its body alone gives no ground for refusal, and the
    // comparison with green below would show it if it were stored.
    server.route("/err.png", HttpReply{.status = 500, .body = png_bytes(Qt::red)});
    EXPECT_TRUE(promotions::challenge::detail::fetch_og(server.url("/")));
    EXPECT_EQ(slurp(promotions::challenge::detail::cache_path()), green);
    EXPECT_FALSE(promotions::challenge::detail::fetch_og(server.url("/bad")));
    EXPECT_EQ(slurp(promotions::challenge::detail::cache_path()), green);
}

// The two callbacks add different amounts, so the total tells which of them ran: 1 is the first
// alone, 100 the second alone and 101 both.
TEST(Challenge, BackgroundRefreshCallsBackOnlyAfterASuccess) {
    testutil::TempHome home;
    HttpServer server;
    server.route("/", HttpReply{.body = R"(<meta content="/og.png" property="og:image">)"});
    server.route("/og.png", HttpReply{.body = png_bytes(Qt::blue)});
    // Atomic because the callbacks may run on another thread than the test's.
    std::atomic<int> calls{0};
    refresh_og_async([&] { ++calls; }, server.url("/"));
    refresh_og_async([&] { calls += 100; }, server.url("/missing"));
    // Must come before the counter is read and before the test ends, since the callbacks hold a
    // reference to this local variable.
    join();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(promotions::challenge::detail::cache_path()));
}
