#include "telemetry/telemetry.h"

#include "core/config.h"
#include "core/errors.h"
#include "core/http.h"
#include "maker_urls.h"
#include "platform/system.h"
#include "raster/truetype.h"
#include "version.h"

#include <QDir>
#include <QString>
#include <QSysInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <typeinfo>

namespace telemetry {

namespace {

using json = nlohmann::ordered_json;

// Shared: a caller on another thread holds the instance while it queues, so
// that shutdown never destroys it under that caller.
std::shared_ptr<Telemetry> _instance;
std::mutex instance_mutex;

std::shared_ptr<Telemetry> held() {
    std::lock_guard lock(instance_mutex);
    return _instance;
}

std::string os_text() {
    const QString kernel = QSysInfo::kernelType();
    if (kernel == "winnt") return ("Windows " + QSysInfo::productVersion()).toStdString();
    QString name = kernel;
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return (name + " " + QSysInfo::kernelVersion()).toStdString();
}

void replace_all(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The user's profile folder in the forms it shows up in a report.
std::vector<std::string> home_forms() {
    std::vector<std::string> forms;
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == "/") return forms;
    for (const QString& form : {home, QDir::toNativeSeparators(home), QDir(home).canonicalPath()})
        if (!form.isEmpty() && form != "/") forms.push_back(form.toStdString());
    return forms;
}

std::terminate_handler previous_handler = nullptr;

// The report of the failure being handled: the call chain, then its type and message.
std::string failure_report() {
    std::string report = "Traceback (innermost last):\n";
    const std::vector<std::string> frames = platform::stack_trace();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) report += "  " + *it + "\n";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            report += core::errors::typed_text(e);
        } catch (...) {
            report += "unknown exception";
        }
    } else {
        report += "terminate called without an active exception";
    }
    return report;
}

void crash_hook() {
    try {
        report_uncaught();
        if (const std::shared_ptr<Telemetry> t = held()) t->flush(2000);
    } catch (...) {
        // The report is best effort; the previous handler runs regardless.
    }
    if (previous_handler) previous_handler();
    std::abort();
}

}  // namespace

void report_uncaught() {
    try {
        const std::string trace = detail::last_characters(detail::scrub(failure_report()), 3000);
        if (const std::shared_ptr<Telemetry> t = held()) t->error("uncaught_exception", {{"trace", trace}});
    } catch (...) {
        // Best effort: a report that cannot be made is dropped.
    }
}

