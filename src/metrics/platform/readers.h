// The platform contract of the readers (implemented per platform under
// metrics/platform/<os>/): every reader the sampler calls, returning plain
// records of the data model. Readers never throw; on failure they return an
// empty or zero result and write one line to the debug log.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "metrics/model.h"

// Restores the readers' process-wide state to its start (tests). On Linux:
// default roots, the package energy counter of the power reading, the
// log-once flags, the pending network-filesystem queries and the
// filesystem-query seam.
void resetReaderState();

// All-CPU record first, then one per CPU in CPU-number order; empty on failure.
std::vector<CpuTimes> readCpuTimes();
void readCpuTimes(std::vector<CpuTimes> &out);
// CPUs grouped by shared L3 cache: one unlabelled group when there is a single
// domain or no cache information, otherwise "CCD0", "CCD1", ... by lowest CPU.
std::vector<CpuGroup> detectCcdGroups();
MemInfo readMemInfo(); // KiB
// Writes all five outputs on every call (zero on failure).
void readLoadAvg(double &load1, double &load5, double &load15, int32_t &running, int32_t &total);
double readUptime(); // seconds since boot
SensorInfo readCpuSensors();
// Interfaces in the kernel's order; loopback and idle tunnel devices left out.
std::vector<NetSample> readNetDev();
void readNetDev(std::vector<NetSample> &out);
// Disks and partitions, cumulative 512-byte sectors, ascending by name.
std::vector<DiskSample> readDiskSectors();
void readDiskSectors(std::vector<DiskSample> &out);
// Real filesystems with used/total bytes, in mount-table order.
std::vector<FsMount> readFsMounts();
void readFsMounts(std::vector<FsMount> &out);
// The disk tree built from the block-device topology: physical disks, their
// partitions, the filesystems on them; rates from the disk counters.
void buildPlatformDiskTree(const std::map<std::string, DiskStat> &stats,
                           const std::vector<FsMount> &fs, const std::vector<ZfsPool> &pools,
                           std::vector<DiskTree> &disks);

// The readers one sampler uses. The platform set calls the functions above;
// tests hand the sampler a set that serves controlled sequences.
struct ReaderSet {
    std::function<int64_t()> monotonicNs;
    std::function<void(std::vector<CpuTimes> &)> cpuTimes;
    std::function<std::vector<CpuGroup>()> ccdGroups;
    std::function<MemInfo()> memInfo;
    std::function<void(double &, double &, double &, int32_t &, int32_t &)> loadAvg;
    std::function<double()> uptime;
    std::function<void(std::vector<NetSample> &)> netDev;
    std::function<void(std::vector<DiskSample> &)> diskSectors;
    std::function<void(std::vector<FsMount> &)> fsMounts;
    std::function<void(const std::map<std::string, DiskStat> &, const std::vector<FsMount> &,
                       const std::vector<ZfsPool> &, std::vector<DiskTree> &)>
        diskTree;
    std::function<SensorInfo()> cpuSensors;
};

// The readers of this platform, with the steady clock.
ReaderSet platformReaders();
