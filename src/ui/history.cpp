/*
 * Keeps the newest samples of each figure in fixed rings and fills them from snapshots.
 * Histories::record drives it: it starts over when the host changes, pushes the CPU and memory
 * percentages, then has recordNamed prune and fill the maps of interfaces and disks. Readers go
 * the other way, counting back from the newest sample through at and peak.
 */
#include "ui/history.h"

#include <algorithm>
#include <cmath>

void History::push(double v) {
    if (!std::isfinite(v) || v < 0) v = 0;
    v_[head_] = static_cast<float>(v);
    head_ = (head_ + 1) % kCapacity;
    count_ = std::min(count_ + 1, kCapacity);
}

double History::at(size_t back) const {
    if (back >= count_) return 0;
    // head_ is one past the newest sample; adding kCapacity first keeps the index from going below
    // zero, so head_ 0 with back 0 gives slot 1023.
    return v_[(head_ + kCapacity - 1 - back) % kCapacity];
}

double History::peak(size_t n) const {
    // The newest n samples are the ring's slots before head_, wrapping
    // round to its end.
    n = std::min(n, count_);
    float p = 0;
    // In a full ring with head_ 2 and n 5, the loops read slots 0 to 1, then 1021 to 1023. Until
    // the ring fills, n never exceeds head_ and the second loop does nothing.
    const size_t first = std::min(n, head_);
    for (size_t i = head_ - first; i < head_; ++i) p = std::max(p, v_[i]);
    for (size_t i = kCapacity - (n - first); i < kCapacity; ++i) p = std::max(p, v_[i]);
    return p;
}

namespace {

template <typename Item, typename Fill>
void recordNamed(std::map<std::string, RatePair> &map, const std::vector<Item> &items, Fill fill) {
    // Vanished names go first, so their places are free for new ones under kMaxNamed.
    for (auto it = map.begin(); it != map.end();) {
        const bool present = std::any_of(items.begin(), items.end(),
                                         [&](const Item &i) { return i.name == it->first; });
        it = present ? std::next(it) : map.erase(it);
    }
    for (const Item &i : items) {
        auto found = map.find(i.name);
        if (found == map.end()) {
            // Skips only names not yet held; those in a full map still get their samples.
            if (map.size() >= Histories::kMaxNamed) continue;
            found = map.emplace(i.name, RatePair{}).first;
        }
        fill(found->second, i);
    }
}

} // namespace

void Histories::record(const SysMetrics &m, const std::string &fromHost) {
    if (fromHost != host) {
        *this = Histories{};
        host = fromHost;
    }
    // The first sample of a sampler has no CPU figures: it counts as idle.
    cpu.push(m.cpus.empty() ? 0 : std::clamp(100.0 - m.agg.idle, 0.0, 100.0));
    mem.push(m.mem.total ? std::min(100.0, 100.0 * static_cast<double>(m.mem.used) /
                                               static_cast<double>(m.mem.total))
                         : 0);
    recordNamed(net, m.net, [](RatePair &p, const NetIface &n) {
        p.a.push(n.rxRate);
        p.b.push(n.txRate);
    });
    recordNamed(disks, m.disks, [](RatePair &p, const DiskTree &d) {
        p.a.push(d.readRate);
        p.b.push(d.writeRate);
    });
}
