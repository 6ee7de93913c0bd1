// Affiliate advertisements: the catalogue (documents made outside the program
// and published on the maker's content server; the program only reads them),
// the one process-wide pool the promotion surfaces draw from, the disk cache
// of product pictures, and the texts and click report that go with an ad.
//
// The pool starts empty and fills from the local copies (the last fetched
// catalogue, else the one shipped in assets/) read by a background job, then
// refreshes from the server once a run as another: no catalogue text is ever
// read or parsed on the GUI thread. Each new list reaches the pool's thread
// by a queued signal and is announced there once by `changed`, which every
// surface follows. Surfaces never download: they show a picture only when
// its file is already in the cache.
#pragma once

#include "core/jobs.h"

#include <QObject>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace promotions::affiliate {

using Json = nlohmann::ordered_json;

// One advertisement, only ever built by _norm_ad. `url` is always an http or
// https address with a host; everything else is optional.
struct Ad {
    std::string source;   // lower case: "coupang", "naver", or anything, possibly empty
    std::string title;    // trimmed, possibly empty
    std::string product;  // trimmed, possibly empty
    std::optional<int64_t> price;
    std::optional<int64_t> originPrice;
    std::optional<int64_t> discountRate;
    std::optional<double> rating;
    std::optional<std::string> image;  // never empty when set
    std::string url;
    bool operator==(const Ad&) const = default;
};

// The catalogue document on the maker's content server (a build setting;
// empty: no fetch).
extern const char* const REMOTE_ADS_URL;
inline constexpr int REMOTE_TIMEOUT = 8;  // seconds, per connect and per wait for data
// Largest catalogue document read from the server or from disk.
inline constexpr int64_t MAX_CATALOGUE_BYTES = 2 * 1024 * 1024;
// Deeper nesting than this is no catalogue.
inline constexpr int MAX_CATALOGUE_DEPTH = 64;
// More values (of any kind, nested ones included) than this is no catalogue:
// thousands of ads stay well within it.
inline constexpr int64_t MAX_CATALOGUE_VALUES = 50000;

std::vector<Ad> load_cached_remote();
// The seed catalogue shipped with the program, and its ads.
std::filesystem::path bundled_seed_path();
std::vector<Ad> load_bundled_seed();
// The cache copy's ads when it has any, else the seed's. No network.
std::vector<Ad> load_inventory();
// The older "name = link" product list; empty `path`: the shipped one.
std::vector<Ad> load_legacy_txt(const std::filesystem::path& path = {});
std::vector<std::pair<std::string, std::string>> load_products(const std::filesystem::path& path = {});

// Product pictures.
inline constexpr int IMG_TIMEOUT = 12;                     // seconds
inline constexpr int64_t MAX_IMG_BYTES = 8 * 1024 * 1024;  // a body of exactly this size is kept
// The cache file of a picture address (SHA-1 of the address, ".img"), or
// nothing when the address does not begin with "http".
std::optional<std::filesystem::path> image_path(const std::optional<std::string>& url);
void prefetch_images(const std::vector<Ad>& items, std::stop_token stop = {});

class Affiliate : public QObject {
    Q_OBJECT
public:
    using Items = std::vector<Ad>;
    using List = std::shared_ptr<const Items>;
    // Starts empty and reads its first list with load_async(path).
    explicit Affiliate(const std::filesystem::path& path = {});
    // A pool over `items` at once, prefetching their pictures likewise.
    explicit Affiliate(Items items);
    // Stops the background jobs and waits for them.
    ~Affiliate() override;
    Affiliate(const Affiliate&) = delete;
    Affiliate& operator=(const Affiliate&) = delete;

