/*
 * Keeps the latest snapshot pushed under each host name and decides when a host is stale, in
 * conflict or forgotten. A push replaces the host's record, recounts its memory, moves it to the
 * newest end of the arrival index, notes the pushing instance and then prunes. Readers prune
 * first, then copy out statuses and shared snapshot pointers. One mutex guards the map, the index
 * and the byte total, which have to change together; the generation counter is atomic, so it can
 * be read without the lock.
 */
#include "net/host_store.h"

#include <algorithm>

#include "base/log.h"
#include "metrics/model.h"

namespace {

using namespace std::chrono;

constexpr auto kDefaultPeriod = seconds(1); // until a second push shows the real one
constexpr auto kMinDrop = minutes(10);
constexpr auto kSweepEvery = seconds(1); // walks for drop times on the push path

double secondsOf(steady_clock::duration d) {
    return duration<double>(d).count();
}

// What one allocation costs beyond its bytes (glibc: a 16-byte header and
// rounding).
constexpr size_t kAllocOverhead = 16;

size_t heap(const std::string &s) {
    // Texts that fit the record's own buffer allocate nothing.
    return s.capacity() > std::string().capacity() ? s.capacity() + 1 + kAllocOverhead : 0;
}

// Counts the array by capacity, not size, since reserved slots take memory too. What the elements
// own on the heap is not included; snapshotMemory adds that in its loops.
template <typename T> size_t heapArray(const std::vector<T> &v) {
    return v.capacity() ? v.capacity() * sizeof(T) + kAllocOverhead : 0;
}

size_t heap(const FsMount &m) {
    return heap(m.device) + heap(m.mount) + heap(m.type);
}

} // namespace

// Adds sizeof for the record with its inline members, then the list arrays, then the texts and
// lists inside their elements. A new text or list in the model has to be added here, or maxBytes
// will undercount it.
size_t snapshotMemory(const MetricsSnapshot &snap) {
    const SysMetrics &s = snap.sys;
    size_t n = sizeof(MetricsSnapshot) + heap(snap.host) + heap(snap.version) + heap(snap.error);
    n += heapArray(s.cpus) + heapArray(s.groups) + heapArray(s.net) + heapArray(s.disks) +
         heapArray(s.fs) + heapArray(s.zfs) + heapArray(snap.gpus);
    for (const CpuGroup &g : s.groups) n += heap(g.label) + heapArray(g.cpus);
    for (const NetIface &i : s.net) n += heap(i.name);
    for (const FsMount &m : s.fs) n += heap(m);
    for (const DiskTree &d : s.disks) {
        n += heap(d.name) + heap(d.type) + heap(d.role) + heapArray(d.parts);
        for (const DiskPartition &p : d.parts) {
            n += heap(p.name) + heap(p.role) + heapArray(p.mounts);
            for (const FsMount &m : p.mounts) n += heap(m);
        }
    }
    for (const ZfsPool &z : s.zfs) {
        n += heap(z.name) + heapArray(z.members);
        for (const std::string &m : z.members) n += heap(m);
        // A map node: the pair, three links, a colour, the allocation.
        for (const auto &[k, v] : z.aux)
            n += sizeof(std::pair<const std::string, std::string>) + 32 + kAllocOverhead + heap(k) +
                 heap(v);
    }
    for (const GpuInfo &g : snap.gpus) n += heap(g.name);
    return n;
}

HostStore::HostStore(HostStoreLimits limits) : limits_(limits) {}

// With the default limits, pushes 2 s apart give 20 s; pushes 0.1 s apart give 1 s, raised to the
// 3 s minimum. After a single push the period is still 0, so the 1 s default applies and gives 10
// s.
HostStore::Clock::duration HostStore::staleAfter(const Entry &e) const {
    if (limits_.staleAfter.count() > 0) return limits_.staleAfter;
    const Clock::duration period = e.period.count() > 0 ? e.period : kDefaultPeriod;
    return std::max<Clock::duration>(10 * period, limits_.minStale);
}

// A period of 5 s is stale after 50 s and dropped after 25 minutes; a period of 1 s would give 5
// minutes and is raised to 10. A configured stale time is multiplied by thirty as well.
HostStore::Clock::duration HostStore::dropAfter(const Entry &e) const {
    if (limits_.dropAfter.count() > 0) return limits_.dropAfter;
    return std::max<Clock::duration>(30 * staleAfter(e), kMinDrop);
}

HostStatus HostStore::statusOf(const std::string &host, const Entry &e,
                               Clock::time_point now) const {
    HostStatus st;
    st.host = host;
    st.time = e.snap->time;
    // A caller's time can lie before the arrival; the age is then 0 instead of negative.
    const Clock::duration age = now > e.arrived ? now - e.arrived : Clock::duration(0);
    st.age = secondsOf(age);
    st.stale = age > staleAfter(e);
    st.conflict = conflictOf(e, now);
    st.pushes = e.pushes;
    return st;
}

// Changes nothing, so a conflict also runs out for readers when no further push comes. It needs
// both recent evidence (conflictAt) and two ids seen within the stale time; a lone survivor counts
// as 0.
int HostStore::conflictOf(const Entry &e, Clock::time_point now) const {
    if (e.instances.size() < 2 || now - e.conflictAt > staleAfter(e)) return 0;
    int live = 0;
    for (const Entry::Seen &s : e.instances)
        if (now - s.at <= staleAfter(e)) ++live;
    return live >= 2 ? live : 0;
}

