/*
 * Carries an update from the feed to the installer's start. check_once fetches the manifest, has
 * its signature checked and keeps it only if its version is newer than the local one;
 * download_installer and settle_download then bring the file in and compare its digest. Installing
 * means writing a batch file that waits for this program to end, so a started install must be
 * followed by the program's exit. A process-wide claim lets one install start at a time, while
 * pending_changelog and last_seen_version in the configuration carry the notes over to the next
 * version's first start.
 */
#include "updates/updater.h"
#include "core/paths.h"

#include "core/config.h"
#include "core/http.h"
#include "core/json_bounds.h"
#include "platform/platform.h"
#include "update_settings.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace updates {

namespace fs = std::filesystem;

// ---- Version numbers ----

ParsedVersion detail::parse_ver(const QString& v) {
    // Each dot-separated part becomes its decimal digits as text, without leading zeros, so a
    // number of any length fits. Other characters are skipped and a part without digits counts as
    // 0: " v1.02.3b" gives 1, 2, 3 and "1..2" gives 1, 0, 2.
    QString t = v.trimmed();
    qsizetype lead = 0;
    while (lead < t.size() && t[lead] == u'v') ++lead;
    t = t.mid(lead);
    ParsedVersion out;
    for (const QString& part : t.split(u'.')) {
        std::string digits;
        for (char32_t c : part.toUcs4()) {
            if (QChar::category(c) != QChar::Number_DecimalDigit) continue;
            const int d = QChar::digitValue(c);
            if (d < 0) continue;
            if (digits.empty() && d == 0) continue;  // leading zeros carry no value
            // Decimal digits of other scripts are accepted as well and stored as ASCII.
            digits += char('0' + d);
        }
        out.push_back(digits.empty() ? "0" : digits);
    }
    return out;
}

ParsedVersion detail::parse_ver(const std::string& v) { return detail::parse_ver(QString::fromStdString(v)); }

bool is_newer(const std::string& remote, const std::string& local) {
    const ParsedVersion r = detail::parse_ver(remote), l = detail::parse_ver(local);
    for (std::size_t i = 0; i < r.size() && i < l.size(); ++i) {
        if (r[i] == l[i]) continue;
        // With leading zeros gone, the longer number is the larger: "10" beats "9" by length,
        // where a text comparison would say the opposite. Numbers of equal length compare
        // correctly as text.
        if (r[i].size() != l[i].size()) return r[i].size() > l[i].size();
        return r[i] > l[i];
    }
    // When all shared parts are equal, more parts win: 1.2.0 is newer than 1.2, but 1.2 is not
    // newer than 1.2.0.
    return r.size() > l.size();
}

// ---- The feed ----

const std::string& UPDATE_FEED() {
    // Computed once per process, so a later change of the environment has no effect. A variable
    // that is set but empty still replaces the default. Trailing slashes go because MANIFEST_URL
    // adds its own.
    static const std::string feed = [] {
        std::string f = qEnvironmentVariableIsSet("TOLVI_UPDATE_FEED")
                            ? qEnvironmentVariable("TOLVI_UPDATE_FEED").toStdString()
                            : std::string(PINDO_UPDATE_FEED_DEFAULT);
        while (!f.empty() && f.back() == '/') f.pop_back();
        return f;
    }();
    return feed;
}

const std::string& MANIFEST_URL() {
    static const std::string url = UPDATE_FEED() + "/pindo-latest.json";
    return url;
}

// ---- Failure reports ----

