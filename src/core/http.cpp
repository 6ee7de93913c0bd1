/*
 * Runs one blocking libcurl transfer per call. Easy owns the handle, setup() checks the address
 * and sets the limits, a Sink says where the body goes, and run() performs the transfer and turns
 * a failure into an Error. During the transfer libcurl calls on_body() with data and on_xfer() as
 * a regular poll; both report trouble by setting a flag in the Sink and aborting, and run() reads
 * the flags afterwards. Handle and Sink are locals of each call, so calls share only the one-time
 * library start and the loopback switch.
 */
#include "core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <memory>
#include <mutex>

namespace core::http {

namespace {

// Off in the program: https only, wherever an address came from.
std::atomic<bool> g_loopback_http{false};

// Runs before the first handle is made; call_once makes callers on other threads wait until the
// library is ready.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the handle and its header list. libcurl does not copy the list, so it has to live until the
// transfer is over; copying is deleted because two owners would free both twice.
struct Easy {
    CURL* h = nullptr;
    curl_slist* headers = nullptr;
    Easy() {
        global_init();
        h = curl_easy_init();
        if (!h) throw Error(Error::Kind::Transport, "HTTP client could not start");
    }
    ~Easy() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
    }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
};

// The host part of an address, lower case, brackets of IPv6 literals removed.
std::string host_of(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    char* host = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return {};
    std::string out = host;
    curl_free(host);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    // "[::1]" becomes "::1", the form address_allowed() compares with.
    if (out.size() > 2 && out.front() == '[' && out.back() == ']') out = out.substr(1, out.size() - 2);
    return out;
}

std::string scheme_of(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return {};
    std::string s = url.substr(0, colon);
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Sets everything that does not depend on where the body goes; run() adds the callbacks and
// attaches the header list collected here.
void setup(Easy& e, const std::string& url, const Options& opts) {
    if (!address_allowed(url)) throw Error(Error::Kind::Transport, "refused address (only https is allowed): " + url);
    curl_easy_setopt(e.h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, scheme_of(url) == "http" ? "http" : "https");
    curl_easy_setopt(e.h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // When redirects are not followed, a 3xx answer is returned like a success, since run() throws
    // only for statuses from 400 up.
    curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, opts.follow_redirects ? 1L : 0L);
    curl_easy_setopt(e.h, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its time-outs, which is needed when transfers run on
    // several threads.
    curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, long(opts.connect_timeout.count()));
    // A stall: under one byte a second for the whole stall time.
    curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl counts whole seconds here: 30,000 ms gives 30, and 500 ms would give 0, which
    // switches the check off, so at least 1 is set.
    curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_TIME, std::max(1L, long(opts.stall_timeout.count() / 1000)));
    if (opts.total_timeout.count() > 0) curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, long(opts.total_timeout.count()));
    for (const std::string& h : opts.headers) e.headers = curl_slist_append(e.headers, h.c_str());
}

// 0 until a response status has been received.
long status_of(Easy& e) {
    long code = 0;
    curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// The standard reason phrase of the statuses a download meets most, so the
// message says what the server answered; empty for the others.
const char* reason_of(long code) {
    switch (code) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
    }
}

// 404 gives "HTTP error 404 Not Found", 418 just "HTTP error 418". core::errors::user_text() shows
// this text to the user.
[[noreturn]] void throw_status(long code) {
    std::string text = "HTTP error " + std::to_string(code);
    if (const std::string reason = reason_of(code); !reason.empty()) text += " " + reason;
    throw Error(Error::Kind::Status, text, code);
}

// Shared by run() and the two callbacks for one transfer. Either `memory` or `file` is set; the
// flags keep the reason for an abort, which libcurl's own result code would not tell.
struct Sink {
    std::string* memory = nullptr;
    std::ofstream* file = nullptr;
    std::stop_token stop;
    const Progress* progress = nullptr;
    Easy* easy = nullptr;
    int64_t got = 0;
    int64_t max_body = 0;
    bool cancelled = false;
    bool too_large = false;
    bool file_failed = false;
    bool status_failed = false;
    bool keep_error_body = false;
};

