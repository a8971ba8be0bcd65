/*
 * Builds a process table from a ProcessSource and derives CPU shares by comparing each process
 * with its previous reading. refresh does the work: it lists the ids, reads each one, updates the
 * per-id memory in known_ and rewrites list_. The query methods then answer from what the last
 * refresh left, without reading the processes again. A generation number stamped on each entry
 * seen shows which processes have gone.
 */
#include "metrics/process_sampler.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// More uids than any real machine has; keeps the cache bounded.
constexpr size_t kMaxUsers = 4096;

} // namespace

ProcessSampler::ProcessSampler() : ProcessSampler(platformProcessSource(), steadyNs) {}

// Takes ownership of the source. Neither argument may be empty, since refresh uses both without a
// test.
ProcessSampler::ProcessSampler(std::unique_ptr<ProcessSource> source,
                               std::function<int64_t()> monotonicNs)
    : source_(std::move(source)), monotonicNs_(std::move(monotonicNs)) {}

// Caches the name, or the number as text when there is none (uid 1000 gives "1000"). A later call
// may clear the cache and end the returned reference, so use it at once.
const std::string &ProcessSampler::userOf(uint32_t uid) {
    auto it = users_.find(uid);
    if (it != users_.end()) return it->second;
    if (users_.size() >= kMaxUsers) users_.clear();
    std::string name = source_->userName(uid);
    if (name.empty()) name = std::to_string(uid);
    return users_.emplace(uid, std::move(name)).first->second;
}

bool ProcessSampler::refresh(uint64_t memTotalKiB) {
    const int64_t now = monotonicNs_();
    // Too soon after the last accepted read: the list and lastNs_ stay as they are, so short calls
    // do not shorten the next interval.
    if (havePrev_ && now - lastNs_ < kMinPeriodNs) return false;
    // The floor of 1 ms keeps the division below away from zero. The 1 used on the first read has
    // no effect, as rates is false then.
    const double dt = havePrev_ ? std::max(0.001, static_cast<double>(now - lastNs_) / 1e9) : 1;
    const bool rates = havePrev_;
    lastNs_ = now;
    ++generation_;

    const uint64_t tps = source_->ticksPerSecond();
    const uint64_t page = source_->pageSize();
    const double uptime = source_->uptime();
    const double memBytes = static_cast<double>(memTotalKiB) * 1024.0;

    source_->listPids(pids_);
    listed_ = pids_.size();
    // The entries are filled in place: their strings keep their room, so a
    // steady table is read without allocating.
    size_t n = 0;
    for (int32_t pid : pids_) {
        if (!source_->readStat(pid, stat_)) continue; // ended since the listing
        auto [it, fresh] = known_.try_emplace(pid);
        Known &k = it->second;
        // Ids are recycled, so a process is identified by id and start time together. A mismatch
        // resets the entry, or the old process's ticks would be subtracted from the new one's.
        if (!fresh && k.startTicks != stat_.startTicks) fresh = true; // the id was reused
        if (fresh) {
            k = Known{};
            k.startTicks = stat_.startTicks;
        }
        // A process that appeared since the last read spent all its time in
        // the interval; on the first read there is no interval.
        const uint64_t prev = fresh ? 0 : k.prevTicks;
        if (fresh || k.name != stat_.name) {
            // First sight, or a new program (exec changes the name).
            k.name = stat_.name;
            k.cmd = source_->readCmdline(pid);
        }
        k.prevTicks = stat_.cpuTicks;
        k.generation = generation_;

        if (n == list_.size()) list_.emplace_back();
        // A reused slot may still hold another process's values, so each field must be set on
        // every pass; that is why cpu is zeroed before the test.
        ProcInfo &p = list_[n++];
        p.pid = pid;
        p.ppid = stat_.ppid;
        p.user = userOf(stat_.uid);
        p.state = stat_.state;
        p.cpu = 0;
        // 150 more ticks at 100 per second over 1.5 s give 100%, one full processor; several busy
        // threads can exceed that. The comparison prevents unsigned wrap if the count went down.
        if (rates && stat_.cpuTicks >= prev)
            p.cpu =
                static_cast<double>(stat_.cpuTicks - prev) / static_cast<double>(tps) / dt * 100.0;
        p.rss = stat_.rssPages * page;
        p.mem = memBytes > 0 ? static_cast<double>(p.rss) / memBytes * 100.0 : 0;
        p.threads = stat_.threads;
        const double started = static_cast<double>(stat_.startTicks) / static_cast<double>(tps);
        p.elapsed = uptime > started ? static_cast<uint64_t>(uptime - started) : 0;
        p.name = k.name;
        p.cmd = k.cmd;
    }
    list_.resize(n);
    // Entries without this generation's stamp were not listed or could not be read. The source is
    // told before the erase, while the key still exists, and erase returns the next valid
    // iterator.
    for (auto it = known_.begin(); it != known_.end();) {
        if (it->second.generation != generation_) {
            source_->forget(it->first);
            it = known_.erase(it);
        } else {
            ++it;
        }
    }
    havePrev_ = true;
    return true;
}

// Sorts pointers, so only the k chosen entries are copied. Ties on CPU go to larger memory and
// then to the lower pid, which makes the order fully determined.
std::vector<ProcInfo> ProcessSampler::busiest(size_t n) const {
    std::vector<const ProcInfo *> order;
    order.reserve(list_.size());
    for (const ProcInfo &p : list_) order.push_back(&p);
    const size_t k = std::min(n, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(),
                      [](const ProcInfo *a, const ProcInfo *b) {
                          if (a->cpu != b->cpu) return a->cpu > b->cpu;
                          if (a->rss != b->rss) return a->rss > b->rss;
                          return a->pid < b->pid;
                      });
    std::vector<ProcInfo> out;
    out.reserve(k);
    for (size_t i = 0; i < k; ++i) out.push_back(*order[i]);
    return out;
}

// Gives the number of ids listed, which can exceed the table when some ended before being read. An
// empty listing counts as none.
bool ProcessSampler::lastListing(int32_t &count, int64_t &ageNs) const {
    if (!havePrev_ || listed_ == 0) return false;
    count = static_cast<int32_t>(std::min<size_t>(listed_, INT32_MAX));
    ageNs = monotonicNs_() - lastNs_;
    return true;
}

// Answers from the last refresh; together with the pid, the start time names one process for
// sendSignal.
bool ProcessSampler::startOf(int32_t pid, uint64_t &startTicks) const {
    auto it = known_.find(pid);
    if (it == known_.end()) return false;
    startTicks = it->second.startTicks;
    return true;
}

bool ProcessSampler::sendSignal(int32_t pid, uint64_t startTicks, ProcSignal sig,
                                std::string &error) {
    return source_->sendSignal(pid, startTicks, sig, error);
}
