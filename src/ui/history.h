// Recent samples for the history graphs: the aggregate CPU, memory, and
// each interface's receive/send and each disk's read/write rates, each in a
// ring of fixed size (enough for the widest graph at two samples a column).
// A remote view records what it receives, like a local one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "metrics/model.h"

class History {
public:
    static constexpr size_t kCapacity = 1024;
    void push(double v);
    size_t size() const { return count_; }
    // The sample `back` places before the newest (0: the newest).
    double at(size_t back) const;
    // The largest of the newest n samples (0 without samples).
    double peak(size_t n) const;

private:
    std::array<float, kCapacity> v_{};
    size_t head_ = 0; // where the next sample goes
    size_t count_ = 0;
};

struct RatePair {
    History a; // receive or read
    History b; // send or write
};

struct Histories {
    // Interfaces and disks kept at most; a remote list longer than this only
    // adds history for its first names.
    static constexpr size_t kMaxNamed = 16;
    std::string host; // the machine recorded; another one starts afresh
    History cpu;      // busy percent
    History mem;      // used percent of physical memory
    std::map<std::string, RatePair> net;
    std::map<std::string, RatePair> disks;

    // Appends one snapshot's figures; names no longer in it are dropped.
    void record(const SysMetrics &m, const std::string &fromHost);
};
