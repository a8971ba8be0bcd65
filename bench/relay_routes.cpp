// The relay's read routes at fleet size: starts a headless tarn relay on
// 127.0.0.1 (pinned to one CPU), makes N agents push to it once a second
// each (N pushes a second, each agent from its own loopback address), and
// meanwhile reads /api/hosts, /api/fleet, /metrics and gzip /metrics, each
// route from a thread of its own, one request after another with a short
// pause between them.
//
//   relay_routes [--tarn PATH] [--hosts N] [--seconds S] [--cpu C]
//                [--pause-ms MS] [--metrics-pause-ms MS]
//
// The pause between two reads is 100 ms for /api/hosts and /api/fleet
// (--pause-ms) and 1 s for /metrics (--metrics-pause-ms; a scrape comes
// every 15 s, but a p99 needs many).
//
// Prints per route the latencies (p50, p99, max) and the reply size, the
// pushes sent and answered (with their p99), the relay's CPU and peak RSS.
// Exit status 1 when the relay died or no read succeeded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_snapshot.h"
#include "crypto/seal.h"
#include "crypto/sha256.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/json_document.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string tarn = "build/tarn";
    int hosts = 10000;
    int seconds = 20;
    int cpu = -1; // the relay's CPU; -1: not pinned
    int pauseMs = 100;
    int metricsPauseMs = 1000;
};