void HostStore::noteInstance(const std::string &host, Entry &e, std::string_view instance,
                             Clock::time_point now) {
    if (instance.empty()) return;
    const Clock::duration quiet = staleAfter(e);
    // Quiet ids go first, so one that returns after the stale time counts as new and is no
    // evidence of a conflict.
    std::erase_if(e.instances, [&](const Entry::Seen &s) { return now - s.at > quiet; });
    auto it = std::find_if(e.instances.begin(), e.instances.end(),
                           [&](const Entry::Seen &s) { return s.id == instance; });
    if (it != e.instances.end()) {
        // Pushes from A, B, A: the third finds A ahead of B in the list, so both are running. A
        // restart gives A, B, B, where B is already last and nothing is marked.
        if (it + 1 != e.instances.end()) e.conflictAt = now; // back after another one
        e.instances.erase(it);
    } else if (e.instances.size() >= kMaxInstances) {
        e.instances.erase(e.instances.begin()); // the one quiet for longest
    }
    e.instances.push_back(Entry::Seen{std::string(instance), now});
    const bool conflict = conflictOf(e, now) > 0;
    // Logs on the change into conflict, not on each push; once the conflict lapses the flag
    // clears, and a later one is logged again.
    if (conflict && !e.inConflict) {
        // The name is a peer's: its control bytes never reach the log.
        std::string shown = host;
        for (char &c : shown)
            if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
        diag("relay: two processes push as host '%s'; its figures alternate between them\n",
             shown.c_str());
    }
    e.inConflict = conflict;
}

bool HostStore::put(MetricsSnapshot snap, Clock::time_point now, std::string_view instance) {
    // Checked before the map is touched, so a refused push leaves no empty record behind.
    if (snap.host.empty() || snap.host.size() > kMaxHostName) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, fresh] = hosts_.try_emplace(snap.host);
    Entry &e = it->second;
    if (!fresh) {
        // The gap and the old byte count must be taken here, before arrived and bytes are
        // overwritten below.
        e.period = now > e.arrived ? now - e.arrived : Clock::duration(0);
        bytes_ -= e.bytes;
    }
    // Moved from only after try_emplace has copied the name as its key. Readers holding the
    // previous snapshot keep it alive through their own pointer.
    e.snap = std::make_shared<const MetricsSnapshot>(std::move(snap));
    // The snapshot kept (its lists as they hold it: a pushed one is moved
    // in, with what its reader reserved), its record in the map and the
    // shared pointer's control block.
    e.bytes = snapshotMemory(*e.snap) + sizeof(Entry) + heap(it->first) + 64 + kAllocOverhead;
    e.arrived = now;
    const uint64_t order = ++arrivals_;
    if (fresh) {
        byArrival_.emplace(order, it);
    } else {
        // The same node under its new arrival: nothing allocated per push.
        auto node = byArrival_.extract(e.order);
        node.key() = order;
        byArrival_.insert(std::move(node));
    }
    e.order = order;
    ++e.pushes;
    bytes_ += e.bytes;
    generation_.fetch_add(1, std::memory_order_release);
    noteInstance(it->first, e, instance, now);
    prune(now, false);
    return true;
}

// With a 256 MiB bound and three hosts of 100 MiB, the third push makes 300 and the oldest arrival
// goes, leaving 200. A time earlier than the last sweep also triggers a walk.
void HostStore::prune(Clock::time_point now, bool always) {
    const bool sweep = always || now - swept_ >= kSweepEvery || now < swept_;
    if (sweep) swept_ = now;
    for (auto it = hosts_.begin(); sweep && it != hosts_.end();) {
        // Taken before forget, which invalidates the current iterator.
        const auto next = std::next(it);
        if (now - it->second.arrived > dropAfter(it->second)) forget(it);
        it = next;
    }
    // The newest arrival is kept even when it alone exceeds the byte bound,
    // so a push that was accepted is never lost at once.
    while (hosts_.size() > 1 && (hosts_.size() > limits_.maxHosts || bytes_ > limits_.maxBytes))
        forget(byArrival_.begin()->second);
}

void HostStore::forget(Hosts::iterator it) {
    bytes_ -= it->second.bytes;
    // The index entry goes first, because its key is read from the record that the next line
    // destroys.
    byArrival_.erase(it->second.order);
    hosts_.erase(it);
    generation_.fetch_add(1, std::memory_order_release);
}

bool HostStore::get(const std::string &host, HostCopy &out, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Pruning before the lookup keeps a host past its drop time from being returned.
    prune(now);
    auto it = hosts_.find(host);
    if (it == hosts_.end()) return false;
    out.snap = it->second.snap;
    out.status = statusOf(it->first, it->second, now);
    return true;
}

std::vector<HostStatus> HostStore::list(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    prune(now);
    std::vector<HostStatus> out;
    out.reserve(hosts_.size());
    for (const auto &[host, e] : hosts_) out.push_back(statusOf(host, e, now));
    return out;
}

std::vector<HostCopy> HostStore::all(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    prune(now);
    std::vector<HostCopy> out;
    out.reserve(hosts_.size());
    for (const auto &[host, e] : hosts_) out.push_back(HostCopy{e.snap, statusOf(host, e, now)});
    return out;
}

size_t HostStore::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hosts_.size();
}

size_t HostStore::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

void HostStore::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    hosts_.clear();
    byArrival_.clear();
    bytes_ = 0;
    // Advanced, not reset, so a reader comparing generations notices the change.
    generation_.fetch_add(1, std::memory_order_release);
    swept_ = {};
}
