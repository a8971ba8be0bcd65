#include "net/metrics_maker.h"

#include "metrics/model.h"
#include "net/gzip.h"
#include "net/host_routes.h"
#include "net/prom_exposition.h"
#include "net/server.h"

MetricsMaker::MetricsMaker(SnapshotStore *store, HostStore *hosts,
                           const std::function<Clock::time_point()> &clock, WakeEvent &done,
                           const ConnectionStats *connections)
    : store_(store), hosts_(hosts), clock_(clock), done_(done), connections_(connections) {}

MetricsMaker::~MetricsMaker() {
    stop();
}

void MetricsMaker::start() {
    if (thread_.joinable()) return;
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void MetricsMaker::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    thread_ = std::jthread();
}

bool MetricsMaker::fresh(const Made &m, Clock::time_point now) const {
    return m.plain && m.ownGen == store_->generation() && m.hostsGen == hosts_->generation() &&
           now - m.at < std::chrono::seconds(1);
}

MetricsMaker::Text MetricsMaker::current(bool gzip) {
    const auto now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fresh(made_, now)) return nullptr;
    return gzip ? made_.gz : made_.plain;
}

uint64_t MetricsMaker::ask(bool gzip) {
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ticket = ++tickets_;
        gzWanted_ = gzWanted_ || gzip;
    }
    asked_.notify_one();
    return ticket;
}

MetricsMaker::Text MetricsMaker::ready(uint64_t &ticket, bool gzip) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (made_.ticket < ticket || !made_.plain) return nullptr;
        if (!gzip) return made_.plain;
        if (made_.gz) return made_.gz;
        // A gzip form that could not be made: the reader is told so.
        if (made_.gzFailed)
            return std::make_shared<const std::string>(
                buildReply(500, "{\"error\":\"gzip failed\"}", false));
        // A newer text, made for readers that did not want the gzip form,
        // took the place of the one asked for: ask for it again.
        ticket = ++tickets_;
        gzWanted_ = true;
    }
    asked_.notify_one();
    return nullptr;
}

void MetricsMaker::run(std::stop_token stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (asked_.wait(lock, stop, [this] { return tickets_ > made_.ticket; })) {
        const uint64_t ticket = tickets_;
        const bool gzip = gzWanted_;
        gzWanted_ = false;
        const auto now = clock_();
        Made next;
        if (fresh(made_, now)) {
            next = made_;
        } else {
            // The old texts stay until the new ones replace them: readers
            // that asked before this text was begun are still to get them,
            // however often the hosts change.
            next.ownGen = store_->generation();
            next.hostsGen = hosts_->generation();
            next.at = now;
        }
        lock.unlock();
        size_t bodyAt = 0;
        if (!next.plain) {
            std::string text = metricsText(store_->get(), hosts_->all(now));
            if (connections_) appendConnectionMetrics(*connections_, text);
            std::string reply = buildReply(200, text, false, kPromContentType);
            bodyAt = reply.size() - text.size();
            next.plain = std::make_shared<const std::string>(std::move(reply));
        } else {
            bodyAt = next.plain->find("\r\n\r\n") + 4;
        }
        if (gzip && !next.gz) {
            std::string gz;
            const std::string_view body = std::string_view(*next.plain).substr(bodyAt);
            next.gzFailed = !gz_.compress(body, gz);
            if (!next.gzFailed)
                next.gz = std::make_shared<const std::string>(
                    buildReply(200, gz, true, kPromContentType));
        }
        next.ticket = ticket;
        lock.lock();
        made_ = std::move(next);
        done_.notify();
    }
}
