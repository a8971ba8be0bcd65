// The replies of the read routes over every kept host (/metrics, /api/hosts,
// /api/fleet), each made on a thread of its own: at fleet size each can take
// a large part of a second to write, and the serving thread goes on
// answering everyone else (pushes above all) meanwhile; the host list is
// not held up by an exposition being made. A text is made again when a
// store it shows has changed since, or the ages it shows are a second old,
// and is shared by every reader until then; readers that ask while one is
// being made share the next one.
#pragma once

#include <array>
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

struct RequestHead;

class MetricsMaker {
public:
    using Clock = std::chrono::steady_clock;
    using Text = std::shared_ptr<const std::string>;

    // What is made: the exposition, the host list, the fleet rows.
    enum class Kind { Metrics, Hosts, Fleet };
    static constexpr size_t kKinds = 3;
    // The kind a request path asks for; false for any other path.
    static bool kindOf(const std::string &path, Kind &kind);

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
    Text current(Kind kind, bool gzip);
    // Asks for the reply to `head` (a path kindOf takes) made from the
    // stores as they are now (or later); the ticket tells when it is there.
    uint64_t ask(const RequestHead &head);
    // The reply to `head` once the text made for `ticket` (or a later one)
    // is done, else null. When that text came without the gzip form asked
    // for, it is asked for again and `ticket` moves on.
    Text ready(uint64_t &ticket, const RequestHead &head);

private:
    struct Made {
        Text plain, gz;
        uint64_t ownGen = 0, hostsGen = 0;
        Clock::time_point at{};
        uint64_t ticket = 0; // the last ticket it answers
        bool gzFailed = false;
    };
    struct Wanted {
        uint64_t ticket = 0; // the last ticket asked for
        bool gzip = false;
    };
    bool fresh(Kind kind, const Made &m, Clock::time_point now) const;
    uint64_t askLocked(Kind kind, bool gzip);
    // Makes one kind's texts (outside the lock).
    void make(Kind kind, Made &next, bool gzip, Clock::time_point now, GzipCompressor &gz);
    void run(std::stop_token stop, Kind kind);

    SnapshotStore *store_;
    HostStore *hosts_;
    const std::function<Clock::time_point()> &clock_;
    WakeEvent &done_;
    const ConnectionStats *connections_;
    std::mutex mutex_;
    std::array<std::condition_variable_any, kKinds> asked_;
    std::array<Made, kKinds> made_;     // guarded by mutex_
    std::array<Wanted, kKinds> wanted_; // guarded by mutex_
    uint64_t tickets_ = 0;              // handed out; guarded by mutex_
    std::array<std::jthread, kKinds> threads_;
};
