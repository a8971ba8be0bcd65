#include "net/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/strings.h"
#include "net/gzip.h"
#include "net/host_routes.h"
#include "net/json_document.h"
#include "net/sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 4;
constexpr int kAcceptPollMs = 250;
constexpr size_t kReadChunk = 1024;
// After a reply, unread request bytes are drained for at most this long so
// that closing does not reset the connection before the client has read it.
constexpr int kLingerMs = 1000;

int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Byte-for-byte equality whose running time does not depend on where the
// texts differ (only on their common length).
bool constantTimeEqual(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool isApiPath(const std::string &path) {
    return path == "/" || path == "/api" || path == "/api/v1" || path == "/gz" || path == "/api/gz";
}

bool isGzipPath(const std::string &path) {
    return path == "/gz" || path == "/api/gz";
}

bool isPushPath(const std::string &path) {
    return path == "/push" || path == "/ingest" || path == "/";
}

std::string buildReply(int status, const std::string &body, bool gzipped, const char *contentType) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + httpReasonPhrase(status) +
                      "\r\nContent-Type: " + contentType +
                      "\r\nContent-Length: " + std::to_string(body.size());
    if (gzipped) out += "\r\nContent-Encoding: gzip";
    out += "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

// Closes the write side and reads whatever the client still sends, until it
// closes, the linger time runs out or a stop is requested.
void lingerDrain(int sock, const std::atomic<bool> &cancel) {
    shutdown(sock, SHUT_WR);
    auto deadline = Clock::now() + std::chrono::milliseconds(kLingerMs);
    char scratch[4096];
    while (waitSocket(sock, false, cancel, msLeft(deadline)) > 0) {
        ssize_t n = recv(sock, scratch, sizeof scratch, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    }
}

} // namespace

const char *httpReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    default:
        return "Internal Server Error";
    }
}

bool parseRequestHead(const std::string &head, RequestHead &out) {
    // Request line: method, a space, the path up to the next space.
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    const size_t sp1 = requestLine.find(' ');
    if (sp1 == std::string::npos) return false;
    out = RequestHead{};
    out.method = requestLine.substr(0, sp1);
    const size_t sp2 = requestLine.find(' ', sp1 + 1);
    out.path =
        requestLine.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);

    // Header lines, the request line included, up to the first empty line.
    for (size_t pos = 0; pos <= head.size();) {
        size_t eol = head.find("\r\n", pos);
        if (eol == std::string::npos) eol = head.size();
        const std::string line = head.substr(pos, eol - pos);
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string name = lowerAscii(line.substr(0, colon));
            if (name == "authorization") {
                const size_t space = line.find(' ');
                if (space != std::string::npos) out.credential = line.substr(space + 1);
            } else if (name == "accept-encoding") {
                out.acceptEncoding = line.substr(colon + 1);
            } else if (name == "content-length") {
                // Leading blanks allowed, no digits gives 0; strtoll saturates
                // instead of overflowing.
                out.contentLength = std::strtoll(line.c_str() + colon + 1, nullptr, 10);
            }
        }
        pos = eol + 2;
    }
    return true;
}

int waitSocket(int sock, bool forWrite, const std::atomic<bool> &cancel, int boundMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!cancel.load()) {
        int left = msLeft(deadline);
        if (left <= 0) return 0;
        pollfd p{sock, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        int r = poll(&p, 1, left < kSockWaitSliceMs ? left : kSockWaitSliceMs);
        if (r > 0) return 1;
        if (r < 0 && errno != EINTR) return -1;
    }
    return -1;
}

int sendAll(int sock, std::string_view data, const std::atomic<bool> &cancel) {
    size_t sent = 0;
    while (sent < data.size()) {
        if (waitSocket(sock, true, cancel, kSockWaitBoundMs) <= 0) return 0;
        ssize_t n = send(sock, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return -1;
        }
        sent += static_cast<size_t>(n);
    }
    return 1;
}

HttpServer::HttpServer(SnapshotStore *store, HostStore *hosts) : store_(store), hosts_(hosts) {}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start(const std::string &bindAddr, int listenPort, const std::string &token,
                       std::string &err) {
    if (active.load()) return true;
    if (!ensureSockets()) {
        err = "winsock init failed";
        return false;
    }
    bindAddr_ = bindAddr.empty() ? "0.0.0.0" : bindAddr;
    port = listenPort;
    token_ = token;
    stopRequested_.store(false);

    int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        err = "socket() failed";
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    if (bindAddr_ == "*") {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, bindAddr_.c_str(), &addr.sin_addr) != 1 ||
               addr.sin_addr.s_addr == htonl(INADDR_BROADCAST)) {
        close(sock);
        err = "invalid bind address: " + bindAddr_;
        return false;
    }
    // Lets the server be switched off and on again on the same port while
    // connections it closed are still in TIME_WAIT. On Linux this does not
    // allow a second listener on a port that is in use.
    int one = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A port outside 0..65535 would be cut to 16 bits and bind another port.
    if (port < 0 || port > 65535 ||
        bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(sock);
        err = "bind(" + bindAddr_ + ":" + std::to_string(port) + ") failed";
        return false;
    }
    if (listen(sock, kBacklog) != 0) {
        close(sock);
        err = "listen() failed";
        return false;
    }
    if (port == 0) {
        sockaddr_in bound{};
        socklen_t len = sizeof bound;
        if (getsockname(sock, reinterpret_cast<sockaddr *>(&bound), &len) == 0)
            port = ntohs(bound.sin_port);
    }
    listenSock_ = sock;
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread(&HttpServer::run, this);
    while (!active.load() && !stopRequested_.load()) std::this_thread::yield();
    if (!active.load()) {
        err = "server thread exited";
        return false;
    }
    return true;
}

