// The Windows reader set handed to the sampler.
#include <chrono>

#include "metrics/platform/readers.h"
#include "metrics/platform/windows/win_state.h"

namespace winrd {

ReaderState &readerState() {
    static ReaderState state;
    return state;
}

} // namespace winrd

void resetReaderState() {
    winrd::readerState() = winrd::ReaderState();
}

ReaderSet platformReaders() {
    ReaderSet r;
    r.monotonicNs = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
    r.cpuTimes = [](std::vector<CpuTimes> &out) { readCpuTimes(out); };
    r.ccdGroups = [] { return detectCcdGroups(); };
    r.memInfo = [] { return readMemInfo(); };
    r.loadAvg = [](double &a, double &b, double &c, int32_t &running, int32_t &total) {
        readLoadAvg(a, b, c, running, total);
    };
    r.uptime = [] { return readUptime(); };
    r.netDev = [](std::vector<NetSample> &out) { readNetDev(out); };
    r.diskSectors = [](std::vector<DiskSample> &out) { readDiskSectors(out); };
    r.fsMounts = [](std::vector<FsMount> &out) { readFsMounts(out); };
    r.diskTree = buildPlatformDiskTree;
    r.cpuSensors = [] { return readCpuSensors(); };
    return r;
}
