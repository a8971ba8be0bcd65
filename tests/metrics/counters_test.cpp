// Cumulative counters in the sample: two /proc readings (the vm-virtio
// fixture's and a later one) through the real parsers and the sampling
// cycle, the differences checked against the files' own differences.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "metrics/platform/linux/parsers.h"
#include "metrics/sys_monitor.h"
#include "net/json_document.h"

namespace {

// The vm-virtio fixture's files (tests/fixtures/vm-virtio/proc), then the
// same machine a little later.
const char *const kStat[2] = {
    "cpu  200 0 100 5000 10 0 5 3 0 0\n"
    "cpu0 100 0 50 2500 5 0 2 1 0 0\n"
    "cpu1 100 0 50 2500 5 0 3 2 0 0\n",
    "cpu  350 7 140 5200 12 1 9 3 0 0\n"
    "cpu0 250 7 80 2550 6 1 5 1 0 0\n"
    "cpu1 100 0 60 2650 6 0 4 2 0 0\n",
};
const char *const kDiskStats[2] = {
    " 254       0 vda 3000 0 240000 900 1000 0 80000 400 0 900 1300 0 0 0 0 0 0\n"
    " 254       1 vda1 2900 0 230000 880 990 0 79000 390 0 880 1270 0 0 0 0 0 0\n",
    " 254       0 vda 3010 0 240800 905 1003 0 80096 402 0 905 1307 0 0 0 0 0 0\n"
    " 254       1 vda1 2910 0 230800 885 993 0 79096 392 0 885 1277 0 0 0 0 0 0\n",
};
const char *const kNetDev[2] = {
    "Inter-|   Receive  |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes\n"
    "  eth0:  700000    5000    0    0    0     0          0         0   300000    4000    0    0  "
    "  "
    "0     0       0          0\n",
    "Inter-|   Receive  |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes\n"
    "  eth0:  712345    5100    0    0    0     0          0         0   300500    4010    0    0  "
    "  "
    "0     0       0          0\n",
};

struct TwoReadings {
    int at = 0; // which reading the next update sees
};

ReaderSet fromFixtureTexts(TwoReadings &r) {
    ReaderSet s;
    s.monotonicNs = [&r] { return int64_t{1'000'000'000} * (r.at + 1); };
    s.cpuTimes = [&r](std::vector<CpuTimes> &out) { parseProcStat(kStat[r.at], out); };
    s.ccdGroups = [] { return std::vector<CpuGroup>{{"", {0, 1}}}; };
    s.memInfo = [] { return MemInfo{}; };
    s.loadAvg = [](double &a, double &b, double &c, int32_t &run, int32_t &total) {
        a = b = c = 0;
        run = total = 0;
    };
    s.uptime = [] { return 100.0; };
    s.netDev = [&r](std::vector<NetSample> &out) { parseNetDev(kNetDev[r.at], out); };
    s.diskSectors = [&r](std::vector<DiskSample> &out) { parseDiskStats(kDiskStats[r.at], out); };
    s.fsMounts = [](std::vector<FsMount> &out) { out.clear(); };
    // The block topology of the fixture machine: vda1 is a partition of vda.
    s.diskTree = [](const std::map<std::string, DiskStat> &, const std::vector<FsMount> &,
                    const std::vector<ZfsPool> &, std::vector<DiskTree> &disks) {
        disks.assign(1, DiskTree{});
        disks[0].name = "vda";
        disks[0].parts.emplace_back().name = "vda1";
    };
    s.cpuSensors = [] { return SensorInfo{}; };
    s.cpuTickHz = [] { return uint64_t{100}; }; // USER_HZ of the fixture machine
    return s;
}

TEST(Counters, TwoReadingsDifferAsTheKernelsFilesDo) {
    TwoReadings r;
    SysMonitor m(fromFixtureTexts(r));
    m.update();
    const SysCounters first = m.metrics().counters;
    r.at = 1;
    m.update();
    const SysCounters &second = m.metrics().counters;

    // CPU: per CPU and mode, the tick difference over USER_HZ, in ms. cpu0's
    // user went from 100 to 250 ticks: 1.5 s.
    ASSERT_EQ(first.cpuMs.size(), 2u);
    ASSERT_EQ(second.cpuMs.size(), 2u);
    const uint64_t cpu0Ticks[8] = {150, 7, 30, 50, 1, 1, 3, 0};
    const uint64_t cpu1Ticks[8] = {0, 0, 10, 150, 1, 0, 1, 0};
    for (size_t mode = 0; mode < 8; ++mode) {
        EXPECT_EQ(second.cpuMs[0][mode] - first.cpuMs[0][mode], cpu0Ticks[mode] * 10) << mode;
        EXPECT_EQ(second.cpuMs[1][mode] - first.cpuMs[1][mode], cpu1Ticks[mode] * 10) << mode;
    }
    EXPECT_EQ(first.cpuMs[0][0], 1000u); // 100 ticks since boot

    // Disks: the physical disk only (its partition is inside it), bytes from
    // 512-byte sectors, operations as counted.
    ASSERT_EQ(second.disks.size(), 1u);
    EXPECT_EQ(second.disks[0].name, "vda");
    EXPECT_EQ(second.disks[0].readBytes - first.disks[0].readBytes, 800u * 512);
    EXPECT_EQ(second.disks[0].writtenBytes - first.disks[0].writtenBytes, 96u * 512);
    EXPECT_EQ(second.disks[0].reads - first.disks[0].reads, 10u);
    EXPECT_EQ(second.disks[0].writes - first.disks[0].writes, 3u);
    EXPECT_EQ(first.disks[0].readBytes, 240000u * 512); // since boot, not since start

    // Interfaces: since boot (the sampler's own totals start at 0).
    ASSERT_EQ(second.net.size(), 1u);
    EXPECT_EQ(first.net[0].rxBytes, 700000u);
    EXPECT_EQ(second.net[0].rxBytes - first.net[0].rxBytes, 12345u);
    EXPECT_EQ(second.net[0].txBytes - first.net[0].txBytes, 500u);
    EXPECT_EQ(m.metrics().net[0].rxTotal, 12345u);

    // The counters travel in the document and read back unchanged.
    MetricsSnapshot snap;
    snap.sys = m.metrics();
    MetricsSnapshot back;
    ASSERT_TRUE(snapshotFromJson(snapshotToJson(snap), back));
    EXPECT_EQ(back.sys.counters.cpuMs, second.cpuMs);
    ASSERT_EQ(back.sys.counters.disks.size(), 1u);
    EXPECT_EQ(back.sys.counters.disks[0].writtenBytes, second.disks[0].writtenBytes);
    EXPECT_EQ(back.sys.counters.disks[0].writes, second.disks[0].writes);
    ASSERT_EQ(back.sys.counters.net.size(), 1u);
    EXPECT_EQ(back.sys.counters.net[0].txBytes, second.net[0].txBytes);
}

TEST(Counters, NoTickRateMeansNoCpuCountersAndNoMemberForAnEmptySet) {
    TwoReadings r;
    ReaderSet s = fromFixtureTexts(r);
    s.cpuTickHz = nullptr;
    SysMonitor m(s);
    m.update();
    EXPECT_TRUE(m.metrics().counters.cpuMs.empty());
    EXPECT_FALSE(m.metrics().counters.disks.empty());
    // A snapshot without counters writes the document older readers know.
    MetricsSnapshot plain;
    EXPECT_EQ(snapshotToJson(plain).find("counters"), std::string::npos);
}

} // namespace
