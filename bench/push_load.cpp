// Load program for a relay: starts a headless tarn relay on 127.0.0.1 and
// makes N agents push to it at a fixed period, each from its own loopback
// address (127.1.x.y), each push a fresh seal of a precomputed gzip
// document (so the generator spends its time on sockets, not on gzip).
// Meanwhile it reads /api/hosts and /metrics now and then.
//
//   push_load [--tarn PATH] [--agents N] [--seconds S] [--period-ms MS]
//             [--keep-alive 1] [--read-every S] [--relay-cpu C]
//
// The reads of /api/hosts and /metrics come every S seconds (default 2; 0:
// none, so that the CPU per push is the pushes' alone). With --keep-alive 1 an agent sends its next
// push on the connection the relay kept open (as tarn's pusher does); without, every push opens a
// new connection and announces "Connection: close" (as older agents do).
// With --relay-cpu C the relay runs on CPU C alone (pin the load program
// elsewhere, e.g. with taskset).
//
// Prints pushes sent and answered, the relay's CPU and minor page faults per
// answered push (from /proc/PID/stat over the measured window, after one
// period of warm-up; also net of what the relay costs over 3 s with nobody
// pushing), its peak RSS, and the latencies of the two reads.
// Exit status 1 when a push went unanswered or the relay died.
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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/version.h"
#include "crypto/seal.h"
#include "crypto/sha256.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/json_document.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string tarn = "build/tarn";
    int agents = 100;
    int seconds = 10;
    int periodMs = 1000;
    bool keepAlive = false;
    int readEverySeconds = 2; // 0: no reads
    int relayCpu = -1;        // the one CPU the relay may use; -1: any
};

// A small machine's snapshot: 4 CPUs, one disk, two interfaces, counters.
MetricsSnapshot agentSnapshot(const std::string &host) {
    MetricsSnapshot s;
    s.version = kTarnVersion;
    s.host = host;
    s.sys.uptime = 86400;
    s.sys.load = {0.5, 0.4, 0.3};
    s.sys.procsRunning = 2;
    s.sys.procsTotal = 180;
    s.sys.agg = {12, 0, 3, 84, 1, 0, 0, 0};
    for (int c = 0; c < 4; ++c) s.sys.cpus.push_back({10.0 + c, 0, 3, 86.0 - c, 1, 0, 0, 0});
    s.sys.groups.push_back({"", {0, 1, 2, 3}});
    s.sys.mem = {8000000, 3000000, 5000000, 2000000, 1900000, 100000, 2000000};
    s.sys.net = {{"eth0", 12345, 6789, 0, 0}, {"docker0", 0, 0, 0, 0}};
    DiskTree d;
    d.name = "vda";
    d.type = "ssd";
    d.size = 64000000000ull;
    d.used = 20000000000ull;
    d.total = 60000000000ull;
    d.readRate = 1000;
    d.writeRate = 50000;
    s.sys.disks.push_back(d);
    s.sys.fs.push_back({"/dev/vda1", "/", "ext4", 20000000000ull, 60000000000ull});
    s.sys.counters.cpuMs.assign(4, {1000000, 0, 200000, 8000000, 10000, 0, 3000, 0});
    s.sys.counters.disks.push_back({"vda", 1ull << 34, 1ull << 35, 100000, 200000});
    s.sys.counters.net = {{"eth0", 1ull << 30, 1ull << 29}, {"docker0", 0, 0}};
    return s;
}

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

// CPU seconds (user + system) and minor page faults of a process.
struct ProcUsage {
    double cpu = 0;
    unsigned long long minorFaults = 0;
};

