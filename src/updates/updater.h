// The update path without widgets: version order, the feed address, failure
// reports, one manifest check, the installer download and its digest check,
// the pending changelog record and the install batch. The checker and
// download threads, the automatic updater and the dialogs build on these.
#pragma once

#include "updates/update_verify.h"
#include "version.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace updates {

using Json = nlohmann::json;

// ---- Version numbers ----

// One decimal number per dot-separated part, each as its digits without
// leading zeros ("0" for a part without digits), so parts of any length
// compare without overflow. Digits of every script count with their value.
using ParsedVersion = std::vector<std::string>;

// Whether `remote` is strictly later than `local` (element by element; of two
// sequences where one is a prefix of the other, the longer is later).
bool is_newer(const std::string& remote, const std::string& local);

// ---- The feed ----

inline constexpr int CHECK_INTERVAL_MS = 60000;
inline constexpr int FIRST_CHECK_MS = 4000;
inline constexpr int FOCUS_THROTTLE_S = 15;
inline constexpr std::chrono::seconds MANIFEST_TIMEOUT{8};
inline constexpr std::chrono::seconds CHANGELOG_TIMEOUT{6};
inline constexpr std::chrono::seconds DOWNLOAD_TIMEOUT{30};

// TOLVI_UPDATE_FEED when set (empty included), else the build's default feed;
// trailing "/" removed. Read once.
const std::string& UPDATE_FEED();
// UPDATE_FEED followed by "/pindo-latest.json".
const std::string& MANIFEST_URL();

// ---- Failure reports ----

// Where update failures go: the telemetry event (level "error") once telemetry
// exists; until it is connected, reports are dropped.
// The data of a report, in the order its members were added.
using ReportData = nlohmann::ordered_json;
using FailureSink = std::function<void(const std::string& event, const ReportData& data)>;
void set_failure_sink(FailureSink sink);

// ---- One check ----

// A manifest body as a document: nothing when it is larger than
// MAX_MANIFEST_BYTES, nested deeper than 8 levels, holds more than 4096 values
// or is no JSON; an empty body is an empty object. Never recurses.
std::optional<Json> parse_manifest(const std::string& body);

// A manifest body as the checker judges it: nothing when it is not a JSON
// object (silent); an invalid manifest is reported as "update_manifest_invalid"
// and gives nothing; a valid one for a version not newer than `local` gives
// nothing; otherwise the manifest. An empty body counts as an empty object.
std::optional<Json> judge_manifest(const std::string& body, const std::string& local,
                                   const updates::verify::Trust& trust = {});

// Fetches `url` (8-second time-outs, bounded size) and judges it; any failure
// of the request is silent.
std::optional<Json> check_once(const std::string& url, const std::string& local,
                               const updates::verify::Trust& trust = {}, std::stop_token stop = {});

// The body at `url` whatever its status, read through the HTTP helper with
// `timeout` for the connection and each wait, at most MAX_MANIFEST_BYTES;
// nothing when the request fails or the body is larger.
std::optional<std::string> fetch_small(const std::string& url, std::chrono::milliseconds timeout,
                                       std::stop_token stop = {});

// The changelog step of a start: reads and clears "pending_changelog", records
// the running version as "last_seen_version", and when the running version is
// later than the last one returns the notes to show: the pending record's when
// it is for this version, else the feed's (fetched from `manifest_url`, unverified,
// used only when its version is this one), else the empty text. Nothing when
// no changelog is due.
std::optional<std::string> take_changelog(const std::string& manifest_url = MANIFEST_URL(),
                                          const std::string& running = version::APP_VERSION);

// Whether this build downloads and runs the installer itself (the packaged
// Windows program); elsewhere the dialog offers the installer's address.
bool installs_in_place();

// Whether a check is accepted (at most one per 15 s on a monotonic clock) and
// whether a found version is offered (once per run, never over an open dialog).
struct OfferPolicy {
    double last = 0.0;
    std::optional<std::string> handled;

    // Records `now` and returns true unless the last accepted check was less
    // than 15 s ago.
    bool accept_check(double now);
    // True, and the version remembered, unless it is empty, already offered,
    // or a dialog is visible (then it is not remembered).
    bool take_offer(const Json& info, bool dialog_visible);
};

