// A small HTTP/1.1 server on 127.0.0.1 for tests: answers each connection in
// a thread of its own from the routes it was given, closes the connection
// after every answer and records the requests it saw. Stopped and joined by
// its destructor, also while it is streaming a slow or endless body.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testutil {

struct HttpRequest {
    std::string method, path, body;
    std::map<std::string, std::string> headers;  // names in lower case
};

struct HttpReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Content-Length announced; -1: the body's size; -2: none (the body ends when the connection closes).
    long long content_length = -1;
    // Sends the body in pieces of this size with a pause between them (0: at once).
    size_t piece = 0;
    int pause_ms = 0;
    // Never answers: holds the connection open until the server stops.
    bool hang = false;
    // Streams zero bytes after the body until the server stops.
    bool endless = false;
};

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // Unknown paths get 404; a route without a query also answers its path with any query.
    void route(const std::string& path, Handler handler);
    void route(const std::string& path, HttpReply reply);

    int port() const { return _port; }
    // "http://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const;

    std::vector<HttpRequest> requests() const;
    int count(const std::string& path) const;

private:
    void accept_loop();
    void serve(int fd);
    bool send_all(int fd, const char* data, size_t len);

    int _listen_fd = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    std::map<std::string, Handler> _routes;
    std::vector<HttpRequest> _seen;
    std::vector<std::thread> _workers;
    std::thread _acceptor;
};

}  // namespace testutil
