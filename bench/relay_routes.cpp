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
#include "relay_load.h"

namespace {

using namespace relayload;

struct Options {
    std::string tarn = "build/tarn";
    int hosts = 10000;
    int seconds = 20;
    int cpu = -1; // the relay's CPU; -1: not pinned
    int pauseMs = 100;
    int metricsPauseMs = 1000;
};

// The relay keeps the connection after this reply.
bool keptOpen(const std::string &text) {
    // Only the header is searched, so the same words in a body do not count. Without a blank line
    // find returns npos and the whole text is searched.
    const std::string head = text.substr(0, text.find("\r\n\r\n"));
    // The leading line break ties the match to the start of a header line. With no such line the
    // connection stays open, which is the HTTP/1.1 default.
    return head.find("\r\nConnection: close") == std::string::npos;
}

// One push in flight, held in a slot of main's table. fd is -1 while the slot is free, sent counts
// the bytes of out already handed to the socket, and in collects the reply until wholeReply
// accepts it.
struct Push {
    int fd = -1;
    int agent = 0;
    std::string out, in;
    size_t sent = 0;
    Clock::time_point started;
};

// One measured route. Its own reader thread alone writes it and main reads it after the join, so
// it needs no lock. ms holds successful reads only, and bytes is the size of the last of them.
struct Route {
    const char *name;
    const char *path;
    bool gzip;
    std::vector<double> ms;
    size_t bytes = 0;
    int failed = 0;
};

// Takes the arguments in pairs. atoi gives 0 for text that is no number and the clamp lifts it to
// the lower bound, so "--hosts abc" means 1 host. That bound also keeps the division for slotUs
// defined.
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
    // The loop stops short of a last option without a value, and this parity check refuses it:
    // "--hosts 500 --cpu" makes argc 4, and 3 % 2 is 1.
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
    // A write to a connection the relay has closed must fail with EPIPE, not end the bench.
    signal(SIGPIPE, SIG_IGN);
    // Agents keep connections open between pushes, so 10000 hosts can need 10000 descriptors in
    // this process.
    raiseFileLimit();
    const std::string token = "relay-routes-token";
    const crypto::Key key = crypto::sha256(token);
    const int port = freePort();

    const pid_t relay = startRelay(o.tarn, port, token, o.cpu, "relay-routes");
    const int relayStat = open(("/proc/" + std::to_string(relay) + "/stat").c_str(), O_RDONLY);
    const int relayStatus = open(("/proc/" + std::to_string(relay) + "/status").c_str(), O_RDONLY);
    awaitRelay(port, token);