// ---- Download and digest ----

inline constexpr char INSTALLER_NAME[] = "Tolvi-Pindo-Update.exe";
inline constexpr char BATCH_NAME[] = "pindo_update.bat";

// A new folder of this user alone under the system temporary folder, made
// fresh (never an existing one); empty on failure.
std::filesystem::path new_private_update_dir();

// The largest installer taken. The manifest states no size, so this ceiling,
// many times any installer of the program, keeps an endless or swollen body
// from filling the disk.
inline constexpr std::int64_t MAX_INSTALLER_BYTES = std::int64_t(512) << 20;

// Streams `url` into `dest`, reporting whole percentages after each piece
// when the length is announced, and ends the transfer when the body passes
// `max_bytes` (announced or delivered). Failures are reported as
// "update_download_failed" (a cancellation silently), remove what was written
// to `dest`, and give false.
bool download_installer(const std::string& url, const std::filesystem::path& dest,
                        const std::function<void(int)>& progress, std::stop_token stop = {},
                        std::chrono::milliseconds timeout = DOWNLOAD_TIMEOUT,
                        std::int64_t max_bytes = MAX_INSTALLER_BYTES);

enum class DownloadOutcome { Ready, HashMismatch, Failed };
// What a finished download means: Ready for a verified file; HashMismatch for
// a file that failed the check, which is deleted and reported as
// "update_hash_mismatch"; Failed when there is no file.
DownloadOutcome settle_download(const std::filesystem::path& path, const Json& info);

// The lines of the install batch: wait until no process of the program's image
// is left, run the installer silently, optionally start the program again,
// delete the batch. Paths are quoted for cmd (with "%" doubled); a path that
// cmd cannot quote (one holding '"' or a line break) throws
// std::invalid_argument.
std::vector<std::string> update_bat_lines(const std::filesystem::path& exe, const std::filesystem::path& installer,
                                          bool relaunch);

// One install per run: the first caller gets true; later ones false. An
// immediate install therefore cancels a deferred one.
bool claim_install();

// Checks the installer's digest once more, writes the batch and starts it
// detached (Windows only; elsewhere nothing is started). Returns whether the
// batch was started. Throws when the batch cannot be written.
bool start_install(const std::filesystem::path& installer, const Json& info, bool relaunch);

// Internals of this folder, for its own code and its tests.
namespace detail {

// Trims white space, drops every leading lower-case "v", splits at each "."
// and keeps each part's digits. Never empty.
ParsedVersion parse_ver(const QString& v);
ParsedVersion parse_ver(const std::string& v);
// Sends `event` with the data app_version, then `values`, then `error` (the
// kind of `exc`) and `status` (when `exc` carries an HTTP status). Never throws.
void report_update_failure(const std::string& event, const std::exception* exc,
                           ReportData values = ReportData::object()) noexcept;
// Whether the file's SHA-256 equals the manifest's (64 digits, either case);
// an unreadable file or a malformed digest gives false.
bool verify_download(const std::filesystem::path& path, const Json& info);
// ---- Installation ----

// Stores version and notes of `info` under "pending_changelog".
void save_pending_changelog(const Json& info);
// The program's own executable, the one the batch waits for and restarts.
std::filesystem::path running_exe();
// Writes the batch beside the installer (new file, links not followed),
// UTF-8, CR LF after every line; returns its path. Throws on failure.
std::filesystem::path write_update_bat(const std::filesystem::path& installer, bool relaunch = true);

}  // namespace detail

}  // namespace updates

namespace updates {

// Internals of this folder, for its own code and its tests.
namespace detail {

// Install now: claims the one install, saves nothing itself, starts the batch
// with a restart and quits the application. Returns whether it started.
bool apply_and_restart(const std::filesystem::path& installer, const Json& info);
// Install after quitting: the batch without a restart, unless an install was
// already started in this run. Returns whether it started.
bool install_on_quit(const std::filesystem::path& installer, const Json& info);

}  // namespace detail

}  // namespace updates
