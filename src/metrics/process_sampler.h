// The process table: refreshed from the platform's process source at most
// once a second, and only when someone asks (the panel is shown, or the
// document publishes the busiest processes). Turns cumulative CPU ticks into
// a percentage per process; keeps each command line from the first sight of
// its process and each account name from the first sight of its uid.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "metrics/model.h"
#include "metrics/platform/processes.h"

class ProcessSampler {
public:
    static constexpr int64_t kMinPeriodNs = 1000000000; // one refresh a second at most

    // The platform's source and the steady clock.
    ProcessSampler();
    ProcessSampler(std::unique_ptr<ProcessSource> source, std::function<int64_t()> monotonicNs);

    // Reads the table again when kMinPeriodNs has passed since the last read
    // (or none was made); true when it did. memTotalKiB gives the memory
    // percentages.
    bool refresh(uint64_t memTotalKiB);
    const std::vector<ProcInfo> &list() const { return list_; }
    // The n processes with the most CPU (then the most memory), busiest first.
    std::vector<ProcInfo> busiest(size_t n) const;
    // The start time of the process the last read saw with that id; false
    // when it saw none.
    bool startOf(int32_t pid, uint64_t &startTicks) const;
    // Signals the process with that id that started at startTicks; false
    // with the reason when the system refuses or the process has ended.
    bool sendSignal(int32_t pid, uint64_t startTicks, ProcSignal sig, std::string &error);
    // The number of processes the last read listed and how long ago it
    // listed them (on the sampler's clock); false before a read that listed
    // any (a listing that failed lists none).
    bool lastListing(int32_t &count, int64_t &ageNs) const;
    // Where the source lists the table from (ProcessSource::root).
    std::string root() const { return source_->root(); }

private:
    struct Known {
        uint64_t startTicks = 0;
        uint64_t prevTicks = 0;
        std::string name;
        std::string cmd;
        uint64_t generation = 0; // the refresh that last saw it
    };
    const std::string &userOf(uint32_t uid);

    std::unique_ptr<ProcessSource> source_;
    std::function<int64_t()> monotonicNs_;
    std::unordered_map<int32_t, Known> known_;
    std::unordered_map<uint32_t, std::string> users_;
    std::vector<ProcInfo> list_;
    std::vector<int32_t> pids_;
    ProcStat stat_;
    int64_t lastNs_ = 0;
    size_t listed_ = 0; // processes of the last listing
    bool havePrev_ = false;
    uint64_t generation_ = 0;
};