namespace {

// Guards the slot that sink_slot returns; hold it for every access.
std::mutex sink_mutex;
FailureSink& sink_slot() {
    static FailureSink sink;
    return sink;
}

const char* error_name(const std::exception& e) {
    if (const auto* h = dynamic_cast<const core::http::Error*>(&e)) {
        switch (h->kind()) {
        case core::http::Error::Kind::Status: return "HTTPError";
        case core::http::Error::Kind::Transport: return "ConnectionError";
        case core::http::Error::Kind::Partial: return "IncompleteRead";
        case core::http::Error::Kind::Cancelled: return "Cancelled";
        case core::http::Error::Kind::File: return "OSError";
        case core::http::Error::Kind::TooLarge: return "ContentTooLarge";
        }
    }
    // Covers what is thrown outside the HTTP layer, such as the system_error that DownloadWorker
    // reports when it gets no folder.
    if (dynamic_cast<const fs::filesystem_error*>(&e) || dynamic_cast<const std::system_error*>(&e)) return "OSError";
    return "Error";
}

}  // namespace

void set_failure_sink(FailureSink sink) {
    std::lock_guard lock(sink_mutex);
    sink_slot() = std::move(sink);
}

void detail::report_update_failure(const std::string& event, const std::exception* exc, ReportData values) noexcept {
    try {
        ReportData data = ReportData::object();
        data["app_version"] = version::APP_VERSION;
        // The caller's values are copied after app_version and can replace it; error and status
        // are written later and win over values of the same name.
        if (values.is_object())
            for (auto it = values.begin(); it != values.end(); ++it) data[it.key()] = it.value();
        if (exc) {
            data["error"] = error_name(*exc);
            if (const auto* h = dynamic_cast<const core::http::Error*>(exc); h && h->kind() == core::http::Error::Kind::Status)
                data["status"] = h->status();
        }
        FailureSink sink;
        {
            // The sink is copied under the lock and called outside it, so a sink that itself calls
            // set_failure_sink does not deadlock.
            std::lock_guard lock(sink_mutex);
            sink = sink_slot();
        }
        if (sink) sink(event, data);
    } catch (...) {
    }
}

// ---- One check ----

std::optional<Json> parse_manifest(const std::string& body) {
    // A manifest is a handful of flat fields; these bounds leave it room
    // many times over and refuse what could only cost memory or stack.
    static constexpr core::json_bounds::Limits limits{updates::verify::MAX_MANIFEST_BYTES, 8, 4096};
    // An empty body becomes an empty object, not a parse failure. judge_manifest therefore reports
    // it as an invalid manifest, whereas a body that does not parse is dropped silently.
    if (body.empty()) return Json::object();
    return core::json_bounds::parse(body, limits);
}

