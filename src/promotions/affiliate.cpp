/*
 * Keeps a pool of ads, hands out random ones and builds the captions shown with them. Lists come
 * from a remote catalogue, its cached copy, a bundled copy or a plain text list, and entries from
 * all of them pass through detail::norm_ad, which drops the unusable. Loading runs in background
 * jobs: start_loading numbers each load and emits its list, and a queued publish swaps it in
 * unless a later load got there first. Readers work on a shared immutable list, so a swap does not
 * disturb them. Pictures are fetched afterwards into a cache named by address.
 */
#include "promotions/affiliate.h"

#include "core/decimal.h"
#include "core/http.h"
#include "core/json_bounds.h"
#include "core/paths.h"
#include "core/resources.h"
#include "core/weblink.h"
#include "maker_urls.h"
#include "platform/system.h"
#include "core/assets.h"
#include "promotions/cache_file.h"
#include "telemetry/telemetry.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <system_error>

namespace promotions::affiliate {

const char* const REMOTE_ADS_URL = PINDO_REMOTE_ADS_URL;

namespace {

// Goes through QString, so Unicode white space is removed too, not just the ASCII kind.
std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }
std::string lowered(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

// Present and not null, false, 0, "", [] or {}.
bool is_set(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    // (json::empty() is false for every text, so texts are asked themselves.)
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

// An absent key reads as null, so callers need not tell the two apart. The reference points into
// `d` or to the static null, so `d` has to outlive it.
const Json& member(const Json& d, const char* key) {
    static const Json null_value;
    const auto it = d.find(key);
    return it == d.end() ? null_value : *it;
}

// The first set value among `keys`, or null.
const Json& first_set(const Json& d, std::initializer_list<const char*> keys) {
    static const Json null_value;
    for (const char* k : keys) {
        const Json& v = member(d, k);
        if (is_set(v)) return v;
    }
    return null_value;
}

// The integer rule over the first set key, falling back to the last key's own
// value (so an explicit 0 there stays 0 rather than nothing).
std::optional<int64_t> int_field(const Json& d, std::initializer_list<const char*> keys) {
    // For the price keys, {"price": 0, "salesPrice": 5900} gives 5900 and {"discountedSalePrice":
    // 0} gives 0, but {"price": 0} alone gives nothing, because the last key is absent.
    const Json& v = first_set(d, keys);
    if (!v.is_null()) return detail::to_int(v);
    return detail::to_int(member(d, *(keys.end() - 1)));
}

// A text field: the chosen value must be a text (throws otherwise), trimmed.
std::string text_field(const Json& v) {
    // Null is an empty text, not an error. The throw for other kinds is caught in norm_ad, which
    // drops the whole entry.
    if (v.is_null()) return {};
    if (!v.is_string()) throw std::invalid_argument("not a text");
    return trimmed(v.get<std::string>());
}

std::string read_limited(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open");
    std::string data;
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        // The last read usually falls short and sets the stream's fail state, yet gcount still
        // tells how much arrived; appending before the loop tests the stream keeps that tail.
        data.append(buf, size_t(in.gcount()));
        // Checked after each block, so an oversized file is abandoned at most one buffer past the
        // limit instead of being loaded whole.
        if (int64_t(data.size()) > MAX_CATALOGUE_BYTES) throw std::runtime_error("catalogue too large");
    }
    // Reaching the end also stops the loop; bad() singles out a real read error, so a cut-off text
    // is not passed on as complete.
    if (in.bad()) throw std::runtime_error("cannot read");
    return data;
}

std::vector<Ad> load_local(const std::filesystem::path& path) {
    try {
        return detail::parse_inventory(detail::parse_document(read_limited(path)));
    } catch (const std::exception&) {
        // A missing, oversized or malformed file looks like an empty list, which lets
        // load_inventory move on to the bundled copy.
        return {};
    }
}

// Writes one line with a space after each comma and colon: {"a":[1,2]} becomes {"a": [1, 2]}. It
// calls itself for each nested level; documents from parse_document have their depth bounded by
// MAX_CATALOGUE_DEPTH. The replace handler swaps invalid UTF-8 for a substitute character where
// dump would otherwise throw.
void dump_into(const Json& v, std::string& out) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            dump_into(it.value(), out);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const Json& e : v) {
            if (!first) out += ", ";
            first = false;
            dump_into(e, out);
        }
        out += ']';
    } else {
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// White space, a sign, digits with an optional fraction, an optional exponent,
// white space: nothing else (no digit-group commas, no words, no "inf").
bool is_decimal(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    auto space = [&](size_t k) { return k < n && std::isspace(static_cast<unsigned char>(s[k])); };
    auto digit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
    while (space(i)) ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (digit(i)) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (digit(i)) ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "+" fail. "12,900" gets this far but stops at the comma, and the final test for the end of
    // the text refuses it.
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    while (space(i)) ++i;
    return i == n;
}

std::mt19937& rng() {
    // One generator per thread, seeded at its first use there, so picking needs no lock.
    static thread_local std::mt19937 gen{std::random_device{}()};
    return gen;
}

}  // namespace

