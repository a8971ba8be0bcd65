#include "net/metrics_maker.h"

#include "base/process.h"
#include "metrics/model.h"
#include "net/fleet.h"
#include "net/gzip.h"
#include "net/host_routes.h"
#include "net/prom_exposition.h"
#include "net/request_head.h"
#include "net/server.h"

namespace {

size_t index(MetricsMaker::Kind kind) {
    return static_cast<size_t>(kind);
}

} // namespace

bool MetricsMaker::kindOf(const std::string &path, Kind &kind) {
    if (path == "/metrics")
        kind = Kind::Metrics;
    else if (path == "/api/hosts")
        kind = Kind::Hosts;
    else if (path == "/api/fleet")
        kind = Kind::Fleet;
    else
        return false;
    return true;
}

MetricsMaker::MetricsMaker(SnapshotStore *store, HostStore *hosts,
                           const std::function<Clock::time_point()> &clock, WakeEvent &done,
                           const ConnectionStats *connections)
    : store_(store), hosts_(hosts), clock_(clock), done_(done), connections_(connections) {}

MetricsMaker::~MetricsMaker() {
    stop();
}

void MetricsMaker::start() {
    for (size_t k = 0; k < kKinds; ++k) {
        if (threads_[k].joinable()) continue;
        const Kind kind = static_cast<Kind>(k);
        threads_[k] = std::jthread([this, kind](std::stop_token stop) { run(stop, kind); });
    }
}

void MetricsMaker::stop() {
    for (std::jthread &t : threads_) {
        if (!t.joinable()) continue;
        t.request_stop();
        t.join();
        t = std::jthread();
    }
}

bool MetricsMaker::fresh(Kind kind, const Made &m, Clock::time_point now) const {
    // Only the exposition shows the own snapshot.
    const bool ownSame = kind != Kind::Metrics || m.ownGen == store_->generation();
    return m.plain && ownSame && m.hostsGen == hosts_->generation() &&
           now - m.at < std::chrono::seconds(1);
}

MetricsMaker::Text MetricsMaker::current(Kind kind, bool gzip) {
    const auto now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    const Made &m = made_[index(kind)];
    if (!fresh(kind, m, now)) return nullptr;
    return gzip ? m.gz : m.plain;
}

uint64_t MetricsMaker::askLocked(Kind kind, bool gzip) {
    Wanted &w = wanted_[index(kind)];
    w.ticket = ++tickets_;
    w.gzip = w.gzip || gzip;
    return w.ticket;
}

uint64_t MetricsMaker::ask(const RequestHead &head) {
    Kind kind = Kind::Metrics;
    kindOf(head.path, kind);
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ticket = askLocked(kind, acceptsGzip(head.acceptEncoding));
    }
    asked_[index(kind)].notify_one();
    return ticket;
}

MetricsMaker::Text MetricsMaker::ready(uint64_t &ticket, const RequestHead &head) {
    Kind kind = Kind::Metrics;
    kindOf(head.path, kind);
    const bool gzip = acceptsGzip(head.acceptEncoding);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Made &m = made_[index(kind)];
        if (m.ticket < ticket || !m.plain) return nullptr;
        if (!gzip) return m.plain;
        if (m.gz) return m.gz;
        // A gzip form that could not be made: the reader is told so.
        if (m.gzFailed)
            return std::make_shared<const std::string>(
                buildReply(500, "{\"error\":\"gzip failed\"}", false));
        // A newer text, made for readers that did not want the gzip form,
        // took the place of the one asked for: ask for it again.
        ticket = askLocked(kind, true);
    }
    asked_[index(kind)].notify_one();
    return nullptr;
}

void MetricsMaker::make(Kind kind, Made &next, bool gzip, Clock::time_point now,
                        GzipCompressor &gz) {
    size_t bodyAt = 0;
    const char *type = kind == Kind::Metrics ? kPromContentType : "application/json";
    if (!next.plain) {
        std::string text;
        switch (kind) {
        case Kind::Metrics:
            text = metricsText(store_->get(), hosts_->all(now));
            if (connections_) appendConnectionMetrics(*connections_, text);
            break;
        case Kind::Hosts:
            text = hostListJson(hosts_->list(now));
            break;
        case Kind::Fleet:
            text = fleetJson(hosts_->all(now));
            break;
        }
        const size_t length = text.size();
        wrapInReply(text, 200, false, type);
        bodyAt = text.size() - length;
        next.plain = std::make_shared<const std::string>(std::move(text));
    } else {
        bodyAt = next.plain->find("\r\n\r\n") + 4;
    }
    if (gzip && !next.gz) {
        std::string packed;
        const std::string_view body = std::string_view(*next.plain).substr(bodyAt);
        next.gzFailed = !gz.compress(body, packed);
        if (!next.gzFailed)
            next.gz = std::make_shared<const std::string>(buildReply(200, packed, true, type));
    }
}

void MetricsMaker::run(std::stop_token stop, Kind kind) {
    // The fastest level and the largest window: a scrape's text is long and
    // mostly repeated names.
    GzipCompressor gz{1, 15, 8};
    const size_t k = index(kind);
    // At fleet size the exposition takes a second or more of CPU to make;
    // on a relay held to one core, pushes and the host lists go first.
    if (kind == Kind::Metrics) yieldThisThreadToOthers();
    std::unique_lock<std::mutex> lock(mutex_);
    while (asked_[k].wait(lock, stop, [&] { return wanted_[k].ticket > made_[k].ticket; })) {
        const uint64_t ticket = wanted_[k].ticket;
        const bool gzip = wanted_[k].gzip;
        wanted_[k].gzip = false;
        const auto now = clock_();
        Made next;
        if (fresh(kind, made_[k], now)) {
            next = made_[k];
        } else {
            // The old texts stay until the new ones replace them: readers
            // that asked before this text was begun are still to get them,
            // however often the hosts change.
            next.ownGen = store_->generation();
            next.hostsGen = hosts_->generation();
            next.at = now;
        }
        lock.unlock();
        make(kind, next, gzip, now, gz);
        next.ticket = ticket;
        lock.lock();
        made_[k] = std::move(next);
        done_.notify();
    }
}