std::optional<Json> judge_manifest(const std::string& body, const std::string& local,
                                   const updates::verify::Trust& trust) {
    const std::optional<Json> parsed = parse_manifest(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;  // not a manifest, or not an object: silent
    const Json& m = *parsed;
    // The signature comes before the version comparison, so an unverified version number never
    // decides whether an update is offered.
    if (!updates::verify::verify_manifest(m, trust)) {
        std::string remote;
        // At most 20 characters are reported: 80 bytes hold them in any case.
        if (auto it = m.find("version"); it != m.end())
            remote = it->is_string() ? it->get<std::string>() : core::json_bounds::head_text(*it, 80);
        // The first 20 characters, not bytes: a cut never splits one.
        QString r = QString::fromStdString(remote);
        r.truncate(20);
        // The cut counts UTF-16 units and may fall inside a surrogate pair; the half left at the
        // end is dropped, leaving 19 units.
        if (r.size() == 20 && r.at(19).isHighSurrogate()) r.chop(1);
        detail::report_update_failure("update_manifest_invalid", nullptr, {{"remote_version", r.toStdString()}});
        return std::nullopt;
    }
    if (!is_newer(updates::verify::text_field(m, "version"), local)) return std::nullopt;
    return m;
}

std::optional<std::string> fetch_small(const std::string& url, std::chrono::milliseconds timeout,
                                       std::stop_token stop) {
    try {
        core::http::Options opts;
        opts.connect_timeout = timeout;
        opts.stall_timeout = timeout;
        opts.max_body = int64_t(updates::verify::MAX_MANIFEST_BYTES);
        opts.stop = stop;
        // The status is not examined: an error page's body is judged like any other.
        opts.keep_error_body = true;
        return core::http::get(url, opts).body;
    } catch (...) {
        // Every failure, a cancelled request included, looks the same to the caller: no body and
        // no report.
        return std::nullopt;
    }
}

std::optional<Json> check_once(const std::string& url, const std::string& local,
                               const updates::verify::Trust& trust, std::stop_token stop) {
    const auto body = fetch_small(url, MANIFEST_TIMEOUT, stop);
    if (!body) return std::nullopt;
    return judge_manifest(*body, local, trust);
}

std::optional<std::string> take_changelog(const std::string& manifest_url, const std::string& running) {
    // Both values are read before they are overwritten, and overwritten before any return or
    // network request. A changelog is thus due at most once, even when the notes cannot be
    // fetched.
    const auto last = core::config::get("last_seen_version");
    const auto pend = core::config::get("pending_changelog");
    core::config::set_value("pending_changelog", nullptr);
    core::config::set_value("last_seen_version", running);
    const std::string last_text = last.is_string() ? last.get<std::string>() : std::string();
    // A first start has no earlier version to compare with, and an unchanged or older version has
    // nothing to announce.
    if (last_text.empty() || !is_newer(running, last_text)) return std::nullopt;
    // Works on the stored record and on the parsed feed alike. The version must equal the running
    // one character for character, so notes of another release are never shown.
    auto notes_for_running = [&](const auto& rec) -> std::string {
        if (!rec.is_object()) return {};
        const auto v = rec.find("version");
        if (v == rec.end() || !v->is_string() || v->template get<std::string>() != running) return {};
        const auto n = rec.find("notes");
        return n != rec.end() && n->is_string() ? n->template get<std::string>() : std::string();
    };
    std::string notes = notes_for_running(pend);
    // The feed is asked only when the stored record gave no notes. If it already describes a later
    // release, the notes stay empty, and the empty text still tells the caller that an update
    // happened.
    if (notes.empty())
        if (const auto body = fetch_small(manifest_url, CHANGELOG_TIMEOUT))
            if (const std::optional<Json> feed = parse_manifest(*body)) notes = notes_for_running(*feed);
    return notes;
}

bool installs_in_place() {
#if defined(_WIN32) && defined(PINDO_PACKAGED)
    return true;
#else
    return false;
#endif
}

bool OfferPolicy::accept_check(double now) {
    // A refused check leaves `last` alone, so the waiting time runs from the last accepted check
    // and frequent calls cannot keep extending it.
    if (now - last < FOCUS_THROTTLE_S) return false;
    last = now;
    return true;
}

bool OfferPolicy::take_offer(const Json& info, bool dialog_visible) {
    const std::string version = updates::verify::text_field(info, "version");
    if (version.empty() || handled == version) return false;
    // Refused without marking the version as handled, so it can still be offered once the dialog
    // is gone.
    if (dialog_visible) return false;
    handled = version;
    return true;
}

// ---- Download and digest ----

fs::path new_private_update_dir() {
    QTemporaryDir dir(QDir::tempPath() + "/Tolvi-Pindo-update-XXXXXX");
    if (!dir.isValid()) return {};
    // From here the folder outlives `dir`, and removing it is up to whoever receives the path;
    // DownloadWorker does so unless told to keep it.
    dir.setAutoRemove(false);
    // Created fresh and private by the temporary-folder call; make sure anyway.
    if (!platform::make_private_dir(dir.path()).isEmpty()) return {};
    return core::paths::to_path(dir.path());
}

bool download_installer(const std::string& url, const fs::path& dest, const std::function<void(int)>& progress,
                        std::stop_token stop, std::chrono::milliseconds timeout, std::int64_t max_bytes) {
    // A failed transfer leaves nothing of itself at `dest`.
    bool ok = false;
    // Holds references, so its destructor sees the final value of `ok` on every way out of the
    // function.
    struct DropPartial {
        const fs::path& dest;
        const bool& ok;
        ~DropPartial() {
            std::error_code ec;
            if (!ok) fs::remove(dest, ec);
        }
    } drop{dest, ok};
    try {
        core::http::Options opts;
        opts.connect_timeout = timeout;
        opts.stall_timeout = timeout;
        opts.max_body = max_bytes;
        // One value per 1 MiB received and one at the end, whatever size the
        // pieces of the transfer have.
        constexpr int64_t BLOCK = 1 << 20;
        int64_t next = BLOCK;
        core::http::get_to_file(
            url, dest,
            [&](int64_t got, int64_t total) {
                // Without an announced length there is no percentage to give. With a total of 4
                // MiB, 1.5 MiB received passes the first mark, reports 37 and moves the next mark
                // to 2 MiB; reaching the total reports 100 whatever the mark.
                if (total <= 0 || !progress || (got < next && got < total)) return;
                next = (got / BLOCK + 1) * BLOCK;
                progress(int(double(got) * 100.0 / double(total)));
            },
            stop, opts);
        ok = true;
        return true;
    } catch (const core::http::Error& e) {
        // A cancelled transfer was asked for and is no failure to report.
        if (e.kind() != core::http::Error::Kind::Cancelled)
            detail::report_update_failure("update_download_failed", &e, {{"url", url}});
    } catch (const std::exception& e) {
        detail::report_update_failure("update_download_failed", &e, {{"url", url}});
    }
    return false;
}

bool detail::verify_download(const fs::path& path, const Json& info) {
    std::string expected = updates::verify::text_field(info, "sha256");
    // The manifest keeps the digest in the case it was sent in, while sha256_file writes lower
    // case.
    for (char& c : expected)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // A missing digest reads as an empty text and is refused here, before the file is opened.
    if (expected.size() != 64) return false;
    try {
        return updates::verify::sha256_file(path) == expected;
    } catch (...) {
        return false;
    }
}

DownloadOutcome settle_download(const fs::path& path, const Json& info) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return DownloadOutcome::Failed;
    if (detail::verify_download(path, info)) return DownloadOutcome::Ready;
    // A file that could not be read also ends up here, because verify_download answers false for
    // both cases. It is deleted so that nothing can run it later.
    fs::remove(path, ec);
    QString expected = QString::fromStdString(updates::verify::text_field(info, "sha256"));
    expected.truncate(16);
    detail::report_update_failure(
        "update_hash_mismatch", nullptr,
        {{"url", updates::verify::text_field(info, "url")}, {"expected", expected.toStdString()}});
    return DownloadOutcome::HashMismatch;
}