bool detail::valid_web_url(const Json& url) { return url.is_string() && detail::valid_web_url(url.get<std::string>()); }

bool detail::valid_web_url(const std::string& raw) {
    // Looks at the raw text, because trimming would first remove a line break at either end and
    // let the address through.
    if (core::weblink::has_control_character(raw)) return false;
    const std::string url = trimmed(raw);
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string scheme = lowered(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    // The "//" is required, so a scheme followed directly by a path is refused; the authority then
    // starts three characters after the colon.
    if (url.compare(colon + 1, 2, "//") != 0) return false;
    const size_t start = colon + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // User information ends at the last '@'. An authority of "user@shop:8080" becomes "shop:8080"
    // here and the host "shop" below.
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host;
    // A bracketed IPv6 host contains colons itself, so it is cut at the bracket; cutting at the
    // first colon would take part of it for a port.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return false;  // an unclosed bracket cannot be parsed
        host = authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    return !host.empty();
}

// Accepts booleans as 1 or 0, numbers, and texts that are a complete decimal number. Everything
// else, null included, is nothing, so a field such as "about 5" is not read as 5.
std::optional<double> detail::to_float(const Json& x) {
    double v = 0;
    if (x.is_boolean()) {
        v = x.get<bool>() ? 1.0 : 0.0;
    } else if (x.is_number()) {
        v = x.get<double>();
    } else if (x.is_string()) {
        const std::string s = x.get<std::string>();
        if (!is_decimal(s)) return std::nullopt;
        // Locale-free: the program's locale may write decimals with a comma.
        size_t b = 0, e = s.size();
        while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
        // from_chars takes a minus sign but not a plus. Indexing is in bounds because is_decimal
        // has already found at least one digit.
        if (s[b] == '+') ++b;
        const auto res = std::from_chars(s.data() + b, s.data() + e, v);
        if (res.ec != std::errc() || res.ptr != s.data() + e) return std::nullopt;  // beyond the range
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int64_t> detail::to_int(const Json& x) {
    const auto f = detail::to_float(x);
    if (!f) return std::nullopt;
    // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. The range test has to come
    // before the cast, since converting a double that int64_t cannot hold is undefined.
    const double r = std::nearbyint(*f);  // the default rounding mode: ties to even
    // Whole won beyond 2^63 are no price; treat them as unreadable.
    if (r < -9.2e18 || r > 9.2e18) return std::nullopt;
    return int64_t(r);
}

std::optional<Ad> detail::norm_ad(const Json& d) {
    if (!d.is_object()) return std::nullopt;
    // Takes the first address that is set, not the first that is valid: when "url" holds a bad
    // address, the entry is dropped even if "link" holds a good one.
    const Json& url = first_set(d, {"url", "shortUrl", "link"});
    if (!detail::valid_web_url(url)) return std::nullopt;
    Ad ad;
    try {
        ad.product = text_field(first_set(d, {"product", "productName", "title"}));
        // Mind the near-identical keys: "salesPrice" is read as the current price, while
        // "salePrice" on the next line is read as the original one.
        ad.price = int_field(d, {"price", "salesPrice", "discountedSalePrice"});
        ad.originPrice = int_field(d, {"originPrice", "salePrice"});
        ad.discountRate = int_field(d, {"discountRate", "discountedRate"});
        // A rate that is missing or 0 is worked out from the prices when both are known and the
        // original is higher. From 12900 down to 9900 it is 3000 * 100 / 12900 = 23.26, so 23. A
        // nonzero rate in the entry is kept as it is.
        if (ad.discountRate.value_or(0) == 0 && ad.price.value_or(0) != 0 && ad.originPrice.value_or(0) != 0 &&
            *ad.originPrice > *ad.price) {
            const double rate = double(*ad.originPrice - *ad.price) * 100.0 / double(*ad.originPrice);
            ad.discountRate = int64_t(std::nearbyint(rate));
        }
        const Json& rating = member(d, "rating");
        // Tests for null rather than is_set, so an explicit rating of 0 stays 0 and does not fall
        // back to "ratingAverage".
        ad.rating = detail::to_float(rating.is_null() ? member(d, "ratingAverage") : rating);
        const std::string image = text_field(first_set(d, {"image", "imageUrl", "representativeProductImageUrl"}));
        if (!image.empty()) ad.image = image;
        const Json& source = member(d, "source");
        // Lower case is what cta_text and record_click compare against. A source that is no text
        // is kept in its JSON form instead of failing the entry.
        if (is_set(source)) ad.source = lowered(source.is_string() ? source.get<std::string>() : source.dump());
        ad.title = text_field(first_set(d, {"title", "keyword"}));
    } catch (const std::exception&) {
        // A product, title or picture that is no text: this entry only is dropped.
        return std::nullopt;
    }
    ad.url = trimmed(url.get<std::string>());
    return ad;
}

std::vector<Ad> detail::parse_inventory(const Json& raw) {
    // The list is either the document itself or the "ads" member of an object; any other shape
    // gives an empty result, not an error.
    const Json& list = raw.is_object() ? member(raw, "ads") : raw;
    std::vector<Ad> out;
    if (!list.is_array()) return out;
    for (const Json& entry : list)
        if (auto ad = detail::norm_ad(entry)) out.push_back(std::move(*ad));
    return out;
}

Json detail::parse_document(const std::string& text) {
    // Throws instead of returning part of a document. load_local turns that into an empty list,
    // and refresh_async into a load that found nothing.
    if (int64_t(text.size()) > MAX_CATALOGUE_BYTES) throw std::runtime_error("catalogue too large");
    static constexpr core::json_bounds::Limits limits{size_t(MAX_CATALOGUE_BYTES), MAX_CATALOGUE_DEPTH,
                                                      size_t(MAX_CATALOGUE_VALUES)};
    std::optional<Json> doc = core::json_bounds::parse_ordered(text, limits);
    if (!doc) throw std::runtime_error("not a catalogue, or beyond its bounds");
    return std::move(*doc);
}

std::string detail::dump_document(const Json& doc) {
    std::string out;
    dump_into(doc, out);
    return out;
}

std::filesystem::path detail::cache_dir() { return core::assets::cache_dir(); }

std::filesystem::path detail::ads_cache_path() { return detail::cache_dir() / "pindo-ads.json"; }

std::filesystem::path detail::catalog_path() {
    return core::paths::to_path(core::resources::resource_path(QStringLiteral("제품명.txt")));
}

std::vector<Ad> load_cached_remote() { return load_local(detail::ads_cache_path()); }

std::filesystem::path bundled_seed_path() {
    return core::paths::to_path(core::resources::resource_path(QStringLiteral("assets/pindo-ads.json")));
}

std::vector<Ad> load_bundled_seed() { return load_local(bundled_seed_path()); }

std::vector<Ad> load_inventory() {
    std::vector<Ad> cached = load_cached_remote();
    // The cached catalogue wins as soon as it holds one usable ad; the two lists are not merged.
    return cached.empty() ? load_bundled_seed() : cached;
}

std::vector<Ad> detail::fetch_remote(const std::string& url, std::stop_token stop) {
    if (url.empty()) throw std::runtime_error("no catalogue address is configured");
    core::http::Options opts;
    opts.connect_timeout = std::chrono::seconds(REMOTE_TIMEOUT);
    opts.stall_timeout = std::chrono::seconds(REMOTE_TIMEOUT);
    opts.max_body = MAX_CATALOGUE_BYTES;
    // Handing the token to the request lets a stop reach a download already under way, not just
    // the steps between.
    opts.stop = stop;
    const core::http::Response r = core::http::get(url, opts);  // throws for 400..599
    const Json doc = detail::parse_document(r.body);
    std::vector<Ad> ads = detail::parse_inventory(doc);
    // The cache is touched only after the answer has parsed and given at least one usable ad, so a
    // broken or empty answer leaves the last good copy in place. The document is stored as
    // received rather than as normalised ads, and norm_ad runs over it again when it is loaded.
    if (!ads.empty()) {
        // The spaced one-line form can outgrow the bound (short numbers are
        // written out); a copy the reader would refuse is not written.
        const std::string copy = detail::dump_document(doc);
        if (int64_t(copy.size()) <= MAX_CATALOGUE_BYTES) promotions::write_replacing(detail::ads_cache_path(), copy);
    }
    return ads;
}

std::vector<Ad> load_legacy_txt(const std::filesystem::path& path) {
    const std::filesystem::path p = path.empty() ? detail::catalog_path() : path;
    std::vector<Ad> out;
    std::ifstream in(p, std::ios::binary);
    std::string line;
    // A file that cannot be opened ends the loop at once and gives an empty list; only bad
    // encoding throws.
    while (std::getline(in, line)) {
        const QByteArray bytes(line.data(), qsizetype(line.size()));
        // Decoding replaces invalid bytes with a substitute character, so encoding the result
        // again gives different bytes exactly when something was lost.
        if (QString::fromUtf8(bytes).toUtf8() != bytes) throw std::runtime_error("the product list is not UTF-8");
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == '#' || t[0] == '[') continue;
        // Splits at the first '=', so an address may contain more of them: "cup=address?id=5"
        // gives "cup" and "address?id=5". A product name therefore cannot contain one.
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        Json entry = {{"product", trimmed(t.substr(0, eq))}, {"url", trimmed(t.substr(eq + 1))}};
        if (auto ad = detail::norm_ad(entry)) out.push_back(std::move(*ad));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> load_products(const std::filesystem::path& path) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Ad& ad : load_legacy_txt(path)) out.emplace_back(ad.product, ad.url);
    return out;
}

// --- product pictures -------------------------------------------------------

std::filesystem::path detail::img_cache_dir() {
    const std::filesystem::path d = detail::cache_dir() / "ad_images";
    std::error_code ec;
    // Failure is not reported here; without the folder, lookups find no picture.
    std::filesystem::create_directories(d, ec);
    return d;
}

std::optional<std::filesystem::path> image_path(const std::optional<std::string>& url) {
    // A coarse filter on the prefix; download_image makes the full address check before it
    // connects.
    if (!url || url->empty() || url->compare(0, 4, "http") != 0) return std::nullopt;
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray(url->data(), qsizetype(url->size())), QCryptographicHash::Sha1).toHex();
    // The name depends on the address alone, so download_image and pick_cached_image_ad arrive at
    // the same file without keeping an index. Changing the hash or the suffix would orphan the
    // pictures already cached.
    return detail::img_cache_dir() / (digest.toStdString() + ".img");
}

void detail::download_image(const std::string& url, std::stop_token stop) {
    const auto dst = image_path(url);
    if (!dst) return;
    std::error_code ec;
    // A picture already there is not fetched again, even if the one behind the address has
    // changed.
    if (std::filesystem::exists(*dst, ec)) return;
    if (!detail::valid_web_url(url)) return;
    try {
        core::http::Options opts;
        opts.connect_timeout = std::chrono::seconds(IMG_TIMEOUT);
        opts.stall_timeout = std::chrono::seconds(IMG_TIMEOUT);
        opts.max_body = MAX_IMG_BYTES;
        opts.stop = stop;
        const core::http::Response r = core::http::get(url, opts);
        const std::string type = lowered(r.content_type);
        // A wrong content type is refused early, but a missing one is let through and left to the
        // decoding test below.
        if (!type.empty() && type.rfind("image/", 0) != 0) return;
        // A cached file is an address's picture for good: only pictures get there.
        if (!promotions::decodes_as_picture(r.body)) return;
        promotions::write_replacing(*dst, r.body);
    } catch (const std::exception&) {
        // Not fetched this time; the next prefetch that meets the address tries again.
    }
}

void prefetch_images(const std::vector<Ad>& items, std::stop_token stop) {
    for (const Ad& ad : items) {
        // Pictures are fetched one after another, and a stop is noticed before each one, including
        // those already cached.
        if (stop.stop_requested()) return;
        if (ad.image && !ad.image->empty()) detail::download_image(*ad.image, stop);
    }
}

// --- the pool ---------------------------------------------------------------

namespace {
Affiliate::Items first_items(const std::filesystem::path& path) {
    try {
        return path.empty() ? load_inventory() : load_legacy_txt(path);
    } catch (const std::exception&) {
        return {};  // a legacy list that is not UTF-8: the pool starts empty
    }
}
}  // namespace

// Delegating first means that the members and the delivered connection are in place before the
// loading job can emit.
Affiliate::Affiliate(const std::filesystem::path& path) : Affiliate(Items{}) { load_async(path); }

void Affiliate::load_async(const std::filesystem::path& path) {
    start_loading([path](std::stop_token) { return first_items(path); });
}

Affiliate::Affiliate(Items items) {
    auto list = std::make_shared<const Items>(std::move(items));
    // The pool has its list before the constructor returns. It is not announced through changed,
    // because nothing can be connected to this object yet.
    _items.store(list);
    // Queued whatever the threads: the list is always published from the event loop.
    connect(this, &Affiliate::delivered, this, &Affiliate::publish, Qt::QueuedConnection);
    // The job holds its own reference to the list, so the ads stay alive while it runs even if
    // publish replaces them meanwhile.
    if (!list->empty()) start([list](std::stop_token stop) { prefetch_images(*list, stop); });
}

Affiliate::~Affiliate() = default;

void Affiliate::start(std::function<void(std::stop_token)> work) { _jobs.start(std::move(work)); }

void Affiliate::start_loading(std::function<Items(std::stop_token)> find, std::function<void(int)> after) {
    // The number is taken when the load is requested, not when its job runs, so it follows the
    // order of the calls however long each load takes.
    const uint64_t order = _next_order.fetch_add(1);
    start([this, order, find = std::move(find), after = std::move(after)](std::stop_token stop) {
        // No try surrounds `find`, so it should turn its failures into an empty list, as both
        // callers here do for standard exceptions.
        auto list = std::make_shared<const Items>(find(stop));
        // An empty result is not delivered: a failed refresh leaves the current ads standing.
        if (!list->empty() && !stop.stop_requested()) {
            // Delivered before the pictures are fetched, so the ads can be shown without waiting
            // for downloads.
            emit delivered(list, order, QPrivateSignal{});
            prefetch_images(*list, stop);
        }
        // Runs inside the job once the pictures are done, and also after an empty or stopped load,
        // where the count may be 0. A callback that touches widgets has to move to the GUI thread
        // itself.
        if (after) {
            try {
                after(int(list->size()));
            } catch (...) {
                // The new list is published all the same.
            }
        }
    });
}

void Affiliate::publish(const List& list, uint64_t order) {
    // If refresh 1 is published before the slower load 0, then 0 < 1 and the older list is
    // dropped.
    if (order < _published_order) return;
    _published_order = order;
    // Stored before the signal, so a slot that picks an ad in response already sees the new list.
    _items.store(list);
    emit changed();
}

// Waits for the jobs, not for publish: a list they delivered may still be queued and shows up once
// the event loop runs.
void Affiliate::join() { _jobs.wait(); }

bool Affiliate::has() const { return !items()->empty(); }

std::optional<Ad> Affiliate::pick_ad() const {
    const auto list = items();
    // Both the test and the pick use the one list taken above. Without the test, size() - 1 would
    // wrap around to a huge bound on an empty list.
    if (list->empty()) return std::nullopt;
    std::uniform_int_distribution<size_t> pick(0, list->size() - 1);
    return (*list)[pick(rng())];
}

std::optional<Ad> Affiliate::pick_cached_image_ad() const {
    const auto list = items();
    // The pointers go into the list held by `list`, which keeps them valid until the chosen ad is
    // copied out.
    std::vector<const Ad*> cached;
    for (const Ad& ad : *list) {
        if (!ad.image || ad.image->empty()) continue;
        const auto p = image_path(ad.image);
        std::error_code ec;
        if (p && std::filesystem::is_regular_file(*p, ec)) cached.push_back(&ad);
    }
    // With no picture on disk yet, any ad will do, so the caller gets nothing only when the pool
    // is empty.
    if (cached.empty()) return pick_ad();
    std::uniform_int_distribution<size_t> pick(0, cached.size() - 1);
    return *cached[pick(rng())];
}

std::pair<std::optional<std::string>, std::optional<std::string>> Affiliate::pick() const {
    const auto ad = pick_ad();
    if (!ad) return {};
    return {ad->product, ad->url};
}

void Affiliate::refresh_async(std::function<void(int)> on_done, std::string url) {
    start_loading(
        [url = std::move(url)](std::stop_token stop) {
            try {
                return detail::fetch_remote(url, stop);
            } catch (const std::exception&) {
                // A failed fetch becomes an empty list: start_loading then publishes nothing and
                // still calls on_done, with 0.
                return Items{};
            }
        },
        std::move(on_done));
}

Affiliate& shared() {
    // Built at the first call, which the language makes safe against several threads arriving at
    // once, and kept until the program exits.
    static Affiliate pool;
    return pool;
}

// --- texts and the click report --------------------------------------------

std::string cta_text(const std::optional<Ad>& ad) {
    static const std::pair<const char*, const char*> CTA_BY_SOURCE[] = {
        {"coupang", "쿠팡 최저가 확인"},
        {"naver", "네이버 최저가 보기"},
    };
    // Without an ad, or with a source not in the table, the general label is used.
    if (ad)
        for (const auto& [source, label] : CTA_BY_SOURCE)
            if (ad->source == source) return label;
    return "최저가 확인";
}

namespace {
std::string grouped(int64_t v) {
    // Negating cannot overflow for prices from to_int, whose limit of 9.2e18 lies inside the
    // int64_t range.
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        // A comma goes wherever a multiple of three digits remains: for 1234567 that is before
        // positions 1 and 4, giving 1,234,567. The i > 0 test keeps 123456 from starting with one.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return v < 0 ? "-" + out : out;
}
}  // namespace

std::string price_caption(const std::optional<Ad>& ad) {
    if (!ad) return {};
    std::string out;
    // Zero counts as unknown for both parts. A rate of 30 and a price of 12900 give "30%↓
    // 12,900원"; with just one of them, the separating spaces are left out.
    if (ad->discountRate.value_or(0) != 0) out = std::to_string(*ad->discountRate) + "%↓";
    if (ad->price.value_or(0) != 0) {
        if (!out.empty()) out += "  ";
        out += grouped(*ad->price) + "원";
    }
    return out;
}

std::string rating_caption(const std::optional<Ad>& ad) {
    // A rating of 0 is treated as no rating, so no star is shown for it.
    if (!ad || !ad->rating || *ad->rating == 0.0) return {};
    return "★ " + core::decimal::fixed(*ad->rating, 1);
}

void record_click(const std::optional<std::string>& source, const std::string& placement) {
    try {
        // Any source outside the two known ones is reported as "unknown", so free text from a
        // catalogue does not end up in the event.
        const std::string src = source && (*source == "coupang" || *source == "naver") ? *source : "unknown";
        telemetry::event("ad_click", "info", {{"source", src}, {"placement", placement}});
    } catch (...) {
        // The click report never stands in the way of opening the ad.
    }
}

}  // namespace promotions::affiliate
