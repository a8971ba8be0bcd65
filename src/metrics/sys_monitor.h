// The local sampler: owns the current SysMetrics and the previous cycle's
// counters, and turns the readers' cumulative counters into percentages and
// rates once per update().
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "metrics/model.h"
#include "metrics/platform/readers.h"

class SysMonitor {
public:
    // Uses this platform's readers. Sets metrics().groups; takes no sample.
    SysMonitor();
    // Uses the given readers (tests); every function of the set must be set.
    explicit SysMonitor(ReaderSet readers);

    // One sampling cycle: reads every source once, in a fixed order.
    void update();
    // Forgets the previous cycle: the next update computes no usage or rates.
    // Keeps metrics(), the interface base values and lastTime.
    void reset();

    const SysMetrics &metrics() const { return metrics_; }
    double dt() const { return dt_; }
    bool havePrev() const { return havePrev_; }
    bool havePrevCpu() const { return havePrevCpu_; }
    int64_t lastTime() const { return lastTime_; }

private:
    using CounterMap = std::map<std::string, uint64_t, std::less<>>;

    void sampleCpu();
    void sampleNet();
    void sampleDisks();

    ReaderSet readers_;

    SysMetrics metrics_;
    std::vector<CpuTimes> prevCpu_; // all-CPU record first, then one per CPU
    bool havePrevCpu_ = false;
    CounterMap prevRx_;
    CounterMap prevTx_;
    CounterMap baseRx_; // counters at first sight, for the totals
    CounterMap baseTx_;
    CounterMap prevRead_;
    CounterMap prevWrite_;
    bool havePrev_ = false;
    double dt_ = 1.0;            // seconds between the starts of the last two cycles
    int64_t lastTime_ = 0;       // monotonic ns at the start of the previous cycle
    std::vector<ZfsPool> pools_; // no pool reader on this platform: stays empty

    // Buffers reused from cycle to cycle so that a tick allocates nothing new.
    std::vector<CpuTimes> curCpu_;
    std::vector<NetSample> netSamples_;
    std::vector<DiskSample> diskSamples_;
    std::map<std::string, DiskStat> diskStats_;
};
