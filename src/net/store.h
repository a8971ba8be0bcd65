// The one holder of the latest snapshot for the network side: the main loop,
// the remote poller and push ingestion publish into it; the API server, the
// push client and the terminal loop read copies of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "metrics/model_fwd.h"

class SnapshotStore {
public:
    SnapshotStore();
    ~SnapshotStore();
    SnapshotStore(const SnapshotStore &) = delete;
    SnapshotStore &operator=(const SnapshotStore &) = delete;

    // A full copy of the latest snapshot.
    MetricsSnapshot get() const;
    // The same into `into`, whose buffers are reused.
    void get(MetricsSnapshot &into) const;
    // The same, with the number of the publish that stored it.
    MetricsSnapshot get(uint64_t &generation) const;
    // Replaces the latest snapshot by a copy of `snap`.
    void publish(const MetricsSnapshot &snap);
    // The same without a copy: `snap` becomes the latest snapshot, and gets
    // the one it replaced (its buffers for the next one).
    void publishSwap(MetricsSnapshot &snap);
    // The same built in place: build(latest) sets every member of the
    // latest snapshot, over the buffers of the one it replaces, while
    // readers wait; no snapshot changes hands.
    template <class Build> void publishInPlace(Build &&build) {
        std::lock_guard<std::mutex> lock(mutex_);
        build(*latest_);
        generation_.fetch_add(1, std::memory_order_release);
    }
    // Counts the publishes: a reader that keeps something made from a
    // snapshot (the server's documents) knows by it when to make it again.
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

private:
    // Held only while copying, so readers never see a half-written snapshot.
    mutable std::mutex mutex_;
    // Held by pointer so that this header needs only the model's
    // declarations; never null.
    std::unique_ptr<MetricsSnapshot> latest_;
    std::atomic<uint64_t> generation_{0};
};
