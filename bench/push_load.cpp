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

#include "crypto/seal.h"
#include "crypto/sha256.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/json_document.h"
#include "relay_load.h"

namespace {

using namespace relayload;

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
    raiseFileLimit();
    const std::string token = "push-load-token";
    const crypto::Key key = crypto::sha256(token);
    const int port = freePort();

    const pid_t relay = startRelay(o.tarn, port, token, o.relayCpu, "push-load");
    const int relayStat = open(("/proc/" + std::to_string(relay) + "/stat").c_str(), O_RDONLY);
    const int relayStatus = open(("/proc/" + std::to_string(relay) + "/status").c_str(), O_RDONLY);
    awaitRelay(port, token);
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
    std::vector<std::string> gz;
    if (!agentDocuments(o.agents, gz)) {
        std::fprintf(stderr, "push_load: gzip failed\n");
        return 1;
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
            p.fd = takeKept(kept[static_cast<size_t>(agent)]);
            if (p.fd >= 0) ++reused;
            if (p.fd < 0) p.fd = connectAgent(agent, 1, port);
            if (p.fd < 0) {
                ++failed;
                continue;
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
            const double h = timedGet(port, "/api/hosts", token, false, hostsBytes);
            const double m = timedGet(port, "/metrics", token, false, metricsBytes);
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
