// Records that carry one sample of the machine from the samplers to the
// screen, the JSON API and the network. Plain values, copied deeply.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/version.h"

// How the CPU time of one interval was spent, in percent (0..100).
struct CpuUsage {
    double user = 0, nice = 0, system = 0, idle = 0;
    double iowait = 0, irq = 0, softirq = 0, steal = 0;
};

struct CpuGroup {
    std::string label;
    std::vector<uint32_t> cpus; // indices into SysMetrics::cpus, ascending
};

struct NetIface {
    std::string name;
    double rxRate = 0; // bytes/s
    double txRate = 0;
    uint64_t rxTotal = 0; // bytes since first seen by this sampler
    uint64_t txTotal = 0;
};

struct FsMount {
    std::string device;
    std::string mount;
    std::string type;
    uint64_t used = 0; // bytes
    uint64_t total = 0;
};

struct DiskPartition {
    std::string name;
    std::string role;
    double readRate = 0; // bytes/s
    double writeRate = 0;
    uint64_t size = 0; // bytes
    std::vector<FsMount> mounts;
};

struct DiskTree {
    std::string name;
    std::string type;
    std::string role;
    double readRate = 0; // bytes/s
    double writeRate = 0;
    uint64_t size = 0; // bytes
    uint64_t used = 0;
    uint64_t total = 0;
    std::vector<DiskPartition> parts;
};

struct ZfsPool {
    std::string name;
    std::vector<std::string> members;
    std::map<std::string, std::string> aux;
    uint64_t alloc = 0;
    uint64_t free = 0;
};

// All figures in KiB.
struct MemInfo {
    uint64_t total = 0, used = 0, avail = 0;
    uint64_t swapTotal = 0, swapFree = 0;
    uint64_t buffers = 0, cached = 0;
};

struct SensorInfo {
    bool hasTemp = false;
    double tempC = 0;
    bool hasPower = false;
    double powerW = 0;
    bool hasFan = false;
    int32_t fanRpm = 0;
};

// For each list a document from another machine held more entries of than
// this program keeps, how many it held (0: the list is whole). A local
// sample is never cut.
struct ListCuts {
    uint64_t cpus = 0, net = 0, disks = 0, zfs = 0, fs = 0, gpus = 0;
    bool any() const { return (cpus | net | disks | zfs | fs | gpus) != 0; }
};

// Cumulative counters as the kernel keeps them (since boot), for scrapers
// that take their own rates. Empty where the platform has none.
struct DiskCounters {
    std::string name;
    uint64_t readBytes = 0;
    uint64_t writtenBytes = 0;
    uint64_t reads = 0; // completed operations
    uint64_t writes = 0;
};

struct IfaceCounters {
    std::string name;
    uint64_t rxBytes = 0;
    uint64_t txBytes = 0;
};

// The eight CPU time modes, in the order of CpuUsage and CpuTimes.
inline constexpr const char *kCpuModes[8] = {"user",   "nice", "system",  "idle",
                                             "iowait", "irq",  "softirq", "steal"};

struct SysCounters {
    // Per CPU, in the order of SysMetrics::cpus: time in each mode of
    // kCpuModes, milliseconds.
    std::vector<std::array<uint64_t, 8>> cpuMs;
    std::vector<DiskCounters> disks; // physical disks
    std::vector<IfaceCounters> net;  // the listed interfaces
};

struct SysMetrics {
    std::vector<CpuUsage> cpus;
    CpuUsage agg;
    MemInfo mem;
    std::array<double, 3> load{};
    int32_t procsRunning = 0;
    int32_t procsTotal = 0;
    double uptime = 0; // seconds since boot
    std::vector<CpuGroup> groups;
    std::vector<NetIface> net;
    std::vector<DiskTree> disks;
    std::vector<FsMount> fs;
    std::vector<ZfsPool> zfs;
    SensorInfo sensors;
    ListCuts cut;
    SysCounters counters;
};

struct GpuInfo {
    std::string name;
    int32_t util = 0;     // percent
    int32_t memUtil = 0;  // percent
    uint64_t memUsed = 0; // bytes
    uint64_t memTotal = 0;
    int32_t tempC = 0;
    int32_t powerMw = 0;
    int32_t fanPct = 0;
    bool hasFan = false;
    bool hasTemp = false;
    bool hasPower = false;
    int32_t smClockMHz = 0;
    int32_t memClockMHz = 0;
    bool valid = false;
};

// One process as the process panel and the document show it.
struct ProcInfo {
    int32_t pid = 0;
    int32_t ppid = 0;
    std::string user; // account name, or the uid in decimal
    char state = '?'; // R running, S sleeping, D disk wait, Z zombie, T stopped, ...
    double cpu = 0;   // percent of one CPU over the last refresh (can pass 100)
    uint64_t rss = 0; // resident bytes
    double mem = 0;   // rss in percent of physical memory
    int32_t threads = 0;
    uint64_t elapsed = 0; // seconds since the process started
    std::string name;     // the kernel's short name
    std::string cmd;      // the command line; empty for kernel threads
};

struct MetricsSnapshot {
    SysMetrics sys;
    std::vector<GpuInfo> gpus;
    std::string host;
    std::string version;
    bool ok = true;
    std::string error;
    int64_t time = 0; // ns since the Unix epoch
    // The busiest processes: only when the setting that publishes them is on
    // (command lines can hold secrets), and in a remote view what arrived.
    std::vector<ProcInfo> procs;
};

// Exchange two samples member by member, each list by its buffers: what the
// store's publish does once per cycle. (The generic swap moves every member
// three times through a temporary.) A member added above is added here too.
inline void swap(SysMetrics &a, SysMetrics &b) noexcept {
    using std::swap;
    swap(a.cpus, b.cpus);
    swap(a.agg, b.agg);
    swap(a.mem, b.mem);
    swap(a.load, b.load);
    swap(a.procsRunning, b.procsRunning);
    swap(a.procsTotal, b.procsTotal);
    swap(a.uptime, b.uptime);
    swap(a.groups, b.groups);
    swap(a.net, b.net);
    swap(a.disks, b.disks);
    swap(a.fs, b.fs);
    swap(a.zfs, b.zfs);
    swap(a.sensors, b.sensors);
    swap(a.cut, b.cut);
    swap(a.counters.cpuMs, b.counters.cpuMs);
    swap(a.counters.disks, b.counters.disks);
    swap(a.counters.net, b.counters.net);
}
inline void swap(MetricsSnapshot &a, MetricsSnapshot &b) noexcept {
    using std::swap;
    swap(a.sys, b.sys);
    swap(a.gpus, b.gpus);
    swap(a.host, b.host);
    swap(a.version, b.version);
    swap(a.ok, b.ok);
    swap(a.error, b.error);
    swap(a.time, b.time);
    swap(a.procs, b.procs);
}

// Sampler records: between the readers and the sampling cycle only.
struct CpuTimes {
    uint64_t user = 0, nice = 0, system = 0, idle = 0;
    uint64_t iowait = 0, irq = 0, softirq = 0, steal = 0;
};

struct NetSample {
    std::string name;
    uint64_t rxBytes = 0;
    uint64_t txBytes = 0;
};

struct DiskSample {
    std::string name;
    uint64_t readSectors = 0; // 512-byte sectors
    uint64_t writeSectors = 0;
    uint64_t reads = 0; // completed operations (0 where not counted)
    uint64_t writes = 0;
};

struct DiskStat {
    std::string name;
    double readRate = 0; // bytes/s
    double writeRate = 0;
};
