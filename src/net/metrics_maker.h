// The /metrics replies, made on a thread of their own: a relay's exposition
// can take a large part of a second to write, and the serving thread goes on
// answering everyone else meanwhile. A text is made again when either store
// has changed or the ages it shows are a second old, and is shared by every
// reader until then.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/connection_stats.h"
#include "net/gzip.h"
#include "net/host_store.h"
#include "net/store.h"
#include "net/wake_event.h"

class MetricsMaker {
public:
    using Clock = std::chrono::steady_clock;
    using Text = std::shared_ptr<const std::string>;

    // `clock`, `done` and `connections` belong to the caller and outlive the
    // maker; `done` is notified whenever a text is finished. The counts in
    // `connections` (when given) follow the hosts' families.
    MetricsMaker(SnapshotStore *store, HostStore *hosts,
                 const std::function<Clock::time_point()> &clock, WakeEvent &done,
                 const ConnectionStats *connections = nullptr);
    ~MetricsMaker();
    MetricsMaker(const MetricsMaker &) = delete;
    MetricsMaker &operator=(const MetricsMaker &) = delete;

    void start();
    void stop();

    // The current reply (plain or gzip), or null when it must be made first.
    Text current(bool gzip);
    // Asks for a reply made from the stores as they are now (or later); the
    // ticket tells when it is there.
    uint64_t ask(bool gzip);
    // The reply once the text made for `ticket` (or a later one) is done,
    // else null. When that text came without the gzip form asked for, it is
    // asked for again and `ticket` moves on.
    Text ready(uint64_t &ticket, bool gzip);

private:
    struct Made {
        Text plain, gz;
        uint64_t ownGen = 0, hostsGen = 0;
        Clock::time_point at{};
        uint64_t ticket = 0; // the last ticket it answers
        bool gzFailed = false;
    };
    bool fresh(const Made &m, Clock::time_point now) const;
    void run(std::stop_token stop);

    SnapshotStore *store_;
    HostStore *hosts_;
    const std::function<Clock::time_point()> &clock_;
    WakeEvent &done_;
    const ConnectionStats *connections_;
    std::mutex mutex_;
    std::condition_variable_any asked_;
    Made made_;            // guarded by mutex_
    uint64_t tickets_ = 0; // handed out; guarded by mutex_
    bool gzWanted_ = false;
    // The fastest level and the largest window: a scrape's text is long and
    // mostly repeated names. Used by thread_ alone.
    GzipCompressor gz_{1, 15, 8};
    std::jthread thread_;
};
