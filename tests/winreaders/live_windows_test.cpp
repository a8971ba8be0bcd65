// The Windows readers on the machine the tests run on. Under wine the host's
// own figures are readable through drive Z: (the Linux root), so there the
// readers are checked against the kernel's numbers; on Windows itself only
// what holds anywhere is checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "metrics/host.h"
#include "metrics/platform/readers.h"
#include "metrics/platform/windows/win_state.h"

namespace {

std::string hostFile(const char *path) {
    std::string text;
    FILE *f = std::fopen(path, "rb");
    if (!f) return text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

class LiveWindows : public ::testing::Test {
protected:
    ReaderState &rs() { return *state_; }

private:
    std::shared_ptr<ReaderState> state_ = newReaderState();
};

TEST_F(LiveWindows, ProcessorRecordsMatchTheProcessorCountAndGrow) {
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    const std::vector<CpuTimes> first = readCpuTimes(rs());
    ASSERT_EQ(first.size(), si.dwNumberOfProcessors + 1u);
    const std::vector<CpuGroup> groups = detectCcdGroups(rs());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].cpus.size(), si.dwNumberOfProcessors);

    // The all-CPU counters grow with elapsed time (wait for it, no fixed sleep).
    auto total = [](const CpuTimes &t) { return t.user + t.system + t.idle; };
    std::vector<CpuTimes> later;
    for (int i = 0; i < 500; ++i) {
        Sleep(10);
        later = readCpuTimes(rs());
        ASSERT_FALSE(later.empty());
        if (total(later[0]) > total(first[0])) break;
    }
    EXPECT_GT(total(later[0]), total(first[0]));
}

TEST_F(LiveWindows, MemoryProcessesUptimeAndNameArePlausible) {
    const MemInfo m = readMemInfo(rs());
    ASSERT_GT(m.total, 0u);
    EXPECT_LE(m.used, m.total);
    EXPECT_EQ(m.used + m.avail, m.total);
    double l1 = -1, l5 = -1, l15 = -1;
    int32_t running = -1, tasks = -1;
    readLoadAvg(rs(), l1, l5, l15, running, tasks);
    EXPECT_EQ(l1, 0.0); // the first call only stores the counters
    EXPECT_EQ(running, 0);
    EXPECT_GT(tasks, 0); // this test program at least
    EXPECT_GT(readUptime(rs()), 0.0);
    EXPECT_FALSE(hostname().empty());
    const std::string clock = currentTimeString();
    EXPECT_EQ(clock.size(), 19u) << clock;
}

TEST_F(LiveWindows, DrivesHaveSizesAndTheDiskTreeFallsBackToThem) {
    const std::vector<FsMount> fs = readFsMounts(rs());
    ASSERT_FALSE(fs.empty());
    for (const FsMount &f : fs) {
        EXPECT_EQ(f.device.size(), 3u) << f.device; // "C:\"
        EXPECT_EQ(f.mount, f.device.substr(0, 2));
        EXPECT_GT(f.total, 0u);
        EXPECT_LE(f.used, f.total);
    }
    std::vector<DiskTree> disks;
    buildPlatformDiskTree(rs(), {}, fs, {}, disks);
    ASSERT_EQ(disks.size(), fs.size());
    EXPECT_EQ(disks[0].name, fs[0].mount);
    // Sector counts only grow between calls.
    const std::vector<DiskSample> a = readDiskSectors(rs());
    const std::vector<DiskSample> b = readDiskSectors(rs());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i].name == b[i].name) {
            EXPECT_GE(b[i].readSectors, a[i].readSectors);
        }
    }
}

