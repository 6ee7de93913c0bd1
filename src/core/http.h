// The program's one HTTP client, over libcurl: a streamed GET into a file with
// progress and cancel, a GET into memory and a JSON POST. Every call blocks the
// calling thread; run it from a worker. Server certificates are verified.
//
// Addresses are https only, and a redirect is followed only to https. Plain
// http reaches loopback hosts (127.0.0.1, ::1, localhost) only where a test
// program has let it, for the servers it starts (allow_loopback_http); the
// program itself never does.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace core::http {

class Error : public std::runtime_error {
public:
    enum class Kind {
        Transport,  // connection, time-out, refused address, broken transfer
        Status,     // the server answered 400 to 599
        Partial,    // the body ended before its announced length
        Cancelled,  // the stop token was triggered
        File,       // the target file could not be written
        TooLarge,   // the body announced or delivered more than Options::max_body
    };
    Error(Kind kind, const std::string& what, long status = 0)
        : std::runtime_error(what), _kind(kind), _status(status) {}
    Kind kind() const { return _kind; }
    long status() const { return _status; }

private:
    Kind _kind;
    long _status;
};

struct Options {
    // Bounds the connection and, separately, every wait for more data.
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds stall_timeout{30'000};
    // Bounds the whole request; 0: no bound.
    std::chrono::milliseconds total_timeout{0};
    bool follow_redirects = true;
    // Largest body accepted, in bytes; a longer one (announced or received)
    // ends the request as TooLarge before more of it is read. 0: no bound.
    int64_t max_body = 0;
    // Extra request headers, "Name: value".
    std::vector<std::string> headers;
    // Ends get and post_json early (as Cancelled) when triggered.
    std::stop_token stop;
    // get and post_json return an answer of 400..599 with its status and body
    // (bounded by max_body like any other) instead of throwing Status, for
    // callers that read error pages.
    bool keep_error_body = false;
};

struct Response {
    long status = 0;
    std::string body;
    std::string content_type;
};

// Bytes received so far and the announced length (-1 when the server sent none).
using Progress = std::function<void(int64_t got, int64_t total)>;

struct Download {
    long status = 0;
    int64_t bytes = 0;
    int64_t content_length = -1;
};

// Streams the body of `url` into `dest` (created or truncated), piece by piece,
// reporting after each piece. Throws Error; on any throw the caller owns what
// was written to `dest`. The stop token is checked before each piece is written.
Download get_to_file(const std::string& url, const std::filesystem::path& dest, const Progress& progress = {},
                     std::stop_token stop = {}, const Options& opts = {});

// The whole body in memory. Throws Error (Status for 400..599 unless
// Options::keep_error_body).
Response get(const std::string& url, const Options& opts = {});

// POSTs `json` with "Content-Type: application/json". Throws Error (Status
// for 400..599 unless Options::keep_error_body).
Response post_json(const std::string& url, const std::string& json, const Options& opts = {});

// Whether `url` may be requested: https (or http to a loopback host while
// allow_loopback_http is on).
bool address_allowed(const std::string& url);

// Lets plain http reach loopback hosts, or stops it again. Off from the
// start; only test programs turn it on, for their own local servers.
void allow_loopback_http(bool allowed);

}  // namespace core::http