// ---- Installation ----

void detail::save_pending_changelog(const Json& info) {
    // The version is stored next to the notes so that take_changelog can tell whether they belong
    // to the version that is then running.
    core::config::Json rec = core::config::Json::object();
    rec["version"] = updates::verify::text_field(info, "version");
    rec["notes"] = updates::verify::text_field(info, "notes");
    core::config::set_value("pending_changelog", rec);
}

fs::path detail::running_exe() { return core::paths::to_path(platform::executable_path()); }

namespace {

// A path inside double quotes for cmd: '&', '^', '|', '<' and '>' are plain
// there, '%' still expands and is doubled; '"' and line breaks cannot be
// quoted at all (and no Windows path holds them).
std::string cmd_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\r' || c == '\n' || c == '\0')
            throw std::invalid_argument("path cannot be quoted for cmd");
        out += c;
        // A path part such as "100%" is written as "100%%", which the batch reads back as a single
        // percent sign.
        if (c == '%') out += '%';
    }
    return out + "\"";
}

std::string utf8(const fs::path& p) { return core::paths::to_utf8(p); }

// The last component by either separator, so a Windows path splits the same
// wherever the lines are built.
std::string image_name(const std::string& exe) {
    const std::size_t cut = exe.find_last_of("/\\");
    return cut == std::string::npos ? exe : exe.substr(cut + 1);
}

// True from a successful claim until the process ends, or until claimed_start gives it back.
std::atomic<bool> install_claimed{false};

}  // namespace

