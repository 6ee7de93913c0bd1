#include "promotions/affiliate.h"

#include "core/config.h"
#include "core/http.h"
#include "promotions/cache_file.h"
#include "support/comma_locale.h"
#include "support/memory_cap.h"
#include "support/http_server.h"
#include "support/test_util.h"
#include "telemetry/telemetry.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

using namespace promotions::affiliate;
using testutil::HttpReply;
using testutil::HttpServer;
using testutil::slurp;

namespace {

void spit(const std::filesystem::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

std::string png_bytes(int w = 4, int h = 3) { return testutil::png_bytes(w, h); }

HttpReply typed(std::string body, std::string type) {
    HttpReply r{.body = std::move(body)};
    if (!type.empty()) r.headers.push_back({"Content-Type", std::move(type)});
    return r;
}

// Files in the picture cache that are still being written.
int part_files() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(promotions::affiliate::detail::img_cache_dir()))
        if (e.path().string().ends_with(".part")) ++n;
    return n;
}

// Waits for the pool's jobs, then lets the test's thread publish what they found.
void settle(Affiliate& pool) {
    pool.join();
    QCoreApplication::sendPostedEvents(&pool);
}

bool wait_for(const std::function<bool()>& done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

TEST(AdCatalogue, AddressRule) {
    const struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://shop.example/p/1", true},
        {"HTTP://shop.example", true},
        {"  https://shop.example/x  ", true},
        {"http://user:pw@shop.example:8080/x?y#z", true},
        {"http://[::1]:99/", true},
        {"ftp://shop.example/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://:8080/x", false},
        {"https:///path", false},
        {"http://[::1/", false},  // an unclosed bracket does not parse
        {"shop.example/x", false},
        {"", false},
        // Control characters, at the ends too (C0, DEL, C1 U+0085).
        {"https://shop.example/p\n1", false},
        {"https://shop.example/p\r", false},
        {"\thttps://shop.example/p", false},
        {"https://shop.example/p\x7F", false},
        {"https://shop.example/p\xC2\x85", false},
        {"https://shop.example/\xEC\x83\x81\xED\x92\x88", true},  // Korean text is no control
    };
    for (const auto& c : cases)
        EXPECT_EQ(promotions::affiliate::detail::valid_web_url(std::string(c.url)), c.ok) << c.url;
    EXPECT_FALSE(promotions::affiliate::detail::valid_web_url(std::string("https://shop.example/p\0q", 24)));
    EXPECT_FALSE(promotions::affiliate::detail::valid_web_url(Json(5)));
    EXPECT_FALSE(promotions::affiliate::detail::valid_web_url(Json::array({"https://a.example"})));
}

