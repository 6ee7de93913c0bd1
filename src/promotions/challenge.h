// The maker's blogging-monetisation challenge: its site, the number of its
// current cohort (one intake a calendar month) and the banner picture, the
// site's og:image, fetched again once a run in the background and cached.
// No widgets here: callers load the picture from og_image_path.
#pragma once

#include "maker_urls.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace promotions::challenge {

// The challenge site's home page (an https site root without a path); a
// build setting. Empty: no picture is fetched and no banner links to it.
inline constexpr char CHALLENGE_URL[] = PINDO_CHALLENGE_SITE;

inline constexpr int BASE_COHORT = 3;
inline constexpr int BASE_YEAR = 2026;
inline constexpr int BASE_MONTH = 7;
inline constexpr int PAGE_TIMEOUT = 8;  // seconds
inline constexpr int IMG_TIMEOUT = 12;  // seconds
inline constexpr long long MAX_PAGE_BYTES = 2 * 1024 * 1024;
inline constexpr long long MAX_IMG_BYTES = 8 * 1024 * 1024;

// The cohort of a month: counted from the base month, at least 1.
int cohort_for(int year, int month);
// The cohort of today's local month.
int current_cohort();
// The cohort number followed by "기".
std::string cohort_label();

// The cached picture when that file exists, else the installed copy's path.
std::filesystem::path og_image_path();

// Starts one background fetch as a job; `on_done` runs on its thread after a success.
void refresh_og_async(std::function<void()> on_done = {}, std::string site = CHALLENGE_URL);
// Waits for the background fetches (tests, shutdown).
void join();

// Internals of this folder, for its own code and its tests.
namespace detail {

std::filesystem::path cache_path();
// The picture address of a page: the content of its og:image meta tag, made
// absolute against `site` when it begins with "/"; nothing when absent or
// when `stop` is requested during the search. One linear pass over the page.
std::optional<std::string> og_image_address(const std::string& page, const std::string& site,
                                            std::stop_token stop = {});
// The address with the cache-busting "_cb=<seconds>" appended.
std::string with_cache_buster(const std::string& address, long long unix_seconds);
// One fetch of `site`'s picture into the cache; false when there was none or
// it failed. Only http(s) picture addresses, bounded in size, and only bodies
// that decode as pictures are stored.
bool fetch_og(const std::string& site = CHALLENGE_URL, std::stop_token stop = {});

}  // namespace detail

}  // namespace promotions::challenge
