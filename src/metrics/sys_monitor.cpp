/*
 * Turns cumulative CPU, network and disk counters into percentages, rates and totals. Each sampler
 * reads into a cur buffer, compares it with the prev buffer and swaps the two, so afterwards prev
 * holds the newest readings. fillCounters depends on that swap and on the disk tree, which is why
 * update() calls it after both. Network and disk rates share dt_ and havePrev_, while CPU usage is
 * guarded by its own havePrevCpu_.
 */
#include "metrics/sys_monitor.h"

#include <algorithm>
#include <utility>

#include "metrics/host.h"

SysMonitor::SysMonitor() : SysMonitor(platformReaders()) {}

// The groups are read once here and update() does not refresh them. The body must use readers_, as
// the parameter has been moved from. Without a cpuTickHz function cpuTickHz_ stays 0 and
// fillCounters gives no CPU times.
SysMonitor::SysMonitor(ReaderSet readers) : readers_(std::move(readers)) {
    metrics_.groups = readers_.ccdGroups();
    if (readers_.cpuTickHz) cpuTickHz_ = readers_.cpuTickHz();
}

namespace {

// Share of each time kind between two readings. A kind whose counter went
// backwards (the kernel's iowait can, on tickless systems) counts as 0 rather
// than as a wrapped unsigned difference, and the total is the sum of the
// kinds' differences, so the eight fields always add up to 100.
CpuUsage usage(const CpuTimes &now, const CpuTimes &old) {
    // If user goes 100 to 130, idle 500 to 570 and iowait 20 to 15, the differences are 30, 70 and
    // 0, the total is 100 and user is 30%.
    auto delta = [](uint64_t a, uint64_t b) { return a >= b ? a - b : 0; };
    const uint64_t d[8] = {delta(now.user, old.user),       delta(now.nice, old.nice),
                           delta(now.system, old.system),   delta(now.idle, old.idle),
                           delta(now.iowait, old.iowait),   delta(now.irq, old.irq),
                           delta(now.softirq, old.softirq), delta(now.steal, old.steal)};
    uint64_t total = 0;
    for (uint64_t v : d) total += v;
    CpuUsage u;
    // No counter advanced, as with two identical readings: return the default CpuUsage rather than
    // divide by zero.
    if (total == 0) return u;
    double t = static_cast<double>(total);
    auto pct = [&](uint64_t v) { return static_cast<double>(v) * 100.0 / t; };
    u.user = pct(d[0]);
    u.nice = pct(d[1]);
    u.system = pct(d[2]);
    u.idle = pct(d[3]);
    u.iowait = pct(d[4]);
    u.irq = pct(d[5]);
    u.softirq = pct(d[6]);
    u.steal = pct(d[7]);
    return u;
}

// Rate over dt from the previous reading; 0 without one or when the counter
// went backwards.
double rateOf(uint64_t prev, uint64_t now, double scale, double dt) {
    if (now < prev) return 0;
    // dt must not be 0; update() keeps it at 0.001 or more. Disks pass 512.0 as scale, so 1000 to
    // 3000 sectors over 2 s gives 512000 bytes a second.
    return static_cast<double>(now - prev) * scale / dt;
}

} // namespace

void SysMonitor::sampleCpu() {
    readers_.cpuTimes(curCpu_);
    // Records are compared by index, so a changed CPU count makes the old readings useless and
    // this cycle reports no usage. The empty check protects curCpu_[0] and the size() - 1 below.
    if (havePrevCpu_ && curCpu_.size() == prevCpu_.size() && !curCpu_.empty()) {
        metrics_.agg = usage(curCpu_[0], prevCpu_[0]);
        metrics_.cpus.resize(curCpu_.size() - 1);
        for (size_t i = 1; i < curCpu_.size(); ++i)
            metrics_.cpus[i - 1] = usage(curCpu_[i], prevCpu_[i]);
    } else {
        metrics_.agg = CpuUsage{};
        metrics_.cpus.clear();
    }
    // Swap on both paths, so that a first or mismatched reading becomes the baseline of the next
    // cycle.
    std::swap(prevCpu_, curCpu_);
    havePrevCpu_ = true;
}

