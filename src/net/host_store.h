// The hosts that push to this server: the latest snapshot of each, with the
// moment it arrived. Bounded by the memory the kept snapshots hold (the
// oldest arrival is forgotten first), not by a count of hosts; a host that
// has not pushed for a while is stale, and later forgotten.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/model_fwd.h"

struct HostStoreLimits {
    size_t maxHosts = SIZE_MAX;   // no count of its own: memory is the bound
    size_t maxBytes = 256u << 20; // memory held by the kept snapshots (snapshotMemory)
    // Stale after this long without a push; 0: ten of the host's own push
    // periods (the gap between its last two pushes), at least minStale.
    std::chrono::milliseconds staleAfter{0};
    std::chrono::milliseconds minStale{3000};
    // Forgotten after this long without a push; 0: thirty stale times, at
    // least ten minutes.
    std::chrono::milliseconds dropAfter{0};
};

// Longest host name kept; a longer (or an empty) one is refused.
inline constexpr size_t kMaxHostName = 255;

// The heap memory a snapshot holds (every list and every text that does not
// fit in its record, with the allocator's overhead), plus the record itself:
// what keeping it costs, whatever the size of the document it came from.
size_t snapshotMemory(const MetricsSnapshot &snap);

// What the host list shows of one host.
struct HostStatus {
    std::string host;
    int64_t time = 0; // arrival, ns since the Unix epoch (the snapshot's time)
    double age = 0;   // seconds since the arrival
    bool stale = false;
    // Processes pushing under this name at once (0 or 1: no conflict).
    int conflict = 0;
    uint64_t pushes = 0; // kept under this name since the store first kept it
};

// One kept host: its snapshot and how fresh it is. The snapshot is shared
// with the store and never changed (a new push replaces it), so handing out
// every host for a scrape costs no copies of the documents.
struct HostCopy {
    std::shared_ptr<const MetricsSnapshot> snap;
    HostStatus status;
};

class HostStore {
public:
    using Clock = std::chrono::steady_clock;

    explicit HostStore(HostStoreLimits limits = {});

    // Keeps `snap` as the latest of the host it names, counted by the memory
    // it holds; `instance` is the pushing process's id (empty when it sends
    // none). False (nothing kept) when the name is empty or longer than
    // kMaxHostName.
    //
    // Two processes pushing under one name are a conflict: a push from an
    // instance that pushed before but not last means both are alive (a
    // restart only ever brings new ids). The name stays, its latest push
    // wins, the conflict is logged once and shows until the other ids have
    // been quiet for the stale time.
    bool put(MetricsSnapshot snap, Clock::time_point now, std::string_view instance = {});
    // The host's latest snapshot and status; false for a host not kept.
    bool get(const std::string &host, HostCopy &out, Clock::time_point now);
    // Every kept host, by name.
    std::vector<HostStatus> list(Clock::time_point now);
    // Every kept host with its snapshot, by name.
    std::vector<HostCopy> all(Clock::time_point now);
    size_t size() const;
    // Memory held by the kept snapshots, as counted against maxBytes.
    size_t bytes() const;
    // Counts the changes of what is kept (a put, a host forgotten): what is
    // made from the store (the exposition) is made again when it moves.
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    // Forgets every host (tests, and a server that is started anew).
    void clear();

private:
    struct Entry {
        std::shared_ptr<const MetricsSnapshot> snap;
        size_t bytes = 0;
        Clock::time_point arrived;
        Clock::duration period{0}; // gap between the last two pushes; 0 until two
        uint64_t order = 0;        // arrival order, for forgetting the oldest
        uint64_t pushes = 0;
        // Instances recently seen under this name, the last pusher last.
        struct Seen {
            std::string id;
            Clock::time_point at;
        };
        std::vector<Seen> instances;
        Clock::time_point conflictAt; // last push that showed a conflict
        bool inConflict = false;      // logged since the conflict began
    };
    // Instance ids kept per host: enough to count a conflict, bounded.
    static constexpr size_t kMaxInstances = 4;
    void noteInstance(const std::string &host, Entry &e, std::string_view instance,
                      Clock::time_point now);
    int conflictOf(const Entry &e, Clock::time_point now) const;
    Clock::duration staleAfter(const Entry &e) const;
    Clock::duration dropAfter(const Entry &e) const;
    HostStatus statusOf(const std::string &host, const Entry &e, Clock::time_point now) const;
    // Forgets hosts past their drop time (every call when `always`, else at
    // most once a second: a push must not cost a walk over the whole
    // fleet), then the oldest arrivals while a bound is exceeded. Called
    // with the mutex held.
    void prune(Clock::time_point now, bool always = true);

    using Hosts = std::map<std::string, Entry>;
    void forget(Hosts::iterator it);

    HostStoreLimits limits_;
    mutable std::mutex mutex_;
    Hosts hosts_;
    // The kept hosts by arrival (Entry::order), oldest first: the bound
    // forgets the oldest without a walk over the whole fleet.
    std::map<uint64_t, Hosts::iterator> byArrival_;
    size_t bytes_ = 0;
    uint64_t arrivals_ = 0;
    std::atomic<uint64_t> generation_{0};
    Clock::time_point swept_{}; // the last walk for drop times
};