std::vector<std::string> update_bat_lines(const fs::path& exe, const fs::path& installer, bool relaunch) {
    const std::string exe_text = utf8(exe);
    const std::string image = cmd_quoted(image_name(exe_text));
    // The filter already stands inside quotes, so the outer pair is stripped; the doubled percent
    // signs stay.
    const std::string image_bare = image.substr(1, image.size() - 2);
    // The order matters. The loop repeats every second while tasklist still shows the program's
    // image name, so the installer does not meet files the running program holds open, and the
    // installer then runs without prompts.
    std::vector<std::string> lines = {
        "@echo off",
        // The file is UTF-8; cmd reads it in the console code page unless told.
        "chcp 65001 >nul",
        ":wait",
        "tasklist /fi \"IMAGENAME eq " + image_bare + "\" 2>nul | find /i " + image +
            " >nul && (timeout /t 1 >nul & goto wait)",
        cmd_quoted(utf8(installer)) + " /VERYSILENT /SUPPRESSMSGBOXES /NORESTART",
    };
    if (relaunch) {
        lines.push_back("timeout /t 5 >nul");
        // start takes a first quoted argument as the window title, so the empty pair keeps the
        // path from being read as one.
        lines.push_back("start \"\" " + cmd_quoted(exe_text));
    }
    // The batch deletes itself, which has to be its last line.
    lines.push_back("del \"%~f0\"");
    return lines;
}

fs::path detail::write_update_bat(const fs::path& installer, bool relaunch) {
    std::string text;
    for (const std::string& line : update_bat_lines(detail::running_exe(), installer, relaunch)) text += line + "\r\n";
    // Placed in the installer's own folder, so the DownloadWorker must have been told to keep that
    // folder before its destructor runs.
    const fs::path bat = installer.parent_path() / BATCH_NAME;
    QFile f(QString::fromStdString(utf8(bat)));
    // A new file only: an existing name (or a link planted there) is refused.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) throw std::runtime_error("cannot create the install batch");
    // A short write throws, so a truncated batch is never started.
    if (f.write(text.data(), qint64(text.size())) != qint64(text.size()) || !f.flush())
        throw std::runtime_error("cannot write the install batch");
    f.close();
    return bat;
}

// exchange returns the previous value in one atomic step, so of several simultaneous callers
// exactly one gets true.
bool claim_install() { return !install_claimed.exchange(true); }

bool start_install(const fs::path& installer, const Json& info, bool relaunch) {
    // An install may start long after the download was checked, so the digest is compared again
    // right before use.
    if (!detail::verify_download(installer, info)) return false;
    const fs::path bat = detail::write_update_bat(installer, relaunch);
#ifdef _WIN32
    return platform::start_detached_script(QString::fromStdString(utf8(bat)));
#else
    // The installer is a Windows program: nothing here can run it.
    return false;
#endif
}

namespace {

// Starts the install under the one claim of the run; a start that failed gives
// the claim back, so a deferred install can still follow.
bool claimed_start(const fs::path& installer, const Json& info, bool relaunch) {
    // A caller that did not get the claim leaves without touching it; it belongs to the install
    // already under way.
    if (!claim_install()) return false;
    bool started = false;
    try {
        started = start_install(installer, info, relaunch);
    } catch (...) {
        install_claimed = false;
        throw;
    }
    if (!started) install_claimed = false;
    return started;
}

}  // namespace

bool detail::apply_and_restart(const fs::path& installer, const Json& info) {
    const bool started = claimed_start(installer, info, true);
    // The batch waits for this process to disappear, so the program must quit for the installation
    // to proceed. The claim stays taken, which keeps the quit path from starting a second install.
    if (started) QCoreApplication::quit();
    return started;
}

bool detail::install_on_quit(const fs::path& installer, const Json& info) {
    // The user has chosen to leave, so the batch installs without starting the program again.
    return claimed_start(installer, info, false);
}

}  // namespace updates
