#include "net/store.h"

#include "net/command.h"
#include "net/host_store.h"
#include "net/poller.h"
#include "net/pusher.h"
#include "net/server.h"

MetricsSnapshot SnapshotStore::get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

MetricsSnapshot SnapshotStore::get(uint64_t &generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = generation_.load(std::memory_order_relaxed);
    return latest_;
}

void SnapshotStore::publish(const MetricsSnapshot &snap) {
    if (&snap == &latest_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = snap;
    generation_.fetch_add(1, std::memory_order_release);
}

// The process-wide network objects live in this one file so that their order
// of construction is fixed: the store and the queue first, the role objects
// after them. Destruction runs in reverse, so every role thread is stopped and
// joined before the store and the queue it uses go away.
SnapshotStore g_store;
HostStore g_hostStore;
CommandQueue g_cmdQueue;
HttpServer g_httpServer(&g_store, &g_hostStore);
RemotePoller g_remotePoller(&g_store);
DataPusher g_pusher(&g_store, &g_cmdQueue);
