// What the relay load programs (push_load, relay_routes) share: a relay
// started as a child on one CPU, its CPU time and peak memory from /proc,
// timed reads, the agents' documents and their connections from many
// loopback addresses. Linux only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "agent_snapshot.h"
#include "net/gzip.h"
#include "net/json_document.h"

namespace relayload {

using Clock = std::chrono::steady_clock;

inline int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return 0;
    }
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Enough descriptors for every push in flight (and the relay's, which it
// inherits).
inline void raiseFileLimit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// Starts `tarn` as a headless relay on 127.0.0.1:port with `token`, on CPU
// `cpu` (-1: any), its settings and state under /tmp/tarn-NAME-*.
inline pid_t startRelay(const std::string &tarn, int port, const std::string &token, int cpu,
                        const std::string &name) {
    const pid_t relay = fork();
    if (relay != 0) return relay;
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
    }
    setenv("XDG_CONFIG_HOME", ("/tmp/tarn-" + name + "-config").c_str(), 1);
    setenv("XDG_STATE_HOME", ("/tmp/tarn-" + name + "-state").c_str(), 1);
    const std::string p = std::to_string(port);
    execl(tarn.c_str(), tarn.c_str(), "-d", "-l", p.c_str(), "-b", "127.0.0.1", "-t", token.c_str(),
          "-i", "1", static_cast<char *>(nullptr));
    _exit(127);
}

// CPU seconds (user + system) and minor page faults of a process.
struct ProcUsage {
    double cpu = 0;
    unsigned long long minorFaults = 0;
};

// Reads /proc/PID/stat through a descriptor opened once: with every
// descriptor taken by pushes in flight, a new open would fail.
inline bool procUsage(int statFd, ProcUsage &u) {
    char buf[1024];
    const ssize_t n = pread(statFd, buf, sizeof buf - 1, 0);
    if (n <= 0) return false;
    const std::string text(buf, static_cast<size_t>(n));
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 10) u.minorFaults = std::stoull(field);
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    u.cpu = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return true;
}

inline double cpuSeconds(int statFd) {
    ProcUsage u;
    procUsage(statFd, u);
    return u.cpu;
}

inline long statusKiB(int statusFd, const char *key) {
    char buf[4096];
    const ssize_t n = pread(statusFd, buf, sizeof buf - 1, 0);
    if (n <= 0) return -1;
    std::istringstream in(std::string(buf, static_cast<size_t>(n)));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// One GET on 127.0.0.1:port (blocking, 30 s bound per wait): the time it
// took in ms, or -1 when it failed or the status was not 200.
inline double timedGet(int port, const std::string &path, const std::string &token, bool gzip,
                       size_t &bytes) {
    const auto start = Clock::now();
    int s = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{30, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                            token + (gzip ? "\r\nAccept-Encoding: gzip" : "") +
                            "\r\nConnection: close\r\n\r\n";
    if (send(s, req.data(), req.size(), MSG_NOSIGNAL) < 0) {
        close(s);
        return -1;
    }
    bytes = 0;
    char buf[65536];
    bool ok = false;
    for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) {
        if (bytes == 0) ok = n >= 12 && std::memcmp(buf, "HTTP/1.1 200", 12) == 0;
        bytes += static_cast<size_t>(n);
    }
    close(s);
    if (!ok) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits (up to 4 s) until the relay on `port` answers.
inline void awaitRelay(int port, const std::string &token) {
    size_t ignored = 0;
    for (int i = 0; i < 200 && timedGet(port, "/api/hosts", token, false, ignored) < 0; ++i)
        usleep(20000);
}

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[k];
}

// The reply in `text` is whole: its head and a body of its Content-Length.
inline bool wholeReply(const std::string &text) {
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const size_t cl = text.find("\r\nContent-Length: ");
    if (cl == std::string::npos || cl > end) return false;
    return text.size() >= end + 4 + std::strtoull(text.c_str() + cl + 18, nullptr, 10);
}

// Each agent's document (host `agent-NNNNN`), gzip-compressed once; false
// when compression failed.
inline bool agentDocuments(int agents, std::vector<std::string> &gz) {
    gz.assign(static_cast<size_t>(agents), std::string());
    for (int i = 0; i < agents; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "agent-%05d", i);
        if (!gzipCompress(snapshotToJson(agentSnapshot(name, i)), gz[static_cast<size_t>(i)]))
            return false;
    }
    return true;
}

// The connection the relay kept open after an agent's last push while it
// is still open (a close reads as 0), or -1; `idle` is taken either way.
inline int takeKept(int &idle) {
    int fd = -1;
    if (idle >= 0) {
        char probe;
        const ssize_t k = recv(idle, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            fd = idle;
        else
            close(idle);
        idle = -1;
    }
    return fd;
}

// A non-blocking connection to 127.0.0.1:port from 127.NET.x.y, one source
// address per agent (the relay's per-address bounds see many machines), or
// -1. A failed bind or connect shows as a push that fails.
inline int connectAgent(int agent, uint32_t net, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in src{};
    src.sin_family = AF_INET;
    src.sin_addr.s_addr =
        htonl((127u << 24) | (net << 16) | (static_cast<uint32_t>(agent / 250) << 8) |
              static_cast<uint32_t>(agent % 250 + 1));
    (void)bind(fd, reinterpret_cast<sockaddr *>(&src), sizeof src);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(port));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)connect(fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst);
    return fd;
}

} // namespace relayload