TEST(AdCatalogue, IntegerRuleRoundsTiesToEven) {
    const struct {
        Json in;
        std::optional<int64_t> out;
    } cases[] = {
        {12900.5, 12900}, {12901.5, 12902},    {89000.5, 89000},     {"0", 0},       {" -12.5e1 ", -125}, {"+7", 7},
        {".5", 0},        {true, 1},           {false, 0},           {"89,000", {}}, {"89000원", {}},     {"", {}},
        {nullptr, {}},    {Json::array(), {}}, {Json::object(), {}}, {"nan", {}},    {"inf", {}},         {"1e999", {}},
        {"1.", 1},        {"e5", {}},          {"1e", {}},           {1e300, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(promotions::affiliate::detail::to_int(c.in), c.out) << c.in.dump();
}

TEST(AdCatalogue, NormalisesEntriesByKeyPrecedence) {
    auto norm = [](const char* text) { return promotions::affiliate::detail::norm_ad(Json::parse(text)); };
    // Only a link: everything else empty or nothing.
    auto a = norm(R"({"link":"https://s.example/a"})");
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (Ad{.url = "https://s.example/a"}));
    // An empty url is not set: shortUrl is taken. A set but wrong url drops the entry.
    EXPECT_EQ(norm(R"({"url":"","shortUrl":" https://s.example/b "})").value_or(Ad{}).url, "https://s.example/b");
    EXPECT_FALSE(norm(R"({"url":"ftp://s.example","link":"https://s.example/c"})"));
    EXPECT_FALSE(norm(R"(["https://s.example"])"));
    // The title doubles as the product; sources are lower case.
    auto t = norm(R"({"url":"https://s.example","title":"  키보드 ","source":"Coupang"})");
    EXPECT_EQ(t->product, "키보드");
    EXPECT_EQ(t->title, "키보드");
    EXPECT_EQ(t->source, "coupang");
    EXPECT_EQ(norm(R"({"url":"https://s.example","productName":"P","keyword":"K"})").value_or(Ad{}).title, "K");
    // An empty product text falls through to the next key.
    EXPECT_EQ(norm(R"({"url":"https://s.example","product":"","productName":"P"})").value_or(Ad{}).product, "P");

    const struct {
        const char* entry;
        std::optional<int64_t> price, origin, rate;
    } prices[] = {
        {R"({"price":0})", {}, {}, {}},
        {R"({"price":"0"})", 0, {}, {}},
        {R"({"discountedSalePrice":0})", 0, {}, {}},
        {R"({"salesPrice":"89,000"})", {}, {}, {}},
        {R"({"price":89000,"originPrice":129000})", 89000, 129000, 31},
        {R"({"price":8950,"salePrice":10000})", 8950, 10000, 10},
        {R"({"price":8950,"salePrice":10000,"discountRate":0})", 8950, 10000, 10},
        {R"({"price":8950,"salePrice":10000,"discountedRate":50})", 8950, 10000, 50},
        {R"({"price":10000,"originPrice":10000})", 10000, 10000, {}},
        {R"({"price":12000,"originPrice":10000})", 12000, 10000, {}},
        {R"({"originPrice":10000})", {}, 10000, {}},
    };
    for (const auto& c : prices) {
        Json e = Json::parse(c.entry);
        e["url"] = "https://s.example";
        const auto ad = promotions::affiliate::detail::norm_ad(e);
        ASSERT_TRUE(ad) << c.entry;
        EXPECT_EQ(ad->price, c.price) << c.entry;
        EXPECT_EQ(ad->originPrice, c.origin) << c.entry;
        EXPECT_EQ(ad->discountRate, c.rate) << c.entry;
    }

    const struct {
        const char* entry;
        std::optional<double> rating;
    } ratings[] = {
        {R"({"rating":null,"ratingAverage":4.5})", 4.5},
        {R"({"rating":"","ratingAverage":4.5})", {}},
        {R"({"rating":0})", 0.0},
        {R"({"rating":"4.25"})", 4.25},
        {R"({"ratingAverage":"x"})", {}},
    };
    for (const auto& c : ratings) {
        Json e = Json::parse(c.entry);
        e["url"] = "https://s.example";
        EXPECT_EQ(promotions::affiliate::detail::norm_ad(e)->rating, c.rating) << c.entry;
    }
    EXPECT_EQ(norm(R"({"url":"https://s.example","image":"   "})")->image, std::nullopt);
    EXPECT_EQ(norm(R"({"url":"https://s.example","imageUrl":" https://i.example/a.png "})")->image,
              "https://i.example/a.png");
}

TEST(AdCatalogue, DocumentShapesAndABadEntryDropsOnlyItself) {
    const Json list = Json::parse(R"([{"url":"https://s.example/1"},{"url":"https://s.example/2"}])");
    EXPECT_EQ(promotions::affiliate::detail::parse_inventory(list).size(), 2u);
    EXPECT_EQ(promotions::affiliate::detail::parse_inventory(Json{{"ads", list}, {"v", 2}}),
              promotions::affiliate::detail::parse_inventory(list));
    for (const char* other : {R"({"items":[]})", R"({"ads":{"a":1}})", "null", "\"x\"", "3"})
        EXPECT_TRUE(promotions::affiliate::detail::parse_inventory(Json::parse(other)).empty()) << other;
    // A product that is no text, an entry that is no object, a bad address:
    // each drops alone, and the order of the rest stays.
    const auto ads = promotions::affiliate::detail::parse_inventory(Json::parse(R"([
        {"url":"https://s.example/1","product":["not","text"]},
        {"url":"https://s.example/2","product":"B"},
        7,
        {"url":"file:///etc/passwd","product":"C"},
        {"url":"https://s.example/3","image":{"x":1}},
        {"url":"https://s.example/4","title":"D"},
        {"url":"https://s.example/4","title":"D"}])"));
    ASSERT_EQ(ads.size(), 3u);
    EXPECT_EQ(ads[0].product, "B");
    EXPECT_EQ(ads[1].product, "D");
    EXPECT_EQ(ads[1], ads[2]);  // duplicates stay
}

TEST(AdCatalogue, DocumentTextIsBoundedAndStrict) {
    EXPECT_NO_THROW(promotions::affiliate::detail::parse_document(R"({"ads":[]})"));
    EXPECT_THROW(promotions::affiliate::detail::parse_document("\xEF\xBB\xBF[]"), std::runtime_error);
    EXPECT_THROW(promotions::affiliate::detail::parse_document(""), std::runtime_error);
    EXPECT_THROW(promotions::affiliate::detail::parse_document("[\"\xC3\x28\"]"), std::runtime_error);  // not UTF-8
    EXPECT_THROW(promotions::affiliate::detail::parse_document(std::string(1000, '[') + std::string(1000, ']')),
                 std::runtime_error);
    EXPECT_THROW(promotions::affiliate::detail::parse_document("[\"" + std::string(MAX_CATALOGUE_BYTES, 'a') + "\"]"),
                 std::runtime_error);
    // One ad among 400,000 empty entries is within the size but not the
    // number of values; the same ad among fewer is read.
    const std::string ad = R"({"url": "https://shop.example/p", "title": "t"})";
    auto padded = [&](int n) {
        std::string t = "[" + ad;
        for (int i = 0; i < n; ++i) t += ",{}";
        return t + "]";
    };
    ASSERT_LE(int64_t(padded(400000).size()), MAX_CATALOGUE_BYTES);
    EXPECT_THROW(promotions::affiliate::detail::parse_document(padded(400000)), std::runtime_error);
    EXPECT_EQ(
        promotions::affiliate::detail::parse_inventory(promotions::affiliate::detail::parse_document(padded(20000)))
            .size(),
        1u);
    // The cache copy's form: one line, ", " and ": ", Korean as itself, order kept.
    const Json doc =
        Json::parse(R"({"z":1,"ads":[{"url":"https://s.example","product":"키보드"}],"a":[1,2.5,true,null]})");
    EXPECT_EQ(promotions::affiliate::detail::dump_document(doc),
              R"({"z": 1, "ads": [{"url": "https://s.example", "product": "키보드"}], "a": [1, 2.5, true, null]})");
}

TEST(AdCatalogue, LocalCopiesCacheFirstThenTheSeed) {
    testutil::TempHome home;
    // No cache copy: the shipped samples, all linking under .example.
    const auto seed = load_inventory();
    ASSERT_FALSE(seed.empty());
    for (const Ad& ad : seed) EXPECT_TRUE(ad.url.starts_with("https://shop.example/")) << ad.url;
    EXPECT_EQ(seed, load_bundled_seed());
    // A usable cache copy wins.
    spit(promotions::affiliate::detail::ads_cache_path(),
         R"({"ads":[{"url":"https://c.example/1","product":"캐시"}]})");
    ASSERT_EQ(load_inventory().size(), 1u);
    EXPECT_EQ(load_inventory()[0].product, "캐시");
    // A cache copy that is no JSON, has a byte-order mark or holds no valid ad: the seed.
    for (const char* bad : {"{broken", "\xEF\xBB\xBF[{\"url\":\"https://c.example\"}]", R"([{"url":"ftp://x"}])"}) {
        spit(promotions::affiliate::detail::ads_cache_path(), bad);
        EXPECT_TRUE(load_cached_remote().empty());
        EXPECT_EQ(load_inventory(), seed);
    }
}

TEST(AdCatalogue, FetchCachesTheWholeDocumentOnlyWhenItHoldsAnAd) {
    testutil::TempHome home;
    HttpServer server;
    const std::string doc =
        R"({"version":3,"ads":[{"url":"https://s.example/1","product":"한글 상품","price":"9900"},{"url":"ftp://bad"}]})";
    server.route("/ads", HttpReply{.body = doc});
    const auto ads = promotions::affiliate::detail::fetch_remote(server.url("/ads"));
    ASSERT_EQ(ads.size(), 1u);
    EXPECT_EQ(ads[0].price, 9900);
    const std::string cached = slurp(promotions::affiliate::detail::ads_cache_path());
    EXPECT_EQ(cached, promotions::affiliate::detail::dump_document(Json::parse(doc)));
    EXPECT_EQ(cached.find('\n'), std::string::npos);
    EXPECT_NE(cached.find("한글 상품"), std::string::npos);
    EXPECT_NE(cached.find("ftp://bad"), std::string::npos);  // rejected entries are kept in the copy

    // Nothing valid: no failure, no ads, the copy stays.
    server.route("/none", HttpReply{.body = R"({"ads":[{"url":"javascript:x"}]})"});
    EXPECT_TRUE(promotions::affiliate::detail::fetch_remote(server.url("/none")).empty());
    EXPECT_EQ(slurp(promotions::affiliate::detail::ads_cache_path()), cached);
    // Failures throw and leave the copy.
    server.route("/gone", HttpReply{.status = 404, .body = "[]"});
    server.route("/html", HttpReply{.body = "<html></html>"});
    server.route("/empty", HttpReply{.body = ""});
    server.route("/huge", HttpReply{.body = "[" + std::string(MAX_CATALOGUE_BYTES + 10, ' ') + "]"});
    for (const char* path : {"/gone", "/html", "/empty", "/huge"})
        EXPECT_ANY_THROW(promotions::affiliate::detail::fetch_remote(server.url(path))) << path;
    EXPECT_ANY_THROW(promotions::affiliate::detail::fetch_remote(""));
    EXPECT_EQ(slurp(promotions::affiliate::detail::ads_cache_path()), cached);
    // No part file is left beside the copy.
    for (const auto& e : std::filesystem::directory_iterator(promotions::affiliate::detail::cache_dir()))
        EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path();
}

TEST(AdCatalogue, LegacyProductList) {
    testutil::TempHome home;
    spit(home.file("list.txt"),
         "# comment\n[section]\n\n  no equals sign\n키보드 = https://s.example/k?a=b=c\n"
         "메일 = mailto:x@s.example\n = https://s.example/noname\n");
    const auto ads = load_legacy_txt(home.file("list.txt"));
    ASSERT_EQ(ads.size(), 2u);
    EXPECT_EQ(ads[0], (Ad{.product = "키보드", .url = "https://s.example/k?a=b=c"}));
    EXPECT_EQ(ads[1].product, "");
    EXPECT_EQ(load_products(home.file("list.txt"))[0],
              std::make_pair(std::string("키보드"), std::string("https://s.example/k?a=b=c")));
    EXPECT_TRUE(load_legacy_txt(home.file("missing.txt")).empty());
    spit(home.file("latin1.txt"), "caf\xE9 = https://s.example\n");
    EXPECT_THROW(load_legacy_txt(home.file("latin1.txt")), std::runtime_error);
}

TEST(AdImages, CacheNamesAndAddresses) {
    testutil::TempHome home;
    for (const std::optional<std::string>& bad :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("ftp://i.example/a.png"), std::optional<std::string>("HTTPS://i.example/a.png")})
        EXPECT_FALSE(image_path(bad));
    const auto p = image_path("https://i.example/a.png");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->parent_path(), promotions::affiliate::detail::img_cache_dir());
    // SHA-1 of the address: 40 lower-case hexadecimal digits (here of "abc").
    const std::string name = p->filename().string();
    ASSERT_EQ(name.size(), 44u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 40u);
    EXPECT_TRUE(name.ends_with(".img"));
    EXPECT_EQ(image_path("https://i.example/a.png"), p);
    EXPECT_NE(image_path("https://i.example/b.png"), p);
    EXPECT_EQ(image_path("http-not-a-scheme")->filename().string().size(), 44u);  // any text beginning "http"
}

// What reaches the picture cache: only pictures, of an image type or none,
// of at most 8 MiB, from addresses the HTTP helper allows (https; loopback
// http in tests). Nothing else leaves a file, and no part file stays.
TEST(AdImages, OnlyBoundedPicturesAreCached) {
    testutil::TempHome home;
    HttpServer server;
    const std::string png = png_bytes();
    std::string exact = png;
    exact.resize(size_t(MAX_IMG_BYTES), '\0');  // decoders stop at the picture's end
    std::string over = exact + '\0';
    server.route("/plain.png", typed(png, ""));
    server.route("/caps.png", typed(png, "IMAGE/PNG"));
    server.route("/exact.png", typed(exact, "image/png"));
    server.route("/html", typed(png, "text/html"));
    server.route("/text.png", typed("this is not a picture", "image/png"));
    server.route("/empty.png", typed("", "image/png"));
    server.route("/over.png", typed(over, "image/png"));
    server.route("/announced.png", HttpReply{.body = png, .content_length = MAX_IMG_BYTES + 1});
    server.route("/gone.png", HttpReply{.status = 404, .body = png});
    server.route("/moved.png", HttpReply{.status = 302, .headers = {{"Location", server.url("/plain.png")}}});
    // A small PNG whose text chunk claims 2 GiB: refused without being taken at its word.
    std::string claim = png.substr(0, 33);
    for (int shift : {24, 16, 8, 0}) claim += char((0x7FFFFFF0u >> shift) & 0xFF);
    claim += "tEXtComment" + std::string(1, '\0') + std::string(64, 'x');
    server.route("/claim.png", typed(claim, "image/png"));
    // A format only an image plugin reads: no plugin sees a downloaded body.
    server.route("/vector.svg", typed(R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)",
                                      "image/svg+xml"));
    const struct {
        const char* path;
        bool cached;
    } cases[] = {
        {"/plain.png", true}, {"/caps.png", true},   {"/exact.png", true}, {"/html", false},
        {"/text.png", false}, {"/empty.png", false}, {"/over.png", false}, {"/announced.png", false},
        {"/gone.png", false}, {"/moved.png", false},  // a redirect is followed only to https
        {"/claim.png", false}, {"/vector.svg", false},
    };
    for (const auto& c : cases) {
        const std::string url = server.url(c.path);
        promotions::affiliate::detail::download_image(url);
        const auto p = image_path(url);
        ASSERT_TRUE(p);
        EXPECT_EQ(std::filesystem::exists(*p), c.cached) << c.path;
        if (c.cached) {
            EXPECT_EQ(slurp(*p).size(), std::string(c.path) == "/exact.png" ? exact.size() : png.size());
        }
    }
    EXPECT_EQ(part_files(), 0);
    {
        // The check itself takes no more than the little the picture needs.
#if !defined(__SANITIZE_ADDRESS__)
        testutil::MemoryCap cap(size_t(256) << 20);
        ASSERT_TRUE(cap.ok());
#endif
        EXPECT_FALSE(promotions::decodes_as_picture(claim));
        EXPECT_TRUE(promotions::decodes_as_picture(png));
    }

    // A cached address is never asked for again; an address without a host is never asked for.
    const int before = server.count("/plain.png");
    promotions::affiliate::detail::download_image(server.url("/plain.png"));
    EXPECT_EQ(server.count("/plain.png"), before);
    promotions::affiliate::detail::download_image("http:///plain.png");
    promotions::affiliate::detail::download_image("httpx://127.0.0.1/plain.png");
    EXPECT_EQ(server.count("/plain.png"), before);
}

// The program's own rule: a picture address over plain http is never asked
// for, not even on this computer, and leaves nothing in the cache; the same
// picture over https would be.
TEST(AdImages, PlainHttpAddressesAreNeverFetched) {
    testutil::TempHome home;
    HttpServer server;
    server.route("/plain.png", typed(png_bytes(), "image/png"));
    core::http::allow_loopback_http(false);
    const std::string url = server.url("/plain.png");
    promotions::affiliate::detail::download_image(url);
    promotions::affiliate::prefetch_images({Ad{.image = url, .url = "https://s.example/a"}});
    core::http::allow_loopback_http(true);
    EXPECT_EQ(server.count("/plain.png"), 0);
    EXPECT_FALSE(std::filesystem::exists(*image_path(url)));
    EXPECT_EQ(part_files(), 0);
}

TEST(AdImages, ConcurrentDownloadsOfOneAddressLeaveOneCompleteFile) {
    testutil::TempHome home;
    HttpServer server;
    const std::string png = png_bytes(300, 200);
    HttpReply slow = typed(png, "image/png");
    slow.piece = 512;
    slow.pause_ms = 1;
    server.route("/slow.png", slow);
    const std::string url = server.url("/slow.png");
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { promotions::affiliate::detail::download_image(url); });
    threads.clear();
    EXPECT_EQ(slurp(*image_path(url)), png);
    EXPECT_EQ(part_files(), 0);
}

TEST(AdPool, PicksAndThePictureAwarePick) {
    testutil::TempHome home;
    Affiliate empty(Affiliate::Items{});
    empty.join();
    EXPECT_FALSE(empty.has());
    EXPECT_FALSE(empty.pick_ad());
    EXPECT_FALSE(empty.pick_cached_image_ad());
    EXPECT_EQ(empty.pick(), (std::pair<std::optional<std::string>, std::optional<std::string>>{}));

    // Pictures under an address nothing answers: only the one put in the cache counts.
    const Ad a{.product = "A", .image = "https://i.example/a.png", .url = "https://s.example/a"};
    const Ad b{.product = "B", .image = "https://i.example/b.png", .url = "https://s.example/b"};
    const Ad c{.product = "C", .url = "https://s.example/c"};
    Affiliate pool(Affiliate::Items{a, b, c});
    pool.join();
    std::set<std::string> any;
    for (int i = 0; i < 200; ++i) any.insert(pool.pick_cached_image_ad()->product);
    EXPECT_EQ(any.size(), 3u);  // nothing cached: any ad
    spit(*image_path(b.image), png_bytes());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(pool.pick_cached_image_ad()->product, "B");
    EXPECT_TRUE(pool.pick().second->starts_with("https://s.example/"));
}

TEST(AdPool, RefreshReplacesTheListAfterItsPicturesAndKeepsItOnFailure) {
    testutil::TempHome home;
    HttpServer server;
    server.route("/p.png", typed(png_bytes(), "image/png"));
    Json ads = Json::array();
    for (int i = 0; i < 12; ++i)
        ads.push_back({{"url", "https://s.example/" + std::to_string(i)}, {"image", server.url("/p.png")}});
    server.route("/ads", HttpReply{.body = Json{{"ads", ads}}.dump()});
    server.route("/bad", HttpReply{.status = 500});

    Affiliate pool(Affiliate::Items{Ad{.product = "old", .url = "https://s.example/old"}});
    QSignalSpy changed(&pool, &Affiliate::changed);
    const auto first = pool.items();
    std::atomic<int> got{-1};
    pool.refresh_async([&](int n) { got = n; }, server.url("/bad"));
    settle(pool);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(pool.items(), first);
    EXPECT_EQ(changed.count(), 0);

    bool picture_there = false;
    pool.refresh_async(
        [&](int n) {
            got = n;
            picture_there = std::filesystem::exists(*image_path(server.url("/p.png")));
            throw std::runtime_error("ignored");
        },
        server.url("/ads"));
    pool.join();
    EXPECT_EQ(got, 12);
    EXPECT_TRUE(picture_there);  // on_done comes after the pictures
    // The new list is published on the pool's thread only, with one notice.
    EXPECT_EQ(pool.items(), first);
    QCoreApplication::sendPostedEvents(&pool);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(pool.items()->size(), 12u);
    EXPECT_EQ(first->size(), 1u);  // a published list never changes
    EXPECT_EQ(server.count("/p.png"), 1);
}

// The pool's list is read and parsed on a job and reaches the pool's thread
// by its signal; a catalogue copy of hundreds of thousands of values
// is refused there (the seed follows), one within the bounds gives its ad.
TEST(AdPool, LocalCopiesAreReadOffThePoolsThread) {
    const std::string ad = R"({"url":"https://c.example/1","product":"캐시"})";
    auto empties = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += ",{}";
        return s;
    };
    const struct {
        std::string copy;
        bool refused;
    } cases[] = {
        {"[" + ad + empties(400000) + "]", true},
        {"[" + ad + empties(40000) + "]", false},
    };
    for (const auto& c : cases) {
        testutil::TempHome home;
        spit(promotions::affiliate::detail::ads_cache_path(), c.copy);
        std::atomic<QThread*> parsed_on{nullptr};
        std::optional<Affiliate> pool;
        pool.emplace(Affiliate::Items{});
        QSignalSpy changed(&*pool, &Affiliate::changed);
        QObject::connect(
            &*pool, &Affiliate::delivered, &*pool, [&](const Affiliate::List&, uint64_t) {
                parsed_on = QThread::currentThread();
            },
            Qt::DirectConnection);
        pool->load_async();
        // The call reads nothing itself: the list comes later, by the event loop.
        EXPECT_FALSE(pool->has());
        ASSERT_TRUE(changed.wait(20000));
        if (c.refused) {
            EXPECT_EQ(*pool->items(), load_bundled_seed());
        } else {
            ASSERT_EQ(pool->items()->size(), 1u);
            EXPECT_EQ(pool->items()->front().product, "캐시");
        }
        settle(*pool);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_NE(parsed_on.load(), nullptr);
        EXPECT_NE(parsed_on.load(), QThread::currentThread());
    }
}

// The server's catalogue wins over the local copy whichever job ends first.
TEST(AdPool, AFresherCatalogueIsNeverReplacedByTheLocalCopy) {
    testutil::TempHome home;
    HttpServer server;
    server.route("/ads", HttpReply{.body = R"({"ads":[{"url":"https://s.example/new","product":"새"}]})"});
    spit(promotions::affiliate::detail::ads_cache_path(), R"([{"url":"https://c.example/old","product":"옛"}])");
    Affiliate pool;
    pool.refresh_async({}, server.url("/ads"));
    settle(pool);
    ASSERT_EQ(pool.items()->size(), 1u);
    EXPECT_EQ(pool.items()->front().product, "새");
}

// A refresh that hangs never holds up its caller, and the pool can go while
// it runs: the thread is stopped and joined, not left behind.
TEST(AdPool, AHangingServerNeverHoldsUpTheCallerOrTheEnd) {
    testutil::TempHome home;
    HttpServer server;
    server.route("/hang", HttpReply{.hang = true});
    auto pool = std::make_unique<Affiliate>(Affiliate::Items{});
    std::atomic<bool> done{false};
    pool->refresh_async([&](int) { done = true; }, server.url("/hang"));
    ASSERT_TRUE(wait_for([&] { return server.count("/hang") == 1; }));
    EXPECT_FALSE(done);  // the call returned while the request waits
    pool.reset();
    EXPECT_TRUE(done);  // stopped, ended and joined
}

TEST(AdTexts, CaptionsAndCallToAction) {
    auto with = [](std::optional<int64_t> rate, std::optional<int64_t> price) {
        return std::optional<Ad>(Ad{.price = price, .discountRate = rate, .url = "https://s.example"});
    };
    const struct {
        std::optional<Ad> ad;
        const char* caption;
    } prices[] = {
        {with(31, 89000), "31%↓  89,000원"}, {with({}, 89000), "89,000원"}, {with(31, {}), "31%↓"}, {with(0, 0), ""},
        {with({}, 1234567), "1,234,567원"},  {with({}, 999), "999원"},      {std::nullopt, ""},
    };
    for (const auto& c : prices) EXPECT_EQ(price_caption(c.ad), c.caption);

    auto rated = [](std::optional<double> r) { return std::optional<Ad>(Ad{.rating = r, .url = "https://s.example"}); };
    EXPECT_EQ(rating_caption(rated(4.66)), "★ 4.7");
    {
        // A point whatever the user's locale says.
        testutil::CommaDecimalLocale comma;
        ASSERT_TRUE(comma.active());
        EXPECT_EQ(rating_caption(rated(4.66)), "★ 4.7");
    }
    EXPECT_EQ(rating_caption(rated(4)), "★ 4.0");
    EXPECT_EQ(rating_caption(rated(0)), "");
    EXPECT_EQ(rating_caption(rated({})), "");
    EXPECT_EQ(rating_caption(std::nullopt), "");

    auto from = [](const char* s) { return std::optional<Ad>(Ad{.source = s, .url = "https://s.example"}); };
    EXPECT_EQ(cta_text(from("coupang")), "쿠팡 최저가 확인");
    EXPECT_EQ(cta_text(from("naver")), "네이버 최저가 보기");
    EXPECT_EQ(cta_text(from("Coupang")), "최저가 확인");
    EXPECT_EQ(cta_text(from("")), "최저가 확인");
    EXPECT_EQ(cta_text(std::nullopt), "최저가 확인");
}

// A click is the event "ad_click" with the platform and the placement, nothing else.
TEST(AdTexts, ClickReportCarriesOnlyPlatformAndPlacement) {
    testutil::TempHome home;
    record_click("naver", "home");  // before telemetry starts: nothing, no error
    HttpServer server;
    server.route("/telemetry/event", HttpReply{});
    telemetry::init(true, server.url(""));
    record_click(std::nullopt);
    record_click("naver", "home");
    record_click("gmarket", "SidePromo");
    ASSERT_TRUE(telemetry::get()->flush(10000));
    std::vector<Json> clicks;
    for (const auto& r : server.requests()) {
        const Json j = Json::parse(r.body);
        if (j["event"] == "ad_click") clicks.push_back(j["data"]);
    }
    telemetry::shutdown();
    ASSERT_EQ(clicks.size(), 3u);
    EXPECT_EQ(clicks[0], (Json{{"source", "unknown"}, {"placement", "banner"}}));
    EXPECT_EQ(clicks[1], (Json{{"source", "naver"}, {"placement", "home"}}));
    EXPECT_EQ(clicks[2], (Json{{"source", "unknown"}, {"placement", "SidePromo"}}));
}