    // Each agent's document, compressed once; each push seals it anew and
    // asks for the plain reply, as tarn's pusher does.
    std::vector<std::string> gz;
    if (!agentDocuments(o.hosts, gz)) {
        std::fprintf(stderr, "relay_routes: gzip failed\n");
        return 1;
    }
    // Stops after the Content-Length name because sealing decides the size; each push appends the
    // number, the blank line and its frame.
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
            // over is looked at once per round, so after the window a reader may still sleep out
            // its pause before it can be joined.
            while (!over.load()) {
                size_t bytes = 0;
                const double ms = timedGet(port, rp->path, token, rp->gzip, bytes);
                // A read that ends after the window is dropped, whether it succeeded or not.
                if (over.load()) break;
                if (ms < 0) {
                    ++rp->failed;
                } else {
                    rp->ms.push_back(ms);
                    rp->bytes = bytes;
                }
                // Chosen by path, so the gzip scrape gets the longer pause too.
                const bool scrape = std::strcmp(rp->path, "/metrics") == 0;
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(scrape ? o.metricsPauseMs : o.pauseMs));
            }
        });

    // Each agent's idle connection, or -1. finish puts a descriptor here and the agent's next push
    // takes it out.
    std::vector<int> kept(static_cast<size_t>(o.hosts), -1);
    std::vector<Push> slots;
    // Slots are reused but never removed, so an index stays valid as the epoll event's data while
    // the vector grows.
    std::vector<uint32_t> freeSlots;
    const int ep = epoll_create1(0);
    // These counters run from the start, warm-up included, while pushMs covers only replies that
    // arrive within the window.
    long long sent = 0, answered = 0, failed = 0, reused = 0;
    std::vector<double> pushMs;
    double cpuStart = 0;
    const double slotUs = 1e6 / o.hosts;
    long long slot = 0;
    // Ends a push: the connection is kept or closed, the slot is freed and the outcome counted. A
    // failed push adds no latency to pushMs.
    auto finish = [&](uint32_t idx, bool ok, bool keep, Clock::time_point now) {
        Push &p = slots[idx];
        // A kept descriptor stays open, so it must leave the epoll set here; otherwise adding it
        // again for the agent's next push would fail with EEXIST.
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
        // The CPU reading comes before the readers are released, so their whole load falls inside
        // the window.
        if (!reading.load() && now >= warm) {
            cpuStart = cpuSeconds(relayStat);
            reading.store(true);
        }
        if (now >= end) break;
        // Due times are counted from the start, not from the last push, so delays do not add up
        // and a late pass sends everything overdue. With 10000 hosts a slot is 100 us: slot 25000
        // is due at 2.5 s and belongs to agent 5000.
        while (start + std::chrono::microseconds(static_cast<long long>(slot * slotUs)) <= now) {
            const int agent = static_cast<int>(slot % o.hosts);
            ++slot;
            Push p;
            p.agent = agent;
            p.fd = takeKept(kept[static_cast<size_t>(agent)]);
            if (p.fd >= 0) ++reused;
            if (p.fd < 0) p.fd = connectAgent(agent, 2, port);
            // Without a connection the push counts as failed but not as sent, and the agent waits
            // for its next turn a second later.
            if (p.fd < 0) {
                ++failed;
                continue;
            }
            std::string frame;
            const std::string &doc = gz[static_cast<size_t>(agent)];
            crypto::seal(key, doc.data(), doc.size(), frame);
            p.out = head + std::to_string(frame.size()) + "\r\n\r\n" + frame;
            // The time from the top of the pass, so the latency includes connecting, sealing and
            // waiting behind other pushes due in the same pass.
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
            // Nothing is sent here. The socket reports EPOLLOUT once it can be written, and the
            // event loop below then sends the request.
            ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
            ev.data.u32 = idx;
            epoll_ctl(ep, EPOLL_CTL_ADD, slots[idx].fd, &ev);
            ++sent;
        }
        // The 1 ms timeout keeps the schedule going when no socket is ready; at 10000 hosts about
        // 10 pushes fall due in that time.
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
                    // Once the request is out, EPOLLOUT must go: epoll is level-triggered, and an
                    // idle writable socket would wake every wait at once.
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
            // Hang-ups and errors also go through recv, so a reply that arrived before the close
            // is still read.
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
                // Tested before done, so a whole reply followed by a close still counts, but its
                // connection is not kept. A status other than 200 counts as failed even if the
                // connection can be reused.
                if (wholeReply(p.in)) {
                    finish(idx, p.in.rfind("HTTP/1.1 200", 0) == 0, keptOpen(p.in) && !done, now);
                    continue;
                }
            }
            if (done) finish(idx, false, false, now);
        }
        // Twice a second, pushes older than 10 s are given up as failed, so a silent connection
        // holds its slot for little more than 10 s.
        if (now >= nextSweep) {
            nextSweep = now + std::chrono::milliseconds(500);
            for (uint32_t i = 0; i < slots.size(); ++i)
                if (slots[i].fd >= 0 && now - slots[i].started > std::chrono::seconds(10))
                    finish(i, false, false, now);
        }
    }
    // Taken before the joins, which can last as long as a reader's pause and would add CPU time
    // from outside the window.
    const double cpu = cpuSeconds(relayStat) - cpuStart;
    over.store(true);
    for (std::thread &t : readers) t.join();
    // Must be read while the relay runs, as an exited process has no memory figures in /proc.
    const long rss = statusKiB(relayStatus, "VmHWM:");
    // Pushes still unanswered here are closed without being counted as answered or failed.
    for (Push &p : slots)
        if (p.fd >= 0) close(p.fd);
    for (int fd : kept)
        if (fd >= 0) close(fd);
    close(ep);
    // kill with signal 0 also succeeds for a child that has exited but was not waited for; waitpid
    // returning 0 shows that it still runs.
    const bool alive = kill(relay, 0) == 0 && waitpid(relay, nullptr, WNOHANG) == 0;
    kill(relay, SIGTERM);
    waitpid(relay, nullptr, 0);

    std::printf("hosts %d pushing every second, relay on CPU %d, %d s measured\n", o.hosts, o.cpu,
                o.seconds);
    std::printf("pushes sent %lld, answered %lld, failed %lld, on a kept connection %lld; "
                "push p99 %.1f ms\n",
                sent, answered, failed, reused, percentile(pushMs, 0.99));
    // CPU seconds divided by window seconds: 5 s of CPU in a 20 s window prints as 0.25 cores.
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
