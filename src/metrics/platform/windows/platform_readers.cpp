// The Windows reader set handed to the sampler: every reader over one shared
// state.
#include <chrono>

#include "metrics/platform/readers.h"
#include "metrics/platform/windows/win_state.h"

std::shared_ptr<ReaderState> newReaderState() {
    return std::make_shared<ReaderState>();
}

ReaderSet platformReaders(std::shared_ptr<ReaderState> rs) {
    ReaderSet r;
    r.monotonicNs = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
    r.cpuTimes = [rs](std::vector<CpuTimes> &out) { readCpuTimes(*rs, out); };
    r.ccdGroups = [rs] { return detectCcdGroups(*rs); };
    r.memInfo = [rs] { return readMemInfo(*rs); };
    r.loadAvg = [rs](double &a, double &b, double &c, int32_t &running, int32_t &total) {
        readLoadAvg(*rs, a, b, c, running, total);
    };
    r.uptime = [rs] { return readUptime(*rs); };
    r.netDev = [rs](std::vector<NetSample> &out) { readNetDev(*rs, out); };
    r.diskSectors = [rs](std::vector<DiskSample> &out) { readDiskSectors(*rs, out); };
    r.fsMounts = [rs](std::vector<FsMount> &out) { readFsMounts(*rs, out); };
    r.diskTree = [rs](const std::map<std::string, DiskStat> &stats, const std::vector<FsMount> &fs,
                      const std::vector<ZfsPool> &pools, std::vector<DiskTree> &disks) {
        buildPlatformDiskTree(*rs, stats, fs, pools, disks);
    };
    r.cpuSensors = [rs] { return readCpuSensors(*rs); };
    r.hostName = [rs](std::string &out) { readHostName(*rs, out); };
    r.cpuTickHz = [] { return cpuTicksPerSecond(); };
    return r;
}