// Reads /proc/PID/stat through a descriptor opened once: with every
// descriptor taken by pushes in flight, a new open would fail.
bool procUsage(int statFd, ProcUsage &u) {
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

long statusKiB(int statusFd, const char *key) {
    char buf[4096];
    const ssize_t n = pread(statusFd, buf, sizeof buf - 1, 0);
    if (n <= 0) return -1;
    std::istringstream in(std::string(buf, static_cast<size_t>(n)));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// One GET on 127.0.0.1:port, blocking; the time it took (ms), or -1.
double timedGet(int port, const std::string &path, const std::string &token, size_t &bytes) {
    const auto start = Clock::now();
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                            token + "\r\nConnection: close\r\n\r\n";
    if (send(s, req.data(), req.size(), MSG_NOSIGNAL) < 0) {
        close(s);
        return -1;
    }
    bytes = 0;
    char buf[65536];
    for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) bytes += static_cast<size_t>(n);
    close(s);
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

// One agent's connection in flight.
struct Push {
    int fd = -1;
    int agent = 0;
    std::string out;
    size_t sent = 0;
    std::string in;
    Clock::time_point started;
};

bool parseOptions(int argc, char **argv, Options &o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--tarn")
            o.tarn = v;
        else if (k == "--agents")
            o.agents = std::clamp(std::atoi(v.c_str()), 1, 60000);
        else if (k == "--seconds")
            o.seconds = std::clamp(std::atoi(v.c_str()), 2, 3600);
        else if (k == "--period-ms")
            o.periodMs = std::clamp(std::atoi(v.c_str()), 10, 60000);
        else if (k == "--read-every")
            o.readEverySeconds = std::clamp(std::atoi(v.c_str()), 0, 3600);
        else if (k == "--keep-alive")
            o.keepAlive = std::atoi(v.c_str()) != 0;
        else if (k == "--relay-cpu")
            o.relayCpu = std::clamp(std::atoi(v.c_str()), -1, CPU_SETSIZE - 1);
        else
            return false;
    }
    return (argc - 1) % 2 == 0;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: push_load [--tarn PATH] [--agents N] [--seconds S] "
                             "[--period-ms MS] [--keep-alive 1] [--read-every S] "
                             "[--relay-cpu C]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    // Enough descriptors for every push in flight (and the relay's, which
    // it inherits).
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    const std::string token = "push-load-token";
    const crypto::Key key = crypto::sha256(token);
    const int port = freePort();

    const pid_t relay = fork();
    if (relay == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (o.relayCpu >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(o.relayCpu, &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
        }
        setenv("XDG_CONFIG_HOME", "/tmp/tarn-push-load-config", 1);
        setenv("XDG_STATE_HOME", "/tmp/tarn-push-load-state", 1);
        const std::string p = std::to_string(port);
        execl(o.tarn.c_str(), o.tarn.c_str(), "-d", "-l", p.c_str(), "-b", "127.0.0.1", "-t",
              token.c_str(), "-i", "1", static_cast<char *>(nullptr));
        _exit(127);
    }
    const int relayStat = open(("/proc/" + std::to_string(relay) + "/stat").c_str(), O_RDONLY);
    const int relayStatus = open(("/proc/" + std::to_string(relay) + "/status").c_str(), O_RDONLY);
    // Ready when it accepts a connection.
    size_t ignored = 0;
    for (int i = 0; i < 200 && timedGet(port, "/api/hosts", token, ignored) < 0; ++i) usleep(20000);
    // What the relay costs with nobody pushing (it samples its own machine
    // each second), so that the cost of the pushes alone can be told.
    ProcUsage idleStart, idleEnd;
    procUsage(relayStat, idleStart);
    const auto idleFrom = Clock::now();
    sleep(3);
    procUsage(relayStat, idleEnd);
    const double idleCores = (idleEnd.cpu - idleStart.cpu) /
                             std::chrono::duration<double>(Clock::now() - idleFrom).count();

    // Each agent's document, gzip-compressed once; each push seals it anew
    // (a fresh nonce; no sequence number, as an older pusher sends).
    std::vector<std::string> gz(static_cast<size_t>(o.agents));
    for (int i = 0; i < o.agents; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "agent-%05d", i);
        if (!gzipCompress(snapshotToJson(agentSnapshot(name)), gz[static_cast<size_t>(i)])) {
            std::fprintf(stderr, "push_load: gzip failed\n");
            return 1;
        }
    }
    // Kept connections as tarn's pusher sends them (it also asks for the
    // reply without gzip); otherwise as an older agent.
    const std::string head = "POST /push HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             (o.keepAlive ? "\r\nTarn-Reply: plain" : "\r\nConnection: close") +
                             "\r\nContent-Type: application/octet-stream\r\nContent-Length: ";
    // Per agent, the connection the relay kept open after its last push.
    std::vector<int> kept(static_cast<size_t>(o.agents), -1);
    long long reused = 0;

    // Pushes in flight live in `slots`, found by epoll through their index.
    std::vector<Push> slots;
    std::vector<uint32_t> freeSlots;
    const int ep = epoll_create1(0);
    size_t inFlight = 0;
    long long sent = 0, answered = 0, failed = 0, measuredAnswered = 0;
    std::vector<double> pushMs, hostsMs, metricsMs;
    size_t hostsBytes = 0, metricsBytes = 0;
    const auto start = Clock::now();
    const auto warm = start + std::chrono::milliseconds(o.periodMs);
    const auto end = warm + std::chrono::seconds(o.seconds);
    ProcUsage usageStart, usageEnd;
    bool measuring = false;
    auto nextRead = warm;
    auto nextSweep = start;
    const double slotUs = 1000.0 * o.periodMs / o.agents;
    long long slot = 0;
    auto finish = [&](uint32_t idx, bool ok, Clock::time_point now, bool keep = false) {
        Push &p = slots[idx];
        epoll_ctl(ep, EPOLL_CTL_DEL, p.fd, nullptr);
        if (keep && kept[static_cast<size_t>(p.agent)] < 0)
            kept[static_cast<size_t>(p.agent)] = p.fd;
        else
            close(p.fd);
        p.fd = -1;
        p.out = std::string();
        p.in.clear();
        freeSlots.push_back(idx);
        --inFlight;
        if (ok) {
            ++answered;
            if (measuring) {
                ++measuredAnswered;
                pushMs.push_back(
                    std::chrono::duration<double, std::milli>(now - p.started).count());
            }
        } else {
            ++failed;
        }
    };
    std::vector<epoll_event> events(1024);
    while (true) {
        auto now = Clock::now();
        if (!measuring && now >= warm) {
            procUsage(relayStat, usageStart);
            measuring = true;
        }
        if (now >= end) break;
        // Start every push whose slot has come.
        while (start + std::chrono::microseconds(static_cast<long long>(slot * slotUs)) <= now) {
            const int agent = static_cast<int>(slot % o.agents);
            ++slot;
            Push p;
            p.agent = agent;
            int &idle = kept[static_cast<size_t>(agent)];
            if (idle >= 0) {
                // Still open when nothing is to be read (a close reads as 0).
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
                    htonl((127u << 24) | (1u << 16) | (static_cast<uint32_t>(agent / 250) << 8) |
                          static_cast<uint32_t>(agent % 250 + 1));
                // A failed bind or connect shows as a push that fails.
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
            ++inFlight;
            ++sent;
        }
        const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1);
        now = Clock::now();
        for (int e = 0; e < n; ++e) {
            const uint32_t idx = events[static_cast<size_t>(e)].data.u32;
            Push &p = slots[idx];
            if (p.fd < 0) continue;
            const uint32_t what = events[static_cast<size_t>(e)].events;
            bool done = false, ok = false;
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
                    if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        done = true;
                        ok = p.in.rfind("HTTP/1.1 200", 0) == 0;
                    }
                    break;
                }
                // A whole reply on a connection the relay keeps: done, and
                // the connection waits for the agent's next push.
                if (!done && o.keepAlive && wholeReply(p.in) &&
                    p.in.find("\r\nConnection: keep-alive") != std::string::npos) {
                    finish(idx, p.in.rfind("HTTP/1.1 200", 0) == 0, now, true);
                    continue;
                }
            }
            if (done) finish(idx, ok, now);
        }
        if (now >= nextSweep) {
            // Pushes unanswered for 10 s count as failed.
            nextSweep = now + std::chrono::milliseconds(500);
            for (uint32_t i = 0; i < slots.size(); ++i)
                if (slots[i].fd >= 0 && now - slots[i].started > std::chrono::seconds(10))
                    finish(i, false, now);
        }
        if (measuring && o.readEverySeconds > 0 && now >= nextRead) {
            nextRead = now + std::chrono::seconds(o.readEverySeconds);
            const double h = timedGet(port, "/api/hosts", token, hostsBytes);
            const double m = timedGet(port, "/metrics", token, metricsBytes);
            if (h >= 0) hostsMs.push_back(h);
            if (m >= 0) metricsMs.push_back(m);
        }
    }
    procUsage(relayStat, usageEnd);
    const long rss = statusKiB(relayStatus, "VmHWM:");
    for (Push &p : slots)
        if (p.fd >= 0) close(p.fd);
    for (int fd : kept)
        if (fd >= 0) close(fd);
    close(ep);
    const bool alive = kill(relay, 0) == 0;
    kill(relay, SIGTERM);
    waitpid(relay, nullptr, 0);

    const double cpu = usageEnd.cpu - usageStart.cpu;
    const double faults = static_cast<double>(usageEnd.minorFaults - usageStart.minorFaults);
    std::printf("agents %d, period %d ms, %d s measured\n", o.agents, o.periodMs, o.seconds);
    std::printf("pushes sent %lld, answered %lld, failed or unanswered %lld (%lld in flight at "
                "the end)\n",
                sent, answered, failed, static_cast<long long>(inFlight));
    std::printf("relay CPU %.2f s over the window: %.1f us per answered push (%.2f cores)\n", cpu,
                measuredAnswered ? cpu * 1e6 / static_cast<double>(measuredAnswered) : 0.0,
                cpu / o.seconds);
    const double pushCpu = std::max(0.0, cpu - idleCores * o.seconds);
    std::printf("relay CPU with nobody pushing %.3f cores; net of it %.1f us per answered push\n",
                idleCores,
                measuredAnswered ? pushCpu * 1e6 / static_cast<double>(measuredAnswered) : 0.0);
    if (o.keepAlive)
        std::printf("pushes on a kept connection %lld (%.1f %%)\n", reused,
                    sent ? 100.0 * static_cast<double>(reused) / static_cast<double>(sent) : 0.0);
    std::printf("relay minor page faults %.1f per answered push\n",
                measuredAnswered ? faults / static_cast<double>(measuredAnswered) : 0.0);
    std::printf("push round trip p50 %.2f ms, p99 %.2f ms\n", percentile(pushMs, 0.5),
                percentile(pushMs, 0.99));
    std::printf("relay peak RSS %.1f MiB\n", static_cast<double>(rss) / 1024.0);
    std::printf("/api/hosts %zu bytes: p99 %.1f ms of %zu reads; /metrics %zu bytes: p99 %.1f ms "
                "of %zu reads\n",
                hostsBytes, percentile(hostsMs, 0.99), hostsMs.size(), metricsBytes,
                percentile(metricsMs, 0.99), metricsMs.size());
    return alive && failed == 0 ? 0 : 1;
}
