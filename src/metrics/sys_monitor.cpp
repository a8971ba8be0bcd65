#include "metrics/sys_monitor.h"

#include <algorithm>
#include <utility>

SysMonitor::SysMonitor() : SysMonitor(platformReaders()) {}

SysMonitor::SysMonitor(ReaderSet readers) : readers_(std::move(readers)) {
    metrics_.groups = readers_.ccdGroups();
}

namespace {

// Share of each time kind between two readings. A kind whose counter went
// backwards (the kernel's iowait can, on tickless systems) counts as 0 rather
// than as a wrapped unsigned difference, and the total is the sum of the
// kinds' differences, so the eight fields always add up to 100.
CpuUsage usage(const CpuTimes &now, const CpuTimes &old) {
    auto delta = [](uint64_t a, uint64_t b) { return a >= b ? a - b : 0; };
    const uint64_t d[8] = {delta(now.user, old.user),       delta(now.nice, old.nice),
                           delta(now.system, old.system),   delta(now.idle, old.idle),
                           delta(now.iowait, old.iowait),   delta(now.irq, old.irq),
                           delta(now.softirq, old.softirq), delta(now.steal, old.steal)};
    uint64_t total = 0;
    for (uint64_t v : d) total += v;
    CpuUsage u;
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

// Refills a counter map from this cycle's readings: keys of this cycle keep
// their nodes, keys gone from it are dropped.
template <class Map, class Samples, class Get>
void refill(Map &map, const Samples &samples, Get get) {
    for (auto it = map.begin(); it != map.end();) {
        bool present = std::any_of(samples.begin(), samples.end(),
                                   [&](const auto &s) { return s.name == it->first; });
        it = present ? std::next(it) : map.erase(it);
    }
    for (const auto &s : samples) {
        auto it = map.find(s.name);
        if (it == map.end())
            map.emplace(s.name, get(s));
        else
            it->second = get(s);
    }
}

// Rate over dt from the previous reading; 0 without one or when the counter
// went backwards.
template <class Map>
double rateOf(const Map &prev, const std::string &name, uint64_t now, double scale, double dt) {
    auto it = prev.find(name);
    if (it == prev.end() || now < it->second) return 0;
    return static_cast<double>(now - it->second) * scale / dt;
}

} // namespace

void SysMonitor::sampleCpu() {
    readers_.cpuTimes(curCpu_);
    if (havePrevCpu_ && curCpu_.size() == prevCpu_.size() && !curCpu_.empty()) {
        metrics_.agg = usage(curCpu_[0], prevCpu_[0]);
        metrics_.cpus.resize(curCpu_.size() - 1);
        for (size_t i = 1; i < curCpu_.size(); ++i)
            metrics_.cpus[i - 1] = usage(curCpu_[i], prevCpu_[i]);
    } else {
        metrics_.agg = CpuUsage{};
        metrics_.cpus.clear();
    }
    std::swap(prevCpu_, curCpu_);
    havePrevCpu_ = true;
}

void SysMonitor::sampleNet() {
    readers_.netDev(netSamples_);
    std::vector<NetIface> &net = metrics_.net;
    net.resize(netSamples_.size());
    for (size_t i = 0; i < netSamples_.size(); ++i) {
        const NetSample &s = netSamples_[i];
        NetIface &e = net[i];
        e.name = s.name;
        e.rxRate = havePrev_ ? rateOf(prevRx_, s.name, s.rxBytes, 1.0, dt_) : 0;
        e.txRate = havePrev_ ? rateOf(prevTx_, s.name, s.txBytes, 1.0, dt_) : 0;
        auto rx = baseRx_.try_emplace(s.name, s.rxBytes).first;
        auto tx = baseTx_.try_emplace(s.name, s.txBytes).first;
        e.rxTotal = s.rxBytes >= rx->second ? s.rxBytes - rx->second : 0;
        e.txTotal = s.txBytes >= tx->second ? s.txBytes - tx->second : 0;
    }
    refill(prevRx_, netSamples_, [](const NetSample &s) { return s.rxBytes; });
    refill(prevTx_, netSamples_, [](const NetSample &s) { return s.txBytes; });
}

void SysMonitor::sampleDisks() {
    readers_.diskSectors(diskSamples_);
    // Keep the nodes of disks still present; drop the others.
    for (auto it = diskStats_.begin(); it != diskStats_.end();) {
        bool present = std::any_of(diskSamples_.begin(), diskSamples_.end(),
                                   [&](const DiskSample &s) { return s.name == it->first; });
        it = present ? std::next(it) : diskStats_.erase(it);
    }
    for (const DiskSample &s : diskSamples_) {
        DiskStat &stat = diskStats_[s.name];
        stat.name = s.name;
        stat.readRate = havePrev_ ? rateOf(prevRead_, s.name, s.readSectors, 512.0, dt_) : 0;
        stat.writeRate = havePrev_ ? rateOf(prevWrite_, s.name, s.writeSectors, 512.0, dt_) : 0;
    }
    refill(prevRead_, diskSamples_, [](const DiskSample &s) { return s.readSectors; });
    refill(prevWrite_, diskSamples_, [](const DiskSample &s) { return s.writeSectors; });
}

void SysMonitor::update() {
    int64_t now = readers_.monotonicNs();
    dt_ = havePrev_ ? std::max(0.001, static_cast<double>(now - lastTime_) / 1e9) : 1.0;
    lastTime_ = now;

    sampleCpu();
    metrics_.mem = readers_.memInfo();
    readers_.loadAvg(metrics_.load[0], metrics_.load[1], metrics_.load[2], metrics_.procsRunning,
                     metrics_.procsTotal);
    metrics_.uptime = readers_.uptime();
    sampleNet();
    sampleDisks();
    readers_.fsMounts(metrics_.fs);
    readers_.diskTree(diskStats_, metrics_.fs, pools_, metrics_.disks);
    metrics_.sensors = readers_.cpuSensors();
    metrics_.zfs = pools_;
    havePrev_ = true;
}

void SysMonitor::reset() {
    prevCpu_.clear();
    havePrevCpu_ = false;
    prevRx_.clear();
    prevTx_.clear();
    prevRead_.clear();
    prevWrite_.clear();
    havePrev_ = false;
    dt_ = 1.0;
}
