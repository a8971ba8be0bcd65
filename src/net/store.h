// The one holder of the latest snapshot for the network side: the main loop,
// the remote poller and push ingestion publish into it; the API server, the
// push client and the terminal loop read copies of it.
#pragma once

#include <mutex>

#include "metrics/model.h"

class SnapshotStore {
public:
    // A full copy of the latest snapshot.
    MetricsSnapshot get() const;
    // Replaces the latest snapshot by a copy of `snap`.
    void publish(const MetricsSnapshot &snap);

private:
    // Held only while copying, so readers never see a half-written snapshot.
    mutable std::mutex mutex_;
    MetricsSnapshot latest_;
};

extern SnapshotStore g_store;