// Returning anything but `len` makes libcurl abort the transfer. The checks come before the write,
// so a refused piece is not stored, though earlier pieces stay where they were put.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    Sink& s = *static_cast<Sink*>(user);
    const size_t len = size * n;
    // An error status never reaches the file.
    if (s.file && status_of(*s.easy) >= 400) {
        s.status_failed = true;
        return 0;
    }
    if (s.stop.stop_requested()) {
        s.cancelled = true;
        return 0;
    }
    if (s.max_body > 0) {
        curl_off_t announced = -1;
        curl_easy_getinfo(s.easy->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        // An unknown length is -1 and passes the first test, so the running sum decides: with a
        // limit of 100 and 80 bytes received, a piece of 30 is refused.
        if (announced > s.max_body || s.got + int64_t(len) > s.max_body) {
            s.too_large = true;
            return 0;
        }
    }
    if (s.memory) s.memory->append(data, len);
    if (s.file) {
        s.file->write(data, std::streamsize(len));
        if (!*s.file) {
            s.file_failed = true;
            return 0;
        }
    }
    s.got += int64_t(len);
    if (s.progress && *s.progress) {
        curl_off_t total = -1;
        curl_easy_getinfo(s.easy->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        (*s.progress)(s.got, total);
    }
    return len;
}

// Lets a stop request end a transfer that is waiting for data.
int on_xfer(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
    Sink& s = *static_cast<Sink*>(user);
    if (s.stop.stop_requested()) {
        s.cancelled = true;
        return 1;
    }
    // The announced length is known once the headers are in: refuse before the body.
    if (s.max_body > 0 && dltotal > s.max_body) {
        // An unknown length arrives as 0 and does not get here; on_body() bounds such a body.
        s.too_large = true;
        return 1;
    }
    return 0;
}

void run(Easy& e, Sink& sink) {
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, on_xfer);
    curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &sink);
    // Progress is off by default in libcurl, and on_xfer() would then not be called.
    curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
    if (e.headers) curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
    const CURLcode rc = curl_easy_perform(e.h);
    // The flags come before `rc`: an abort from a callback also makes `rc` an error, and a
    // cancelled transfer would otherwise be reported as Transport.
    if (sink.cancelled) throw Error(Error::Kind::Cancelled, "cancelled");
    if (sink.too_large) throw Error(Error::Kind::TooLarge, "the answer is larger than allowed");
    if (sink.file_failed) throw Error(Error::Kind::File, "the downloaded file could not be written");
    const long code = status_of(e);
    // status_failed covers a file download cut off in on_body(). The second half covers answers
    // kept in memory and error answers with an empty body, for which on_body() does not run.
    if (sink.status_failed || (rc == CURLE_OK && code >= 400 && !sink.keep_error_body)) throw_status(code);
    if (rc == CURLE_PARTIAL_FILE) throw Error(Error::Kind::Partial, errbuf[0] ? errbuf : curl_easy_strerror(rc));
    if (rc != CURLE_OK) throw Error(Error::Kind::Transport, errbuf[0] ? errbuf : curl_easy_strerror(rc));
}

}  // namespace

bool address_allowed(const std::string& url) {
    const std::string scheme = scheme_of(url);
    if (scheme == "https") return true;
    if (scheme != "http" || !g_loopback_http.load()) return false;
    const std::string host = host_of(url);
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

void allow_loopback_http(bool allowed) { g_loopback_http.store(allowed); }

Download get_to_file(const std::string& url, const std::filesystem::path& dest, const Progress& progress,
                     std::stop_token stop, const Options& opts) {
    Easy e;
    // Comes before the file is opened, so a refused address leaves an existing `dest` untouched.
    setup(e, url, opts);
    std::ofstream out(dest, std::ios::binary | std::ios::trunc);
    if (!out) throw Error(Error::Kind::File, "the download file could not be created");
    // Uses the `stop` parameter, not opts.stop, and leaves keep_error_body off, so a status from
    // 400 up throws here whatever the options say.
    Sink sink{.file = &out, .stop = stop, .progress = &progress, .easy = &e, .max_body = opts.max_body};
    run(e, sink);
    // Closing flushes what the stream still buffers, so a full disk may show only now; the check
    // has to follow it.
    out.close();
    if (!out) throw Error(Error::Kind::File, "the downloaded file could not be written");
    Download d{.status = status_of(e), .bytes = sink.got};
    curl_off_t total = -1;
    curl_easy_getinfo(e.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    d.content_length = total;
    return d;
}

namespace {
// `body` must be the string the Sink writes to; it is moved out only after run() has filled it.
Response finish(Easy& e, Sink& sink, std::string& body) {
    run(e, sink);
    Response r;
    r.status = status_of(e);
    r.body = std::move(body);
    char* ct = nullptr;
    // The text belongs to the handle, so it is copied before Easy goes; it is null when the server
    // sent no type.
    if (curl_easy_getinfo(e.h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) r.content_type = ct;
    return r;
}
}  // namespace

Response get(const std::string& url, const Options& opts) {
    Easy e;
    setup(e, url, opts);
    std::string body;
    Sink sink{.memory = &body,
              .stop = opts.stop,
              .easy = &e,
              .max_body = opts.max_body,
              .keep_error_body = opts.keep_error_body};
    return finish(e, sink, body);
}

Response post_json(const std::string& url, const std::string& json, const Options& opts) {
    Easy e;
    // A copy, so the extra header does not end up in the caller's options.
    Options o = opts;
    o.headers.push_back("Content-Type: application/json");
    setup(e, url, o);
    curl_easy_setopt(e.h, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer; `json` outlives the transfer because finish() completes it
    // within this call.
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, json.data());
    // With the size given, libcurl does not look for a terminating zero, so a zero byte inside
    // does not cut the body short.
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(json.size()));
    std::string body;
    Sink sink{.memory = &body,
              .stop = opts.stop,
              .easy = &e,
              .max_body = opts.max_body,
              .keep_error_body = opts.keep_error_body};
    return finish(e, sink, body);
}

}  // namespace core::http