const SysMonitor::Prev *SysMonitor::PrevIndex::find(const std::vector<Prev> &prev, size_t i,
                                                    size_t count, const std::string &name) {
    // The size test comes first because it also keeps i within prev. The name test catches a list
    // of equal length whose order or members changed.
    if (count == prev.size() && prev[i].name == name) return &prev[i];
    if (!built_) {
        // A name listed twice keeps its later counters.
        byName_.clear();
        // The keys are views into prev's strings, so the index holds only while prev is untouched;
        // the samplers call forget() before the next cycle's first lookup.
        for (size_t k = 0; k < prev.size(); ++k) byName_.insert_or_assign(prev[k].name, k);
        built_ = true;
    }
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &prev[it->second];
}

void SysMonitor::sampleNet() {
    readers_.netDev(netSamples_);
    std::vector<NetIface> &net = metrics_.net;
    net.resize(netSamples_.size());
    curNet_.resize(netSamples_.size());
    netIndex_.forget();
    for (size_t i = 0; i < netSamples_.size(); ++i) {
        const NetSample &s = netSamples_[i];
        const Prev *p = netIndex_.find(prevNet_, i, netSamples_.size(), s.name);
        Prev &c = curNet_[i];
        c.name = s.name;
        c.a = s.rxBytes;
        c.b = s.txBytes;
        if (p) {
            c.baseA = p->baseA;
            c.baseB = p->baseB;
        } else {
            // try_emplace leaves an existing entry alone, so an interface that returns gets its
            // first-seen counters back. First seen at 1000 and back at 5000, it shows a total of
            // 4000 but a rate of 0 for this cycle.
            auto base = baseNet_.try_emplace(s.name, s.rxBytes, s.txBytes).first;
            c.baseA = base->second.first;
            c.baseB = base->second.second;
        }
        NetIface &e = net[i];
        e.name = s.name;
        // p can be set while havePrev_ is false, after reset(): the bases carry over but the old
        // counters give no rate.
        e.rxRate = havePrev_ && p ? rateOf(p->a, s.rxBytes, 1.0, dt_) : 0;
        e.txRate = havePrev_ && p ? rateOf(p->b, s.txBytes, 1.0, dt_) : 0;
        // A counter now below its base, as after a restart from zero, gives a total of 0 instead
        // of a wrapped difference.
        e.rxTotal = s.rxBytes >= c.baseA ? s.rxBytes - c.baseA : 0;
        e.txTotal = s.txBytes >= c.baseB ? s.txBytes - c.baseB : 0;
    }
    std::swap(prevNet_, curNet_);
}

void SysMonitor::sampleDisks() {
    readers_.diskSectors(diskSamples_);
    // Both the samples and the map are ascending by name: one merge keeps
    // the nodes of disks still present and drops the others.
    auto it = diskStats_.begin();
    curDisk_.resize(diskSamples_.size());
    diskIndex_.forget();
    for (size_t i = 0; i < diskSamples_.size(); ++i) {
        const DiskSample &s = diskSamples_[i];
        while (it != diskStats_.end() && it->first < s.name) it = diskStats_.erase(it);
        // With sda, sdb and sdc in the map and only sda and sdc sampled, sdb has been erased by
        // now and sdc is reused. A new name is inserted just before it, which keeps the order.
        if (it == diskStats_.end() || it->first != s.name)
            it = diskStats_.emplace_hint(it, s.name, DiskStat{});
        DiskStat &stat = it->second;
        // Step past this disk before the next sample, or the erase loop would remove the entry
        // just filled.
        ++it;
        const Prev *p = diskIndex_.find(prevDisk_, i, diskSamples_.size(), s.name);
        stat.name = s.name;
        stat.readRate = havePrev_ && p ? rateOf(p->a, s.readSectors, 512.0, dt_) : 0;
        stat.writeRate = havePrev_ && p ? rateOf(p->b, s.writeSectors, 512.0, dt_) : 0;
        Prev &c = curDisk_[i];
        c.name = s.name;
        c.a = s.readSectors;
        c.b = s.writeSectors;
    }
    // What remains sorts after the last sample, so those disks are gone; with no samples this
    // empties the map.
    diskStats_.erase(it, diskStats_.end());
    std::swap(prevDisk_, curDisk_);
}

