#include "net/store.h"

#include "net/roles.h"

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

// The process-wide network objects, built before main (so that process exit
// destroys them after the settings save and the end of curses mode).
namespace {
NetRoles g_netRoles;
} // namespace

NetRoles &netRoles() {
    return g_netRoles;
}

void resetNetRoles() {
    g_netRoles.httpServer.stop();
    g_netRoles.remotePoller.stop();
    g_netRoles.pusher.stop();
    g_netRoles.cmdQueue.clear();
    g_netRoles.store.publish(MetricsSnapshot{});
}