TEST_F(LiveWindows, UnderWineTheFiguresAreTheHostKernels) {
    if (!winrd::runningUnderWine()) GTEST_SKIP() << "not under wine";
    // Memory: wine rounds the kernel's MemTotal to whole pages.
    const std::string meminfo = hostFile("Z:\\proc\\meminfo");
    unsigned long long memTotal = 0;
    ASSERT_EQ(std::sscanf(meminfo.c_str(), "MemTotal: %llu kB", &memTotal), 1) << meminfo;
    const uint64_t total = readMemInfo(rs()).total;
    EXPECT_LE(total, memTotal);
    EXPECT_GT(total + 1024, memTotal) << "readMemInfo " << total << " KiB, kernel " << memTotal;

    // Interfaces: every name is one of the kernel's, and loopback is not listed.
    const std::string netdev = hostFile("Z:\\proc\\net\\dev");
    ASSERT_FALSE(netdev.empty());
    const std::vector<NetSample> ifs = readNetDev(rs());
    ASSERT_FALSE(ifs.empty());
    for (const NetSample &s : ifs) {
        EXPECT_NE(netdev.find(" " + s.name + ":"), std::string::npos) << s.name;
        EXPECT_NE(s.name, "lo");
    }

    // Sources wine does not have degrade to empty results instead of a crash.
    EXPECT_TRUE(readDiskSectors(rs()).empty());
    EXPECT_FALSE(readCpuSensors(rs()).hasTemp);
}

// The host's busy and total CPU time so far (the "cpu" line of /proc/stat,
// in clock ticks): busy is everything but idle and iowait.
bool hostCpuTime(double &busy, double &all) {
    const std::string stat = hostFile("Z:\\proc\\stat");
    unsigned long long v[8] = {};
    if (std::sscanf(stat.c_str(), "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1],
                    &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 8)
        return false;
    all = 0;
    for (unsigned long long x : v) all += static_cast<double>(x);
    busy = all - static_cast<double>(v[3]) - static_cast<double>(v[4]);
    return true;
}

// Under wine the load figures are the described utilisation averages of the
// host: each call moves them towards the busy share of the host's CPU time
// since the previous call, which /proc/stat gives independently.
TEST_F(LiveWindows, UnderWineTheLoadFiguresAverageTheHostsUtilisation) {
    if (!winrd::runningUnderWine()) GTEST_SKIP() << "not under wine";
    // One step per call with time constants of 60, 300 and 900 calls.
    const double alpha[3] = {1 - std::exp(-1.0 / 60), 1 - std::exp(-1.0 / 300),
                             1 - std::exp(-1.0 / 900)};
    double load[3] = {-1, -1, -1}, want[3] = {0, 0, 0};
    int32_t running = 0, tasks = 0;
    readLoadAvg(rs(), load[0], load[1], load[2], running, tasks);
    double busy0 = 0, all0 = 0;
    ASSERT_TRUE(hostCpuTime(busy0, all0));
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    const double ticksPerStep = 5.0 * si.dwNumberOfProcessors; // 50 ms of every CPU
    for (int step = 0; step < 30; ++step) {
        // Some host time passes between two calls (no fixed sleep: the
        // kernel's counters say when).
        double busy = busy0, all = all0;
        for (int i = 0; i < 1000 && all - all0 < ticksPerStep; ++i) {
            Sleep(5);
            ASSERT_TRUE(hostCpuTime(busy, all));
        }
        readLoadAvg(rs(), load[0], load[1], load[2], running, tasks);
        ASSERT_TRUE(hostCpuTime(busy, all));
        const double u = all > all0 ? (busy - busy0) / (all - all0) * 100.0 : 0.0;
        for (int k = 0; k < 3; ++k) want[k] += (u - want[k]) * alpha[k];
        busy0 = busy;
        all0 = all;
    }
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GE(load[k], 0.0);
        EXPECT_LE(load[k], 100.0);
        // The two reads of each interval are a moment apart: a few percent
        // of the average's own value.
        EXPECT_NEAR(load[k], want[k], 0.5 + 0.1 * want[k]);
    }
    if (want[0] > 1) {
        EXPECT_GT(load[0], load[1]) << "from 0 the short average moves fastest";
        EXPECT_GT(load[1], load[2]);
    }
    std::printf("load under wine after 30 calls: %.2f %.2f %.2f, from /proc/stat %.2f %.2f %.2f\n",
                load[0], load[1], load[2], want[0], want[1], want[2]);
}

} // namespace
