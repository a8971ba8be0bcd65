// The local sampler: owns the current SysMetrics and the previous cycle's
// counters, and turns the readers' cumulative counters into percentages and
// rates once per update().
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "metrics/model.h"
#include "metrics/platform/readers.h"
#include "metrics/process_sampler.h"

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
    // The host name as of the last update.
    const std::string &host() const { return host_; }
    double dt() const { return dt_; }
    bool havePrev() const { return havePrev_; }
    bool havePrevCpu() const { return havePrevCpu_; }
    int64_t lastTime() const { return lastTime_; }
    // Samples minutes apart give the same figures as samples a period
    // apart would (see ReaderSet::spacedSamplesKeepFigures).
    bool spacedSamplesKeepFigures() const { return readers_.spacedSamplesKeepFigures; }
    // The process table, read only on request (ProcessSampler::refresh).
    ProcessSampler &processes() { return procs_; }
    const ProcessSampler &processes() const { return procs_; }

private:
    // One interface or disk of the previous cycle: its counters and, for
    // interfaces, the counters at first sight (for the totals).
    struct Prev {
        std::string name;
        uint64_t a = 0, b = 0;         // rx/tx bytes, or read/written sectors
        uint64_t baseA = 0, baseB = 0; // interfaces: counters at first sight
    };
    // Matches this cycle's names to the previous cycle's in linear time: by
    // position while the list is unchanged, else through a name index built
    // once per cycle.
    class PrevIndex {
    public:
        // The previous entry of name, the i-th of count this cycle; null when
        // it was not there.
        const Prev *find(const std::vector<Prev> &prev, size_t i, size_t count,
                         const std::string &name);
        // A new cycle: the index no longer matches the previous list.
        void forget() { built_ = false; }

    private:
        std::unordered_map<std::string_view, size_t> byName_;
        bool built_ = false;
    };

    void sampleCpu();
    void sampleNet();
    void sampleDisks();
    void fillCounters();

    ReaderSet readers_;
    ProcessSampler procs_;
    uint64_t cpuTickHz_ = 0; // 0: no CPU time counters

    SysMetrics metrics_;
    std::string host_;
    std::vector<CpuTimes> prevCpu_; // all-CPU record first, then one per CPU
    bool havePrevCpu_ = false;
    std::vector<Prev> prevNet_, curNet_; // in the reader's order
    // Counters at first sight of every interface seen since start, for one
    // that comes back after a cycle away.
    std::unordered_map<std::string, std::pair<uint64_t, uint64_t>> baseNet_;
    std::vector<Prev> prevDisk_, curDisk_; // ascending by name
    PrevIndex netIndex_, diskIndex_;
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
