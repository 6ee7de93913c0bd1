#include "promotions/challenge.h"

#include "core/http.h"
#include "core/jobs.h"
#include "core/paths.h"
#include "core/resources.h"
#include "promotions/affiliate.h"
#include "core/assets.h"
#include "promotions/cache_file.h"

#include <QDate>
#include <QString>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>

namespace promotions::challenge {

namespace {

// The background fetches, stopped and awaited when the program ends.
core::jobs::Group& workers() {
    static core::jobs::Group w;
    return w;
}

}  // namespace

int cohort_for(int year, int month) {
    return std::max(1, BASE_COHORT + (year - BASE_YEAR) * 12 + (month - BASE_MONTH));
}

int current_cohort() {
    const QDate today = QDate::currentDate();
    return cohort_for(today.year(), today.month());
}

std::string cohort_label() { return std::to_string(current_cohort()) + "기"; }

std::filesystem::path detail::cache_path() { return core::assets::cache_dir() / "challenge_og.png"; }

std::filesystem::path og_image_path() {
    const std::filesystem::path c = detail::cache_path();
    std::error_code ec;
    if (std::filesystem::is_regular_file(c, ec)) return c;
    return core::paths::to_path(core::resources::resource_path(QStringLiteral("assets/challenge_og.png")));
}

namespace {

// How far the search looks: the attribute within 2,000 characters of the
// og:image mark inside one tag, and an address of at most 4,000 characters.
constexpr std::size_t kTagReach = 2000;
constexpr std::size_t kMaxAddress = 4000;
// The stop token is looked at once per this many characters scanned.
constexpr std::size_t kStopEvery = 1 << 16;

constexpr std::string_view kMark = "og:image";
constexpr std::string_view kContent = "content=\"";

bool word_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

struct Stopped {};

// One pass over a page: every position is looked at a bounded number of
// times, so the time grows with the page's length and nothing else.
class TagScan {
public:
    TagScan(std::string_view page, const std::stop_token& stop) : _page(page), _stop(stop) {}

    // The first og:image" mark followed, in the same tag and within reach,
    // by content="...": the address.
    std::optional<std::string_view> mark_then_content() {
        std::size_t content = 0, gt = 0;  // the next candidate attribute and '>' at or after a place
        for (std::size_t m = find(kMark, 0); m != npos; m = find(kMark, m + 1)) {
            if (at(m + kMark.size()) != '"') continue;
            const std::size_t from = m + kMark.size() + 1;
            if (content < from) content = from;
            content = next_content(content, true);
            if (content == npos) return std::nullopt;
            if (gt < from) gt = from;
            gt = find(">", gt);
            if (content - from > kTagReach || (gt != npos && gt < content)) continue;
            return value_at(content);
        }
        return std::nullopt;
    }

