// Anonymous usage and error events, sent after the user has consented: each
// record carries the installation number, the program's identity and version,
// the operating system, an event name, a level and a few named values, never
// a picture or a file's content. Failure texts are scrubbed of the user's name
// and profile paths first. Records wait in a queue of at most 500 and one
// background job posts them one by one; the caller never waits for the
// network, and failures to send are silent.
#pragma once

#include "core/jobs.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace telemetry {

// The server's base address: TOLVI_TELEMETRY_BASE where that variable exists
// (also when empty), else the build setting; trailing "/" removed. Empty: off.
const std::string& TELEMETRY_BASE();
std::string base_from(const char* env_value, const std::string& built_in);

using Value = std::variant<std::string, int64_t>;
using Fields = std::vector<std::pair<std::string, Value>>;

inline constexpr size_t QUEUE_LIMIT = 500;
inline constexpr int POST_TIMEOUT_MS = 8000;

class Telemetry {
public:
    // `base` is where records go (TELEMETRY_BASE in the program).
    explicit Telemetry(bool enabled, std::string base = TELEMETRY_BASE());
    // Stops the sender: a request in flight is abandoned within about a second.
    ~Telemetry();
    Telemetry(const Telemetry&) = delete;
    Telemetry& operator=(const Telemetry&) = delete;

    // Whether records are sent: only with consent and a place to send them.
    bool enabled() const { return _enabled; }

    void event(const std::string& name, const std::string& level = "info", const Fields& data = {});
    void error(const std::string& message, const Fields& data = {});
    // Puts the crash hook in front of the process's handler of uncaught
    // failures; the hook reports, waits a moment for the report to leave and
    // always hands on to the previous handler.
    void install_excepthook();

    // Records waiting (not counting one being sent).
    size_t pending() const;
    // Waits up to `ms` for every queued record to have been sent or given up.
    bool flush(int ms);
    // The fixed members every record starts with, as JSON text.
    std::string base_json() const;

private:
    void _worker(const core::jobs::StopToken& stop);

    const bool _enabled;
    std::string _url;
    std::string _base;  // app_id, version, install_id, os: a JSON object's members
    mutable std::mutex _mutex;
    std::condition_variable_any _wake;
    std::condition_variable _idle;
    std::deque<std::string> _q;
    bool _busy = false;
    // Last, so that the sender has ended before the queue it reads goes.
    core::jobs::Group _sender;
};

// Starts telemetry for this run (once), installs the crash hook and queues
// app_start.
Telemetry& init(bool consented);
// The same with records going to `base` instead of TELEMETRY_BASE.
Telemetry& init(bool consented, const std::string& base);
// The running instance, null before init and after shutdown; valid until
// shutdown, so for the thread that calls it.
Telemetry* get();
// Forwards to the running instance; nothing before init.
void event(const std::string& name, const std::string& level = "info", const Fields& data = {});
// Queues the report of the failure being handled (call it inside a catch) as
// the crash hook does: an "error" event "uncaught_exception" with the scrubbed
// trace. For a failure that no code caught and the program survives; it never
// waits for the record to leave, and never throws. Nothing before init.
void report_uncaught();
// Stops the sender and waits for it before the program ends; a record
// queued from another thread meanwhile never reaches a destroyed instance.
void shutdown();

// Internals of this folder, for its own code and its tests.
namespace detail {

// The text without the user's home folder ("~"), user name ("<user>") and
// other users' profile folders.
std::string scrub(const std::string& text);

// The first or the last `n` characters (code points) of a UTF-8 text, never
// part of one; malformed bytes count, and come back, as U+FFFD each.
std::string first_characters(std::string_view text, size_t n);
std::string last_characters(std::string_view text, size_t n);

}  // namespace detail

}  // namespace telemetry
