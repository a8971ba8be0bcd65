// Pure parts of the Windows readers: the platform's raw figures in, the data
// model's records out. No Windows headers, no I/O, no globals, so the same
// code is tested with fixtures on every build and under wine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metrics/model.h"

namespace winrd {

// One processor's cumulative times in 100-ns units, as the per-processor
// performance information gives them (kernel time includes idle time).
struct ProcessorTimes {
    uint64_t idle = 0;
    uint64_t kernel = 0;
    uint64_t user = 0;
};

// All-CPU record first, then one per processor: user = user time, system =
// kernel - idle (0 when kernel is not above idle), idle = idle time; the
// other fields 0. The all-CPU record sums the per-processor values.
std::vector<CpuTimes> cpuTimesFromProcessors(const std::vector<ProcessorTimes> &procs);
// One unlabelled group holding CPUs 0 .. count-1 (this platform does not
// split processors into cache domains).
std::vector<CpuGroup> singleCpuGroup(size_t count);

// The global memory status, in bytes, turned into KiB figures.
struct MemoryStatus {
    uint64_t totalPhys = 0, availPhys = 0;
    uint64_t totalPageFile = 0, availPageFile = 0;
};
MemInfo memInfoFromStatus(const MemoryStatus &s);

// Load figures as exponential moving averages of CPU utilisation in percent,
// one step per call, with time constants of 60, 300 and 900 calls.
class UtilisationAverages {
public:
    // Cumulative machine-wide idle, kernel (incl. idle) and user times.
    void update(uint64_t idle, uint64_t kernel, uint64_t user);
    // Outputs after a failed read: 0 before the first success, else unchanged.
    double load1() const { return e1_; }
    double load5() const { return e5_; }
    double load15() const { return e15_; }

private:
    bool first_ = true;
    uint64_t pIdle_ = 0, pKernel_ = 0, pUser_ = 0;
    double e1_ = 0, e5_ = 0, e15_ = 0;
};
// Process count from the bytes K32EnumProcesses returned (4 per id).
int32_t processCountFromBytes(uint32_t bytesReturned, bool ok);

// A thermal-zone reading in tenths of kelvin; hasTemp only when above 0.
SensorInfo sensorFromThermalZone(bool haveValue, int64_t tenthsKelvin);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. A count of 0 or less
// (or no text) gives an empty string.
std::string utf16ToUtf8(const char16_t *wide, int count);
// True when the alias contains one of the filter, switch-extension, tunnel,
// debugger and Bluetooth interface names (exact, case-sensitive).
bool isJunkIface(std::u16string_view alias);

// One row of the extended interface table.
struct InterfaceRow {
    uint32_t index = 0;
    std::u16string alias;
    uint32_t type = 0;
    uint64_t inOctets = 0, outOctets = 0;
};
// Table order; loopback (type 24) and junk aliases left out; an empty name
// becomes "if<index>".
std::vector<NetSample> netSamplesFromRows(const std::vector<InterfaceRow> &rows);

// One instance of a formatted performance-counter array.
struct CounterItem {
    std::u16string name;
    double value = 0;
};
// Per-disk (read, write) bytes per second from the read and write counter
// arrays, taken position by position; "_Total" and empty names left out, a
// repeated name keeps the later values.
std::map<std::string, std::pair<double, double>>
diskRatesFromCounters(const std::vector<CounterItem> &read, const std::vector<CounterItem> &write);

// Turns per-disk byte rates into cumulative 512-byte sector counts that only
// grow: each call adds rate x elapsed seconds / 512 (truncated).
class SectorIntegrator {
public:
    // nowNs: monotonic clock. The first call counts 0.0001 s.
    std::vector<DiskSample> add(const std::map<std::string, std::pair<double, double>> &rates,
                                int64_t nowNs);

private:
    bool started_ = false;
    int64_t last_ = 0;
    std::map<std::string, std::pair<uint64_t, uint64_t>> accum_;
};

// The logical drive roots of a GetLogicalDriveStrings buffer ("C:\\\0D:\\\0\0").
std::vector<std::string> splitDriveRoots(const char *buf, size_t size);
// A drive root with its free-space figures; false when total is 0 (left out).
bool fsMountFromDrive(const std::string &root, uint64_t freeToCaller, uint64_t total, FsMount &out);

} // namespace winrd
