// Loopback helpers for the network role tests: raw client sockets, a scripted
// peer that plays a remote instance or a relay, external commands.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace nettest {

using Clock = std::chrono::steady_clock;

inline int msSince(Clock::time_point t) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Polls `cond` until it holds or `timeoutMs` passed; its last answer.
template <class F> bool eventually(F cond, int timeoutMs = 10000) {
    const auto start = Clock::now();
    while (msSince(start) < timeoutMs) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
}

// A blocking client socket connected to 127.0.0.1:port, or -1.
inline int connectLoopback(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

inline bool sendText(int s, const std::string &data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = send(s, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Everything the peer sends until it closes or `timeoutMs` passes; `closed`
// tells which.
inline std::string readAll(int s, int timeoutMs, bool *closed = nullptr) {
    std::string out;
    auto start = Clock::now();
    if (closed) *closed = false;
    char buf[4096];
    while (msSince(start) < timeoutMs) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// The length of the first whole reply at the start of `text` (interim 1xx
// replies before it included), or 0 while it is incomplete. A reply without
// a Content-Length ends only when the peer closes.
inline size_t wholeReplyLength(const std::string &text) {
    size_t at = 0;
    for (;;) {
        const size_t end = text.find("\r\n\r\n", at);
        if (end == std::string::npos) return 0;
        if (text.compare(at, 10, "HTTP/1.1 1") == 0) {
            at = end + 4;
            continue;
        }
        const std::string head = text.substr(at, end - at);
        size_t cl = std::string::npos;
        for (const char *name : {"\r\nContent-Length:", "\r\ncontent-length:"})
            if (cl == std::string::npos) cl = head.find(name);
        if (cl == std::string::npos) return 0;
        const size_t length = std::strtoull(head.c_str() + cl + 17, nullptr, 10);
        return text.size() >= end + 4 + length ? end + 4 + length : 0;
    }
}

// Everything the peer sends until one whole reply is in, the peer closes
// or `timeoutMs` passes: a server that keeps the connection open after its
// reply is not waited for.
inline std::string readReply(int s, int timeoutMs) {
    std::string out;
    auto start = Clock::now();
    char buf[4096];
    while (msSince(start) < timeoutMs && wholeReplyLength(out) == 0) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// One raw exchange with 127.0.0.1:port: sends `request`, returns the reply.
inline std::string roundTrip(int port, const std::string &request, int timeoutMs = 3000) {
    int s = connectLoopback(port);
    if (s < 0) return "";
    sendText(s, request);
    std::string reply = readReply(s, timeoutMs);
    close(s);
    return reply;
}

inline std::string statusLine(const std::string &reply) {
    return reply.substr(0, reply.find('\r'));
}

inline std::string bodyOf(const std::string &reply) {
    size_t p = reply.find("\r\n\r\n");
    return p == std::string::npos ? "" : reply.substr(p + 4);
}

// A TCP socket bound to a free port on 127.0.0.1 (written to port), or -1.
inline int bindLoopback(int &port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        close(s);
        return -1;
    }
    port = ntohs(a.sin_port);
    return s;
}

// A TCP port on 127.0.0.1 that is bound but not listening: connecting to it is
// refused for as long as the returned socket stays open.
inline int reserveRefusingPort(int &port) {
    return bindLoopback(port);
}

// A port of 127.0.0.1 that was free a moment ago (for a program whose
// command line does not take port 0).
inline int freePort() {
    int port = 0;
    close(reserveRefusingPort(port));
    return port;
}

// A socket listening on a free port of 127.0.0.1 that never accepts, or -1.
inline int listenLoopback(int backlog, int &port) {
    int s = bindLoopback(port);
    if (s >= 0 && listen(s, backlog) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Output and exit status of a shell command.
inline std::string runCommand(const std::string &cmd, int *status = nullptr) {
    std::string out;
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int st = pclose(f);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

inline int countOpenFds(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// The fewest descriptors the process holds over about 300 ms: a connection
// that a poller happens to have open at one instant is not counted.
inline int settledOpenFds(pid_t pid) {
    int least = countOpenFds(pid);
    for (int i = 0; i < 30; ++i) {
        usleep(10000);
        least = std::min(least, countOpenFds(pid));
    }
    return least;
}

// One parsed request as the peer saw it.
struct Request {
    std::string head;
    std::string body;
};

// A scripted HTTP peer on 127.0.0.1 (port chosen by the system): for every
// connection it reads one request (head plus Content-Length body) and sends
// what `reply` returns, then closes. With `perConnection` above 1 it serves
// that many requests on a connection before it closes it; with
// `closeUnanswered` the last of them gets no reply (a relay closing a kept
// connection just as a request arrives).
class Peer {
public:
    explicit Peer(std::function<std::string(const Request &)> reply, int perConnection = 1,
                  bool closeUnanswered = false)
        : reply_(std::move(reply)), perConnection_(perConnection),
          closeUnanswered_(closeUnanswered) {
        sock_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(sock_, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        listen(sock_, 16);
        thread_ = std::thread([this] { loop(); });
    }
    ~Peer() {
        stop_ = true;
        thread_.join();
        close(sock_);
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    int port = 0;
    std::atomic<int> requests{0};
    std::atomic<int> connections{0};

private:
    void loop() {
        while (!stop_) {
            pollfd p{sock_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(sock_, nullptr, nullptr);
            if (c < 0) continue;
            ++connections;
            for (int k = 1; k <= perConnection_ && !stop_; ++k) {
                Request r = readRequest(c);
                if (r.head.empty() && k > 1) break; // the client is done with it
                ++requests;
                if (k == perConnection_ && closeUnanswered_) break;
                sendText(c, reply_(r));
            }
            close(c);
        }
    }
    static Request readRequest(int c) {
        Request r;
        std::string buf;
        char tmp[4096];
        auto start = Clock::now();
        size_t headEnd = std::string::npos;
        long long length = 0;
        while (msSince(start) < 3000) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = recv(c, tmp, sizeof tmp, 0);
            if (n <= 0) break;
            buf.append(tmp, static_cast<size_t>(n));
            if (headEnd == std::string::npos) {
                headEnd = buf.find("\r\n\r\n");
                if (headEnd == std::string::npos) continue;
                std::string lower = buf.substr(0, headEnd);
                for (char &ch : lower) ch = static_cast<char>(tolower(ch));
                size_t cl = lower.find("content-length:");
                if (cl != std::string::npos) length = atoll(lower.c_str() + cl + 15);
            }
            if (buf.size() >= headEnd + 4 + static_cast<size_t>(length)) break;
        }
        if (headEnd == std::string::npos) return r;
        r.head = buf.substr(0, headEnd);
        r.body = buf.substr(headEnd + 4);
        return r;
    }

    std::function<std::string(const Request &)> reply_;
    const int perConnection_;
    const bool closeUnanswered_;
    int sock_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

inline std::string httpReply(const std::string &status, const std::string &body,
                             const std::string &extraHeaders = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           extraHeaders + "Connection: close\r\n\r\n" + body;
}

} // namespace nettest
