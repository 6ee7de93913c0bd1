/*
 * Serves prepared answers over loopback sockets. One thread polls for connections and hands each
 * to a worker, which parses the request, records it, picks a handler and writes the reply,
 * delayed, held back or endless if the reply says so. Socket waits are polls of 20 ms, between
 * which the threads look at the stop flag, so the destructor can set it and join them. Routes and
 * recorded requests are shared under one mutex.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace testutil {

namespace {

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

HttpServer::HttpServer() {
    _listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listen_fd < 0) throw std::runtime_error("http server: no socket");
    int one = 1;
    ::setsockopt(_listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below, so several
    // servers can run side by side.
    addr.sin_port = 0;
    if (::bind(_listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(_listen_fd, 16) != 0)
        throw std::runtime_error("http server: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(_listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    // Started last, since the thread uses the listening socket at once.
    _acceptor = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
    _stop = true;
    // The acceptor goes first because it adds to _workers; once it has ended, the list no longer
    // changes and can be walked. The listening socket is closed when no thread polls it any more.
    _acceptor.join();
    for (std::thread& t : _workers) t.join();
    ::close(_listen_fd);
}

void HttpServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(_mutex);
    // A path given again takes the new handler; a request already being answered keeps the copy it
    // took.
    _routes[path] = std::move(handler);
}

void HttpServer::route(const std::string& path, HttpReply reply) {
    route(path, [reply](const HttpRequest&) { return reply; });
}

std::string HttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard lock(_mutex);
    // A copy, since workers may append while the caller reads.
    return _seen;
}

int HttpServer::count(const std::string& path) const {
    std::lock_guard lock(_mutex);
    int n = 0;
    // Compares the path as received, query included: a request for /a?x=1 does not count for /a.
    for (const HttpRequest& r : _seen) n += r.path == path;
    return n;
}

void HttpServer::accept_loop() {
    while (!_stop) {
        pollfd p{_listen_fd, POLLIN, 0};
        // A timeout or an error only leads to another look at _stop.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Only this thread touches _workers until the destructor joins it.
        _workers.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

// Sends all `len` bytes, going on after partial sends. False when the server is stopping or the
// connection failed, and the caller then gives up the answer.
bool HttpServer::send_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        if (_stop) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which would end the test process.
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        len -= size_t(n);
    }
    return true;
}

void HttpServer::serve(int fd) {
    // Read the head, then as much body as Content-Length says.
    std::string in;
    size_t head_end = std::string::npos;
    // Appends one chunk to `in`. False when the client closed, the read failed or the server is
    // stopping; serve then returns with the request neither recorded nor answered.
    auto read_more = [&] {
        char buf[4096];
        while (!_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            in.append(buf, size_t(n));
            return true;
        }
        return false;
    };
    // Searches all of `in` again after each chunk, so an end marker split over two reads is found.
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos)
        if (!read_more()) return;
    HttpRequest req;
    {
        const std::string head = in.substr(0, head_end);
        size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the method "GET" and the
        // path "/a".
        const size_t sp1 = first.find(' '), sp2 = first.find(' ', sp1 + 1);
        req.method = first.substr(0, sp1);
        req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        // line_end is the line break before the header to read; the last header has none after it
        // and runs to the end of the head.
        while (line_end != std::string::npos && line_end < head.size()) {
            const size_t next = head.find("\r\n", line_end + 2);
            const std::string line =
                head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                // A header sent twice keeps its last value.
                req.headers[name] = line.substr(v);
            }
            line_end = next;
        }
    }
    size_t want = 0;
    if (auto it = req.headers.find("content-length"); it != req.headers.end()) want = std::stoul(it->second);
    // The body starts after the four bytes of the end marker. These are known to be in `in`, so
    // the subtraction cannot wrap.
    while (in.size() - head_end - 4 < want)
        if (!read_more()) return;
    req.body = in.substr(head_end + 4, want);

    // Copied under the lock but called outside it, so a handler may itself call route() or
    // requests() without a deadlock.
    Handler handler;
    {
        std::lock_guard lock(_mutex);
        // Recorded before the answer goes out: a client that has its reply finds its request in
        // requests().
        _seen.push_back(req);
        if (auto it = _routes.find(req.path); it != _routes.end()) handler = it->second;
        // A route without a query also answers the path with one.
        else if (auto bare = _routes.find(req.path.substr(0, req.path.find('?'))); bare != _routes.end())
            handler = bare->second;
    }
    const HttpReply reply = handler ? handler(req) : HttpReply{.status = 404, .body = "not found"};
    if (reply.hang) {
        while (!_stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
    // A length other than -1 and -2 is sent as given, even when it disagrees with the bytes that
    // follow.
    if (reply.content_length != -2)
        head += "Content-Length: " +
                std::to_string(reply.content_length == -1 ? (long long)reply.body.size() : reply.content_length) +
                "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!send_all(fd, head.data(), head.size())) return;
    // Without a piece size the body goes out in one step; a body of 10 bytes with a piece of 4
    // goes as 4, 4 and 2.
    const size_t piece = reply.piece ? reply.piece : std::max<size_t>(reply.body.size(), 1);
    for (size_t at = 0; at < reply.body.size(); at += piece) {
        if (!send_all(fd, reply.body.data() + at, std::min(piece, reply.body.size() - at))) return;
        // Slept in steps of 5 ms, so a long pause does not hold up the destructor.
        if (reply.pause_ms)
            for (int waited = 0; waited < reply.pause_ms && !_stop; waited += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (reply.endless) {
        const std::string zeros(4096, '\0');
        // Ends when send_all fails: the client has gone or the server is stopping.
        while (send_all(fd, zeros.data(), zeros.size()))
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.pause_ms ? reply.pause_ms : 5));
    }
    ::shutdown(fd, SHUT_WR);
}

}  // namespace testutil