int freePort() {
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

// CPU seconds (user + system) of a process, from a descriptor opened once.
double procCpu(int statFd) {
    char buf[1024];
    const ssize_t n = pread(statFd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    const std::string text(buf, static_cast<size_t>(n));
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long statusKiB(int statusFd, const char *key) {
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
double timedGet(int port, const std::string &path, const std::string &token, bool gzip,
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

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[k];
}

// The reply in `text` is whole: its head and a body of its Content-Length.
bool wholeReply(const std::string &text) {
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const size_t cl = text.find("\r\nContent-Length: ");
    if (cl == std::string::npos || cl > end) return false;
    return text.size() >= end + 4 + std::strtoull(text.c_str() + cl + 18, nullptr, 10);
}

// The relay keeps the connection after this reply.
bool keptOpen(const std::string &text) {
    const std::string head = text.substr(0, text.find("\r\n\r\n"));
    return head.find("\r\nConnection: close") == std::string::npos;
}

struct Push {
    int fd = -1;
    int agent = 0;
    std::string out, in;
    size_t sent = 0;
    Clock::time_point started;
};

struct Route {
    const char *name;
    const char *path;
    bool gzip;
    std::vector<double> ms;
    size_t bytes = 0;
    int failed = 0;
};

bool parseOptions(int argc, char **argv, Options &o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--tarn")
            o.tarn = v;
        else if (k == "--hosts")
            o.hosts = std::clamp(std::atoi(v.c_str()), 1, 60000);
        else if (k == "--seconds")
            o.seconds = std::clamp(std::atoi(v.c_str()), 2, 3600);
        else if (k == "--cpu")
            o.cpu = std::atoi(v.c_str());
        else if (k == "--pause-ms")
            o.pauseMs = std::clamp(std::atoi(v.c_str()), 0, 60000);
        else if (k == "--metrics-pause-ms")
            o.metricsPauseMs = std::clamp(std::atoi(v.c_str()), 0, 60000);
        else
            return false;
    }
    return (argc - 1) % 2 == 0;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: relay_routes [--tarn PATH] [--hosts N] [--seconds S] "
                             "[--cpu C] [--pause-ms MS] [--metrics-pause-ms MS]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    const std::string token = "relay-routes-token";
    const crypto::Key key = crypto::sha256(token);
    const int port = freePort();

    const pid_t relay = fork();
    if (relay == 0) {
        if (o.cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(o.cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        setenv("XDG_CONFIG_HOME", "/tmp/tarn-relay-routes-config", 1);
        setenv("XDG_STATE_HOME", "/tmp/tarn-relay-routes-state", 1);
        const std::string p = std::to_string(port);
        execl(o.tarn.c_str(), o.tarn.c_str(), "-d", "-l", p.c_str(), "-b", "127.0.0.1", "-t",
              token.c_str(), "-i", "1", static_cast<char *>(nullptr));
        _exit(127);
    }
    const int relayStat = open(("/proc/" + std::to_string(relay) + "/stat").c_str(), O_RDONLY);
    const int relayStatus = open(("/proc/" + std::to_string(relay) + "/status").c_str(), O_RDONLY);
    size_t ignored = 0;
    for (int i = 0; i < 200 && timedGet(port, "/api/hosts", token, false, ignored) < 0; ++i)
        usleep(20000);

    // Each agent's document, compressed once; each push seals it anew and
    // asks for the plain reply, as tarn's pusher does.
    std::vector<std::string> gz(static_cast<size_t>(o.hosts));
    for (int i = 0; i < o.hosts; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "agent-%05d", i);
        gzipCompress(snapshotToJson(agentSnapshot(name, i)), gz[static_cast<size_t>(i)]);
    }
    const std::string head = "POST /push HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Type: application/octet-stream\r\nTarn-Reply: "
                             "plain\r\nContent-Length: ";

    // Three seconds for every host to have pushed and its connection to
    // settle, then the measured window.
    const auto start = Clock::now();
    const auto warm = start + std::chrono::seconds(3);
    const auto end = warm + std::chrono::seconds(o.seconds);
    std::atomic<bool> reading{false}, over{false};

    Route routes[] = {{"/api/hosts", "/api/hosts", false, {}, 0, 0},
                      {"/api/fleet", "/api/fleet", false, {}, 0, 0},
                      {"/metrics", "/metrics", false, {}, 0, 0},
                      {"/metrics gzip", "/metrics", true, {}, 0, 0}};
    std::vector<std::thread> readers;
    for (Route &r : routes)
        readers.emplace_back([&, rp = &r] {
            while (!reading.load() && !over.load()) usleep(10000);
            while (!over.load()) {
                size_t bytes = 0;
                const double ms = timedGet(port, rp->path, token, rp->gzip, bytes);
                if (over.load()) break;
                if (ms < 0) {
                    ++rp->failed;
                } else {
                    rp->ms.push_back(ms);
                    rp->bytes = bytes;
                }
                const bool scrape = std::strcmp(rp->path, "/metrics") == 0;
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(scrape ? o.metricsPauseMs : o.pauseMs));
            }
        });

    std::vector<int> kept(static_cast<size_t>(o.hosts), -1);
    std::vector<Push> slots;
    std::vector<uint32_t> freeSlots;
    const int ep = epoll_create1(0);
    long long sent = 0, answered = 0, failed = 0, reused = 0;
    std::vector<double> pushMs;
    double cpuStart = 0;
    const double slotUs = 1e6 / o.hosts;
    long long slot = 0;
    auto finish = [&](uint32_t idx, bool ok, bool keep, Clock::time_point now) {
        Push &p = slots[idx];
        epoll_ctl(ep, EPOLL_CTL_DEL, p.fd, nullptr);
        if (keep)
            kept[static_cast<size_t>(p.agent)] = p.fd;
        else
            close(p.fd);
        p.fd = -1;
        p.out = std::string();
        p.in.clear();
        freeSlots.push_back(idx);
        if (!ok) {
            ++failed;
            return;
        }
        ++answered;
        if (reading.load())
            pushMs.push_back(std::chrono::duration<double, std::milli>(now - p.started).count());
    };
    std::vector<epoll_event> events(1024);
    auto nextSweep = start;
    while (true) {
        auto now = Clock::now();
        if (!reading.load() && now >= warm) {
            cpuStart = procCpu(relayStat);
            reading.store(true);
        }
        if (now >= end) break;
        while (start + std::chrono::microseconds(static_cast<long long>(slot * slotUs)) <= now) {
            const int agent = static_cast<int>(slot % o.hosts);
            ++slot;
            Push p;
            p.agent = agent;
            int &idle = kept[static_cast<size_t>(agent)];
            if (idle >= 0) {
                char probe;
                const ssize_t k = recv(idle, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
                if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    p.fd = idle;
                    ++reused;
                } else {
                    close(idle);
                }
                idle = -1;
            }
            if (p.fd < 0) {
                p.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (p.fd < 0) {
                    ++failed;
                    continue;
                }
                sockaddr_in src{};
                src.sin_family = AF_INET;
                src.sin_addr.s_addr =
                    htonl((127u << 24) | (2u << 16) | (static_cast<uint32_t>(agent / 250) << 8) |
                          static_cast<uint32_t>(agent % 250 + 1));
                (void)bind(p.fd, reinterpret_cast<sockaddr *>(&src), sizeof src);
                sockaddr_in dst{};
                dst.sin_family = AF_INET;
                dst.sin_port = htons(static_cast<uint16_t>(port));
                dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                (void)connect(p.fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst);
            }
            std::string frame;
            const std::string &doc = gz[static_cast<size_t>(agent)];
            crypto::seal(key, doc.data(), doc.size(), frame);
            p.out = head + std::to_string(frame.size()) + "\r\n\r\n" + frame;
            p.started = now;
            uint32_t idx;
            if (!freeSlots.empty()) {
                idx = freeSlots.back();
                freeSlots.pop_back();
                slots[idx] = std::move(p);
            } else {
                idx = static_cast<uint32_t>(slots.size());
                slots.push_back(std::move(p));
            }
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
            ev.data.u32 = idx;
            epoll_ctl(ep, EPOLL_CTL_ADD, slots[idx].fd, &ev);
            ++sent;
        }
        const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1);
        now = Clock::now();
        for (int e = 0; e < n; ++e) {
            const uint32_t idx = events[static_cast<size_t>(e)].data.u32;
            Push &p = slots[idx];
            if (p.fd < 0) continue;
            const uint32_t what = events[static_cast<size_t>(e)].events;
            bool done = false;
            if ((what & EPOLLOUT) && p.sent < p.out.size()) {
                const ssize_t k =
                    send(p.fd, p.out.data() + p.sent, p.out.size() - p.sent, MSG_NOSIGNAL);
                if (k > 0) {
                    p.sent += static_cast<size_t>(k);
                    if (p.sent == p.out.size()) {
                        epoll_event ev{};
                        ev.events = EPOLLIN | EPOLLRDHUP;
                        ev.data.u32 = idx;
                        epoll_ctl(ep, EPOLL_CTL_MOD, p.fd, &ev);
                    }
                } else if (errno != EAGAIN && errno != EINPROGRESS) {
                    done = true;
                }
            }
            if (!done && (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
                char buf[4096];
                for (;;) {
                    const ssize_t k = recv(p.fd, buf, sizeof buf, 0);
                    if (k > 0) {
                        p.in.append(buf, static_cast<size_t>(k));
                        continue;
                    }
                    if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) done = true;
                    break;
                }
                if (wholeReply(p.in)) {
                    finish(idx, p.in.rfind("HTTP/1.1 200", 0) == 0, keptOpen(p.in) && !done, now);
                    continue;
                }
            }
            if (done) finish(idx, false, false, now);
        }
        if (now >= nextSweep) {
            nextSweep = now + std::chrono::milliseconds(500);
            for (uint32_t i = 0; i < slots.size(); ++i)
                if (slots[i].fd >= 0 && now - slots[i].started > std::chrono::seconds(10))
                    finish(i, false, false, now);
        }
    }
    const double cpu = procCpu(relayStat) - cpuStart;
    over.store(true);
    for (std::thread &t : readers) t.join();
    const long rss = statusKiB(relayStatus, "VmHWM:");
    for (Push &p : slots)
        if (p.fd >= 0) close(p.fd);
    for (int fd : kept)
        if (fd >= 0) close(fd);
    close(ep);
    const bool alive = kill(relay, 0) == 0 && waitpid(relay, nullptr, WNOHANG) == 0;
    kill(relay, SIGTERM);
    waitpid(relay, nullptr, 0);

    std::printf("hosts %d pushing every second, relay on CPU %d, %d s measured\n", o.hosts, o.cpu,
                o.seconds);
    std::printf("pushes sent %lld, answered %lld, failed %lld, on a kept connection %lld; "
                "push p99 %.1f ms\n",
                sent, answered, failed, reused, percentile(pushMs, 0.99));
    std::printf("relay CPU %.2f cores over the window, peak RSS %.1f MiB%s\n", cpu / o.seconds,
                static_cast<double>(rss) / 1024.0, alive ? "" : " (the relay died)");
    bool anyRead = false;
    for (const Route &r : routes) {
        anyRead = anyRead || !r.ms.empty();
        std::printf("%-13s %9zu bytes: p50 %7.1f ms, p99 %7.1f ms, max %7.1f ms (%zu reads, %d "
                    "failed)\n",
                    r.name, r.bytes, percentile(r.ms, 0.5), percentile(r.ms, 0.99),
                    r.ms.empty() ? -1.0 : *std::max_element(r.ms.begin(), r.ms.end()), r.ms.size(),
                    r.failed);
    }
    return alive && anyRead ? 0 : 1;
}
