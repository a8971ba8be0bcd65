#include "net/store.h"

#include <utility>

#include "metrics/model.h"

SnapshotStore::SnapshotStore() : latest_(std::make_unique<MetricsSnapshot>()) {}

SnapshotStore::~SnapshotStore() = default;

void SnapshotStore::publishSwap(MetricsSnapshot &snap) {
    if (&snap == latest_.get()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    swap(*latest_, snap); // member by member (metrics/model.h)
    generation_.fetch_add(1, std::memory_order_release);
}

MetricsSnapshot SnapshotStore::get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return *latest_;
}

void SnapshotStore::get(MetricsSnapshot &into) const {
    std::lock_guard<std::mutex> lock(mutex_);
    into = *latest_;
}

MetricsSnapshot SnapshotStore::get(uint64_t &generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = generation_.load(std::memory_order_relaxed);
    return *latest_;
}

void SnapshotStore::publish(const MetricsSnapshot &snap) {
    if (&snap == latest_.get()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    *latest_ = snap;
    generation_.fetch_add(1, std::memory_order_release);
}