    // The current list, taken once; never changed after it was published.
    List items() const { return _items.load(); }
    bool has() const;
    std::optional<Ad> pick_ad() const;
    // A random ad whose picture is cached, else pick_ad.
    std::optional<Ad> pick_cached_image_ad() const;
    // Product and address of pick_ad.
    std::pair<std::optional<std::string>, std::optional<std::string>> pick() const;
    // Reads a list as a background job: a non-empty `path` reads that legacy
    // list, otherwise load_inventory. The list it finds (when it holds an ad)
    // is published with `changed` and its pictures are prefetched.
    void load_async(const std::filesystem::path& path = {});
    // Fetches the catalogue at `url` as a background job; when it yields ads
    // they are published as the new list and their pictures are fetched.
    // `on_done` then runs on the job's thread with the number of ads fetched
    // (0 on failure).
    void refresh_async(std::function<void(int)> on_done = {}, std::string url = REMOTE_ADS_URL);
    // Waits until every background job has ended (tests, shutdown). A list
    // they found is published once the pool's thread handles its events.
    void join();

signals:
    // The list was replaced; emitted on the pool's thread after items() changed.
    void changed();
    // A job's list on its way to the pool's thread.
    void delivered(List list, uint64_t order, QPrivateSignal);

private:
    void start(std::function<void(std::stop_token)> work);
    // Runs `find` as a job; a non-empty list it returns is delivered and its
    // pictures are prefetched; `after` then gets the list's length.
    void start_loading(std::function<Items(std::stop_token)> find, std::function<void(int)> after = {});
    // On the pool's thread: makes `list` current unless a list of a later
    // job was published already.
    void publish(const List& list, uint64_t order);

    std::atomic<List> _items;
    // Jobs are numbered as they start, so that the local copy, read slowly,
    // never replaces a fresher catalogue from the server.
    std::atomic<uint64_t> _next_order{1};
    uint64_t _published_order = 0;
    // Last, so that its jobs stop and end before what they use goes.
    core::jobs::Group _jobs;
};

// The process-wide pool, made on the first call (GUI thread).
Affiliate& shared();

std::string cta_text(const std::optional<Ad>& ad);
std::string price_caption(const std::optional<Ad>& ad);
std::string rating_caption(const std::optional<Ad>& ad);
// Reports a click as the event "ad_click" with the platform (coupang, naver
// or unknown) and the placement only. Never fails.
void record_click(const std::optional<std::string>& source, const std::string& placement = "banner");

// Internals of this folder, for its own code and its tests.
namespace detail {

// Whether `url` is a text holding an http or https address with a host and
// no control character (core::weblink::has_control_character).
bool valid_web_url(const Json& url);
bool valid_web_url(const std::string& url);
// A number, a boolean or a decimal text rounded to the nearest integer (ties
// to even); nothing for anything else.
std::optional<int64_t> to_int(const Json& x);
// The same conversion without rounding.
std::optional<double> to_float(const Json& x);
// One catalogue entry as an ad, or nothing when it is invalid.
std::optional<Ad> norm_ad(const Json& d);
// The valid entries of a document (a list, or an object whose `ads` is one).
std::vector<Ad> parse_inventory(const Json& raw);
// Parses catalogue text: UTF-8 JSON without a byte-order mark, bounded in
// size, depth and number of values, in time linear in its size. Throws
// std::runtime_error otherwise.
Json parse_document(const std::string& text);
// The document on one line, ", " and ": " between items, non-ASCII as itself.
std::string dump_document(const Json& doc);
// The cache folder of the downloaded catalogue and pictures: core::assets::cache_dir().
std::filesystem::path cache_dir();
std::filesystem::path ads_cache_path();
std::filesystem::path catalog_path();
// Fetches the document at `url`, caches it whole when it holds an ad and
// returns its ads. Throws on a network error, an error status or a body that
// is no catalogue; the cache copy then stays as it was.
std::vector<Ad> fetch_remote(const std::string& url = REMOTE_ADS_URL, std::stop_token stop = {});
std::filesystem::path img_cache_dir();
// Brings one picture into the cache unless it is there: https only, an image
// type (or none), at most MAX_IMG_BYTES, and a body that decodes as a
// picture. Silent on every failure.
void download_image(const std::string& url, std::stop_token stop = {});

}  // namespace detail

}  // namespace promotions::affiliate