    // The first content="..." followed, in the same tag and within reach, by
    // the og:image mark: the address.
    std::optional<std::string_view> content_then_mark() {
        std::size_t mark = 0, gt = 0;
        for (std::size_t c = next_content(0, false); c != npos; c = next_content(c + 1, false)) {
            const std::size_t after = value_end(c) + 1;  // past the closing quote
            if (mark < after) mark = after;
            mark = find(kMark, mark);
            if (mark == npos) return std::nullopt;
            if (gt < after) gt = after;
            gt = find(">", gt);
            if (mark - after > kTagReach || (gt != npos && gt < mark)) continue;
            return value_at(c);
        }
        return std::nullopt;
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;

    char at(std::size_t i) const { return i < _page.size() ? _page[i] : '\0'; }

    // Finds in pieces, so that a stop is seen within kStopEvery characters.
    std::size_t find(std::string_view what, std::size_t from) {
        while (from < _page.size()) {
            if (_stop.stop_requested()) throw Stopped{};
            const std::size_t piece = std::min(_page.size(), from + kStopEvery + what.size());
            const std::size_t hit = _page.substr(0, piece).find(what, from);
            if (hit != npos) return hit;
            from = piece - std::min(piece, what.size() - 1);
            if (piece == _page.size()) break;
        }
        return npos;
    }

    // The closing quote of the address after content=" at `c` (npos when none).
    std::size_t value_end(std::size_t c) {
        const std::size_t start = c + kContent.size();
        if (_quote < start) _quote = find("\"", start);
        return _quote;
    }

    // The first content=" at or after `from` (starting a word, when asked)
    // that holds an address of 1 to kMaxAddress characters.
    std::size_t next_content(std::size_t from, bool word_start) {
        for (std::size_t c = find(kContent, from); c != npos; c = find(kContent, c + 1)) {
            if (word_start && c > 0 && word_char(_page[c - 1])) continue;
            const std::size_t end = value_end(c);
            if (end == npos) return npos;  // no quote closes it, nor any later one
            const std::size_t len = end - (c + kContent.size());
            if (len >= 1 && len <= kMaxAddress) return c;
        }
        return npos;
    }

    std::string_view value_at(std::size_t c) {
        const std::size_t start = c + kContent.size();
        return _page.substr(start, value_end(c) - start);
    }

    std::string_view _page;
    const std::stop_token& _stop;
    std::size_t _quote = 0;  // the first '"' at or after the last place asked
};

}  // namespace

std::optional<std::string> detail::og_image_address(const std::string& page, const std::string& site,
                                                    std::stop_token stop) {
    std::optional<std::string_view> found;
    try {
        TagScan scan(page, stop);
        found = scan.mark_then_content();
        if (!found) found = TagScan(page, stop).content_then_mark();
    } catch (const Stopped&) {
        return std::nullopt;
    }
    if (!found) return std::nullopt;
    std::string address(*found);
    if (!address.empty() && address.front() == '/') {
        std::string base = site;
        while (!base.empty() && base.back() == '/') base.pop_back();
        address = base + address;
    }
    return address;
}

std::string detail::with_cache_buster(const std::string& address, long long unix_seconds) {
    return address + (address.find('?') != std::string::npos ? "&" : "?") + "_cb=" + std::to_string(unix_seconds);
}

bool detail::fetch_og(const std::string& site, std::stop_token stop) {
    if (site.empty()) return false;
    try {
        core::http::Options page_opts;
        page_opts.connect_timeout = std::chrono::seconds(PAGE_TIMEOUT);
        page_opts.stall_timeout = std::chrono::seconds(PAGE_TIMEOUT);
        page_opts.max_body = MAX_PAGE_BYTES;
        page_opts.stop = stop;
        // An error page is searched like any other.
        page_opts.keep_error_body = true;
        const std::string page = core::http::get(site, page_opts).body;
        const auto address = detail::og_image_address(page, site, stop);
        if (!address || !promotions::affiliate::detail::valid_web_url(*address)) return false;
        const long long now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        core::http::Options img_opts;
        img_opts.connect_timeout = std::chrono::seconds(IMG_TIMEOUT);
        img_opts.stall_timeout = std::chrono::seconds(IMG_TIMEOUT);
        img_opts.max_body = MAX_IMG_BYTES;
        img_opts.stop = stop;
        const core::http::Response img = core::http::get(detail::with_cache_buster(*address, now), img_opts);
        // A cached non-picture would hide the banner for good.
        if (!promotions::decodes_as_picture(img.body)) return false;
        return promotions::write_replacing(detail::cache_path(), img.body);
    } catch (const std::exception&) {
        return false;
    }
}

void refresh_og_async(std::function<void()> on_done, std::string site) {
    workers().start([on_done = std::move(on_done), site = std::move(site)](const core::jobs::StopToken& stop) {
        bool ok = false;
        try {
            ok = detail::fetch_og(site, stop);
        } catch (...) {
            ok = false;
        }
        if (ok && on_done) {
            try {
                on_done();
            } catch (...) {
            }
        }
    });
}

void join() { workers().wait(); }

}  // namespace promotions::challenge