void HttpServer::stop() {
    stopRequested_.store(true);
    if (worker_.joinable()) worker_.join();
}

void HttpServer::setPushKey(const crypto::Key &key, bool enabled) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    pushKey_ = key;
    pushEnabled_ = enabled;
}

bool HttpServer::currentPushKey(crypto::Key &key) const {
    std::lock_guard<std::mutex> lock(keyMutex_);
    key = pushKey_;
    return pushEnabled_;
}

void HttpServer::run() {
    active.store(true);
    while (!stopRequested_.load()) {
        pollfd p{listenSock_, POLLIN, 0};
        if (poll(&p, 1, kAcceptPollMs) <= 0) continue;
        int conn = accept4(listenSock_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (conn < 0) {
            // Out of descriptors or memory: the pending connection stays
            // queued and the listening socket stays readable, so pause
            // instead of spinning until the shortage ends.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        serveConnection(conn);
        close(conn);
    }
    close(listenSock_);
    listenSock_ = -1;
    active.store(false);
}

void HttpServer::serveConnection(int sock) {
    const auto accepted = Clock::now();
    const auto headDeadline = accepted + std::chrono::milliseconds(headDeadlineMs);
    std::string buf;
    char chunk[kReadChunk];

    // Request head, bounded per read (5 s) and as a whole (from accept).
    size_t headEnd = std::string::npos;
    while (buf.size() < kHeadLimit) {
        int bound = std::min(kSockWaitBoundMs, msLeft(headDeadline));
        if (waitSocket(sock, false, stopRequested_, bound) <= 0) return;
        ssize_t n = recv(sock, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return;
        size_t from = buf.size() >= 3 ? buf.size() - 3 : 0;
        buf.append(chunk, static_cast<size_t>(n));
        headEnd = buf.find("\r\n\r\n", from);
        if (headEnd != std::string::npos) break;
    }
    if (headEnd == std::string::npos) return;
    const std::string head = buf.substr(0, headEnd);
    std::string body = buf.substr(headEnd + 4);

    RequestHead req;
    if (!parseRequestHead(head, req)) return;
    const std::string &method = req.method;
    const std::string &path = req.path;
    const long long contentLength = req.contentLength;

    int status = 200;
    std::string reply;
    bool gzipped = false;
    const char *contentType = "application/json";
    bool bodyUnread = false;

    if (method == "POST" && isPushPath(path)) {
        if (static_cast<unsigned long long>(contentLength) > kPushBodyLimit) {
            status = 400;
            reply = "{\"error\":\"bad push\"}";
            bodyUnread = true;
        } else {
            const size_t length = static_cast<size_t>(contentLength);
            const auto bodyDeadline = accepted + std::chrono::milliseconds(pushBodyDeadlineMs);
            body.reserve(length);
            while (body.size() < length) {
                int bound = std::min(kSockWaitBoundMs, msLeft(bodyDeadline));
                if (waitSocket(sock, false, stopRequested_, bound) <= 0) return;
                size_t want = std::min(length - body.size(), kReadChunk);
                ssize_t n = recv(sock, chunk, want, 0);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
                if (n <= 0) return;
                body.append(chunk, static_cast<size_t>(n));
            }
            crypto::Key key;
            std::string json;
            MetricsSnapshot snap;
            const bool opened =
                currentPushKey(key) && openGzip(key, body, json) && snapshotFromJson(json, snap);
            snap.ok = true;
            snap.error.clear();
            if (!opened) {
                status = 401;
                reply = "{\"error\":\"unauthorized\"}";
            } else if (!snap.host.empty() && !hosts_->put(snap, json.size(), Clock::now()) &&
                       !pushesReplaceLatest.load()) {
                // A name the host list cannot hold, and nowhere else to keep
                // it. (A nameless snapshot, such as a remote viewer's before
                // its first poll, is taken and kept nowhere.)
                status = 400;
                reply = "{\"error\":\"bad host name\"}";
            } else {
                if (pushesReplaceLatest.load()) store_->publish(snap);
                if (!sealGzip(key, "{\"commands\":[]}", reply)) {
                    status = 500;
                    reply = "{\"error\":\"seal failed\"}";
                }
            }
        }
    } else if (method != "GET" && method != "HEAD") {
        status = 400;
        reply = "{\"error\":\"bad request\"}";
        bodyUnread = true;
    } else if (!isApiPath(path) && !isHostRoute(path)) {
        status = 404;
        reply = "{\"error\":\"not found\"}";
    } else if (!token_.empty() && !constantTimeEqual(req.credential, "Bearer " + token_)) {
        status = 401;
        reply = "{\"error\":\"unauthorized\"}";
    } else if (isHostRoute(path)) {
        RouteReply r =
            answerHostRoute(path, acceptsGzip(req.acceptEncoding), *store_, *hosts_, Clock::now());
        status = r.status;
        reply = std::move(r.body);
        gzipped = r.gzipped;
        contentType = r.contentType;
        if (method == "HEAD") reply.clear();
    } else {
        reply = snapshotToJson(store_->get());
        if (isGzipPath(path)) {
            std::string gz;
            if (gzipCompress(reply, gz)) {
                reply.swap(gz);
                gzipped = true;
            } else {
                status = 500;
                reply = "{\"error\":\"gzip failed\"}";
            }
        }
        if (method == "HEAD") reply.clear();
    }

    if (sendAll(sock, buildReply(status, reply, gzipped, contentType), stopRequested_) <= 0) return;

    int pending = 0;
    if (bodyUnread || (ioctl(sock, FIONREAD, &pending) == 0 && pending > 0))
        lingerDrain(sock, stopRequested_);
}
