// The platform's reader functions bound into one reader set over a shared
// state: the same on every platform, as the functions' contract is.
#include "metrics/platform/readers.h"

// Every lambda except cpuTickHz holds its own copy of rs, so the state lives as long as any copy
// of the returned set and all those readers work on the same object. rs must not be null, because
// each call dereferences it. Members not assigned here, such as monotonicNs and beginSample, keep
// whatever ReaderSet gives them.
ReaderSet bindReaders(const std::shared_ptr<ReaderState> &rs) {
    ReaderSet r;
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
    // Captures nothing: the tick rate is asked for without the shared state.
    r.cpuTickHz = [] { return cpuTicksPerSecond(); };
    return r;
}