std::string base_from(const char* env_value, const std::string& built_in) {
    std::string base = env_value ? std::string(env_value) : built_in;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

const std::string& TELEMETRY_BASE() {
    static const std::string base = base_from(std::getenv("TOLVI_TELEMETRY_BASE"), PINDO_TELEMETRY_BASE);
    return base;
}

Telemetry::Telemetry(bool on, std::string base) : _enabled(on && !base.empty()), _url(base + "/telemetry/event") {
    json b;
    b["app_id"] = version::APP_ID;
    b["version"] = version::APP_VERSION;
    b["install_id"] = core::config::install_id();
    b["os"] = os_text();
    _base = b.dump();
    if (_enabled) _sender.start([this](const core::jobs::StopToken& stop) { _worker(stop); });
}

Telemetry::~Telemetry() {
    // The stop wakes the sender's wait; the queue and its locks stay until it has ended.
    _sender.cancel();
    _sender.wait();
}

std::string Telemetry::base_json() const { return _base; }

void Telemetry::event(const std::string& name, const std::string& level, const Fields& data) {
    if (!_enabled) return;
    json record = json::parse(_base);
    record["event"] = name;
    record["level"] = level;
    json d = json::object();
    for (const auto& [key, value] : data) std::visit([&, &key = key](const auto& v) { d[key] = v; }, value);
    record["data"] = std::move(d);
    // Texts come from the program and the system; invalid UTF-8 is replaced, never thrown.
    std::string body = record.dump(-1, ' ', false, json::error_handler_t::replace);
    {
        std::lock_guard lock(_mutex);
        if (_q.size() >= QUEUE_LIMIT) return;  // full: the new record is dropped
        _q.push_back(std::move(body));
    }
    _wake.notify_one();
}

void Telemetry::error(const std::string& message, const Fields& data) {
    Fields fields{{"message", detail::first_characters(detail::scrub(message), 2000)}};
    fields.insert(fields.end(), data.begin(), data.end());
    event("error", "error", fields);
}

void Telemetry::install_excepthook() {
    // Once a process: a second hook in front of the first would hand on to itself.
    static std::once_flag installed;
    std::call_once(installed, [] { previous_handler = std::set_terminate(&crash_hook); });
}

size_t Telemetry::pending() const {
    std::lock_guard lock(_mutex);
    return _q.size();
}

bool Telemetry::flush(int ms) {
    if (!_enabled) return true;
    std::unique_lock lock(_mutex);
    return _idle.wait_for(lock, std::chrono::milliseconds(ms), [&] { return _q.empty() && !_busy; });
}

void Telemetry::_worker(const core::jobs::StopToken& stop) {
    core::http::Options opts;
    opts.connect_timeout = std::chrono::milliseconds(POST_TIMEOUT_MS);
    opts.stall_timeout = std::chrono::milliseconds(POST_TIMEOUT_MS);
    opts.total_timeout = std::chrono::milliseconds(POST_TIMEOUT_MS);
    opts.stop = stop;
    while (!stop.stop_requested()) {
        std::string body;
        {
            std::unique_lock lock(_mutex);
            if (!_wake.wait(lock, stop, [&] { return !_q.empty(); })) break;
            body = std::move(_q.front());
            _q.pop_front();
            _busy = true;
        }
        try {
            core::http::post_json(_url, body, opts);
        } catch (...) {
            // Unreachable, refused, timed out or an error status: the record is given up.
        }
        {
            std::lock_guard lock(_mutex);
            _busy = false;
        }
        _idle.notify_all();
    }
}

std::string detail::scrub(const std::string& input) {
    if (input.empty()) return input;
    std::string text = input;
    for (const std::string& home : home_forms()) replace_all(text, home, "~");
    std::string user;
    if (const char* name = std::getenv("USERNAME"); name && *name)
        user = name;
    else if (!home_forms().empty())
        user = QDir(QDir::homePath()).dirName().toStdString();
    replace_all(text, user, "<user>");
    static const std::regex windows_profile(R"(([A-Za-z]:[\\/]+Users[\\/]+)[^\\/]+)");
    static const std::regex unix_home(R"((/home/)[^/\\\s:'"]+)");
    text = std::regex_replace(text, windows_profile, "$1<user>");
    text = std::regex_replace(text, unix_home, "$1<user>");
    return text;
}

std::string detail::first_characters(std::string_view text, size_t n) {
    const std::u32string chars = raster::decode_utf8(text);
    return raster::encode_utf8(std::u32string_view(chars).substr(0, n));
}

std::string detail::last_characters(std::string_view text, size_t n) {
    const std::u32string chars = raster::decode_utf8(text);
    return raster::encode_utf8(std::u32string_view(chars).substr(chars.size() - std::min(n, chars.size())));
}

Telemetry& init(bool consented) { return init(consented, TELEMETRY_BASE()); }

Telemetry& init(bool consented, const std::string& base) {
    std::shared_ptr<Telemetry> t = std::make_shared<Telemetry>(consented, base);
    t->install_excepthook();
    // Queued before the instance is published: app_start comes first, and a
    // shutdown from another thread cannot take the instance from under it.
    t->event("app_start");
    std::shared_ptr<Telemetry> replaced;
    {
        std::lock_guard lock(instance_mutex);
        replaced = std::exchange(_instance, t);
    }
    // An earlier instance ends outside the lock, once its last caller lets go.
    replaced.reset();
    return *t;
}

Telemetry* get() {
    std::lock_guard lock(instance_mutex);
    return _instance.get();
}

void event(const std::string& name, const std::string& level, const Fields& data) {
    if (const std::shared_ptr<Telemetry> t = held()) t->event(name, level, data);
}

void shutdown() {
    std::shared_ptr<Telemetry> t;
    {
        std::lock_guard lock(instance_mutex);
        t = std::move(_instance);
    }
    // Dropping the last holder stops the sender and waits for it; a caller
    // still queueing on another thread is that holder for a moment.
}

}  // namespace telemetry
