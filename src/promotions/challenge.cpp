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
#include <regex>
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

std::optional<std::string> detail::og_image_address(const std::string& page, const std::string& site) {
    // Bounded quantifiers keep the search linear enough on hostile pages.
    static const std::regex* first = new std::regex(R"re(og:image"[^>]{0,2000}\bcontent="([^"]{1,4000})")re");
    static const std::regex* second = new std::regex(R"re(content="([^"]{1,4000})"[^>]{0,2000}og:image)re");
    std::smatch m;
    if (!std::regex_search(page, m, *first) && !std::regex_search(page, m, *second)) return std::nullopt;
    std::string address = m[1].str();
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
        const auto address = detail::og_image_address(page, site);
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