void SysMonitor::fillCounters() {
    SysCounters &c = metrics_.counters;
    // prevCpu_ holds this cycle's readings (all-CPU record first).
    const size_t cpus = cpuTickHz_ > 0 && !prevCpu_.empty() ? prevCpu_.size() - 1 : 0;
    c.cpuMs.resize(cpus);
    // hz may be 0 here, but then cpus is 0 too and ms is never called. At 100 Hz, 12345 ticks give
    // 123 * 1000 + 45 * 1000 / 100 = 123450 ms.
    const uint64_t hz = cpuTickHz_;
    // Split so that large tick counts cannot overflow the multiplication.
    auto ms = [hz](uint64_t ticks) { return ticks / hz * 1000 + ticks % hz * 1000 / hz; };
    for (size_t i = 0; i < cpus; ++i) {
        const CpuTimes &t = prevCpu_[i + 1];
        c.cpuMs[i] = {ms(t.user),   ms(t.nice), ms(t.system),  ms(t.idle),
                      ms(t.iowait), ms(t.irq),  ms(t.softirq), ms(t.steal)};
    }
    // Physical disks only (the samples hold partitions too).
    size_t n = 0;
    for (const DiskTree &d : metrics_.disks) {
        auto it = std::find_if(diskSamples_.begin(), diskSamples_.end(),
                               [&](const DiskSample &s) { return s.name == d.name; });
        if (it == diskSamples_.end() || it->name != d.name) continue;
        // Existing slots are overwritten and the vector grows only when they run out; the resize
        // after the loop cuts leftovers from a longer earlier list.
        if (n == c.disks.size()) c.disks.emplace_back();
        DiskCounters &dc = c.disks[n++];
        dc.name = it->name;
        dc.readBytes = it->readSectors * 512;
        dc.writtenBytes = it->writeSectors * 512;
        dc.reads = it->reads;
        dc.writes = it->writes;
    }
    c.disks.resize(n);
    c.net.resize(netSamples_.size());
    for (size_t i = 0; i < netSamples_.size(); ++i) {
        c.net[i].name = netSamples_[i].name;
        c.net[i].rxBytes = netSamples_[i].rxBytes;
        c.net[i].txBytes = netSamples_[i].txBytes;
    }
}

void SysMonitor::update() {
    if (readers_.beginSample) readers_.beginSample();
    int64_t now = readers_.monotonicNs();
    // The floor of 1 ms keeps the rates from dividing by zero when two cycles start at the same
    // clock value.
    dt_ = havePrev_ ? std::max(0.001, static_cast<double>(now - lastTime_) / 1e9) : 1.0;
    lastTime_ = now;

    sampleCpu();
    metrics_.mem = readers_.memInfo();
    int32_t listed = 0;
    int64_t listedAgo = 0;
    // Hands over the process table's last listing before loadAvg is read; skipped until a read has
    // listed any process.
    if (readers_.taskListing && procs_.lastListing(listed, listedAgo))
        readers_.taskListing(procs_.root(), listed, listedAgo);
    readers_.loadAvg(metrics_.load[0], metrics_.load[1], metrics_.load[2], metrics_.procsRunning,
                     metrics_.procsTotal);
    metrics_.uptime = readers_.uptime();
    sampleNet();
    sampleDisks();
    readers_.fsMounts(metrics_.fs);
    // Needs this cycle's diskStats_ and mounts, so it follows sampleDisks and fsMounts.
    readers_.diskTree(diskStats_, metrics_.fs, pools_, metrics_.disks);
    metrics_.sensors = readers_.cpuSensors();
    metrics_.zfs = pools_;
    if (readers_.hostName)
        readers_.hostName(host_);
    else
        host_ = hostname();
    fillCounters();
    // Set last, since the samplers above read it to learn whether an earlier cycle exists.
    havePrev_ = true;
}

void SysMonitor::reset() {
    prevCpu_.clear();
    havePrevCpu_ = false;
    // The counters stay (they hold the interfaces' bases); no rate is taken
    // from them until a cycle has refreshed them.
    havePrev_ = false;
    dt_ = 1.0;
}
