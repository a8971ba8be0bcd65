// The platform contract of the readers (implemented per platform under
// metrics/platform/<os>/): every reader the sampler calls, returning plain
// records of the data model. Readers never throw; on failure they return an
// empty or zero result and write one line to the debug log.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "metrics/model.h"

// What the readers keep between cycles (defined per platform: on Linux where
// they look, the caches' clock, the kept files; on Windows the averages and
// integrators). Every reader takes the state of the sampler it serves.
struct ReaderState;
// A state with this platform's defaults and the steady clock.
std::shared_ptr<ReaderState> newReaderState();

// Units per second of the CPU time counters readCpuTimes returns.
uint64_t cpuTicksPerSecond();
// All-CPU record first, then one per CPU in CPU-number order; empty on failure.
std::vector<CpuTimes> readCpuTimes(ReaderState &rs);
void readCpuTimes(ReaderState &rs, std::vector<CpuTimes> &out);
// CPUs grouped by shared L3 cache: one unlabelled group when there is a single
// domain or no cache information, otherwise "CCD0", "CCD1", ... by lowest CPU.
std::vector<CpuGroup> detectCcdGroups(ReaderState &rs);
MemInfo readMemInfo(ReaderState &rs); // KiB
// Writes all five outputs on every call (zero on failure).
void readLoadAvg(ReaderState &rs, double &load1, double &load5, double &load15, int32_t &running,
                 int32_t &total);
double readUptime(ReaderState &rs); // seconds since boot
SensorInfo readCpuSensors(ReaderState &rs);
// Interfaces in the kernel's order; loopback and idle tunnel devices left out.
std::vector<NetSample> readNetDev(ReaderState &rs);
void readNetDev(ReaderState &rs, std::vector<NetSample> &out);
// Disks and partitions, cumulative 512-byte sectors, ascending by name.
std::vector<DiskSample> readDiskSectors(ReaderState &rs);
void readDiskSectors(ReaderState &rs, std::vector<DiskSample> &out);
// Real filesystems with used/total bytes, in mount-table order.
std::vector<FsMount> readFsMounts(ReaderState &rs);
void readFsMounts(ReaderState &rs, std::vector<FsMount> &out);
// The host name (as hostname() gives it), looked up again only when the
// system shows it may have changed.
void readHostName(ReaderState &rs, std::string &out);
// The disk tree built from the block-device topology: physical disks, their
// partitions, the filesystems on them; rates from the disk counters.
void buildPlatformDiskTree(ReaderState &rs, const std::map<std::string, DiskStat> &stats,
                           const std::vector<FsMount> &fs, const std::vector<ZfsPool> &pools,
                           std::vector<DiskTree> &disks);

// The readers one sampler uses. The platform set calls the functions above;
// tests hand the sampler a set that serves controlled sequences.
struct ReaderSet {
    std::function<int64_t()> monotonicNs;
    // Called at the start of each cycle when set.
    std::function<void()> beginSample;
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
    // Optional: hostname() on every cycle when not set.
    std::function<void(std::string &)> hostName;
    // Optional: the process table listed `total` processes under root (a
    // folder; empty when not from one) ageNs ago, told before loadAvg so
    // that the process count may come from that listing.
    std::function<void(const std::string &root, int32_t total, int64_t ageNs)> taskListing;
    // Units per second of cpuTimes' counters; unset (or 0): no CPU time
    // counters in the sample.
    std::function<uint64_t()> cpuTickHz;
    // The figures stay right when samples come minutes apart: no reader
    // averages or integrates once per call. Only then may a sampler that
    // nobody reads pause.
    bool spacedSamplesKeepFigures = true;
};

// The readers declared above over one state, the same on every platform;
// the clock and the cycle hook are left to platformReaders.
ReaderSet bindReaders(const std::shared_ptr<ReaderState> &rs);
// The readers of this platform over one state (a fresh one by default); the
// set shares the state and its clock.
ReaderSet platformReaders(std::shared_ptr<ReaderState> rs = newReaderState());
