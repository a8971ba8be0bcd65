// The sampling cycle fed with scripted readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "metrics/disk_tree.h"
#include "metrics/sys_monitor.h"

namespace {

// Readings the next update() will see; tests change them between cycles.
struct Script {
    int64_t now = 5'000'000'000;
    std::vector<CpuTimes> cpu;
    std::vector<CpuGroup> groups{{"", {0, 1}}};
    std::vector<NetSample> net;
    std::vector<DiskSample> disks;
    std::vector<FsMount> fs;
    MemInfo mem{1000, 400, 600, 0, 0, 10, 20};
    int ccdCalls = 0;
};

// The lambdas hold references to the script, so a change to it is seen at the monitor's next
// reading. The Script must outlive the SysMonitor, which is why each test declares it first. Load,
// uptime and sensor figures are fixed, as no test varies them.
ReaderSet scripted(Script &s) {
    ReaderSet r;
    r.monotonicNs = [&s] { return s.now; };
    r.cpuTimes = [&s](std::vector<CpuTimes> &out) { out = s.cpu; };
    // Counting the calls lets a test show that the groups were already read during construction,
    // before the first update().
    r.ccdGroups = [&s] {
        ++s.ccdCalls;
        return s.groups;
    };
    r.memInfo = [&s] { return s.mem; };
    r.loadAvg = [](double &a, double &b, double &c, int32_t &run, int32_t &total) {
        a = 1.5, b = 1.0, c = 0.5, run = 2, total = 99;
    };
    r.uptime = [] { return 1234.5; };
    r.netDev = [&s](std::vector<NetSample> &out) { out = s.net; };
    r.diskSectors = [&s](std::vector<DiskSample> &out) { out = s.disks; };
    r.fsMounts = [&s](std::vector<FsMount> &out) { out = s.fs; };
    // The disk tree builder is the real one and not a script, so the disk expectations below also
    // cover its ordering and its fallback to mounts.
    r.diskTree = buildDiskTree;
    r.cpuSensors = [] {
        SensorInfo i;
        i.hasTemp = true;
        i.tempC = 48.5;
        return i;
    };
    return r;
}

// All-CPU record plus two CPUs; each CPU adds the given ticks per kind.
std::vector<CpuTimes> cpuAt(uint64_t k) {
    // The coefficients of each CPU add up to 100, so raising k by one passes 100 ticks and each
    // kind's percentage equals its coefficient.
    CpuTimes a{10 * k, 1 * k, 5 * k, 80 * k, 1 * k, 1 * k, 1 * k, 1 * k};
    CpuTimes b{30 * k, 0, 10 * k, 60 * k, 0, 0, 0, 0};
    // CPU b has zero nice, iowait, irq, softirq and steal, so a's values alone are already the
    // sums. One step of k adds 200 ticks here: user 40 of 200 is 20 %, idle 140 of 200 is 70 %.
    CpuTimes all{a.user + b.user, a.nice, a.system + b.system, a.idle + b.idle,
                 a.iowait,        a.irq,  a.softirq,           a.steal};
    return {all, a, b};
}

// Usage fields are percentages, so this gives about 100 when ticks elapsed and exactly 0 when no
// usage could be worked out.
double sum(const CpuUsage &u) {
    return u.user + u.nice + u.system + u.idle + u.iowait + u.irq + u.softirq + u.steal;
}

TEST(SysMonitor, FirstCycleHasNoUsageOrRatesButRealFigures) {
    Script s;
    s.cpu = cpuAt(100);
    s.net = {{"eth0", 5000, 7000}};
    s.disks = {{"sda", 100, 200}};
    s.fs = {{"/dev/sda1", "/", "ext4", 10, 100}};
    SysMonitor m(scripted(s));
    EXPECT_EQ(s.ccdCalls, 1);
    EXPECT_EQ(m.metrics().groups.size(), 1u);
    EXPECT_FALSE(m.havePrev());
    m.update();
    const SysMetrics &x = m.metrics();
    EXPECT_TRUE(x.cpus.empty());
    EXPECT_EQ(sum(x.agg), 0.0);
    // With no earlier sample to measure from, dt is a nominal one second, although the scripted
    // clock already stands at five.
    EXPECT_DOUBLE_EQ(m.dt(), 1.0);
    ASSERT_EQ(x.net.size(), 1u);
    EXPECT_EQ(x.net[0].rxRate, 0.0);
    // Totals count from the first counter value seen for a name, so the 5000 bytes already on the
    // counter are the base and not traffic.
    EXPECT_EQ(x.net[0].rxTotal, 0u);
    EXPECT_EQ(x.net[0].txTotal, 0u);
    ASSERT_EQ(x.disks.size(), 1u);
    EXPECT_EQ(x.disks[0].readRate, 0.0);
    EXPECT_EQ(x.mem.total, 1000u);
    EXPECT_EQ(x.procsTotal, 99);
    EXPECT_EQ(x.procsRunning, 2);
    EXPECT_DOUBLE_EQ(x.load[0], 1.5);
    EXPECT_DOUBLE_EQ(x.uptime, 1234.5);
    EXPECT_EQ(x.fs.size(), 1u);
    EXPECT_TRUE(x.sensors.hasTemp);
    EXPECT_TRUE(x.zfs.empty());
    EXPECT_TRUE(m.havePrev());
    EXPECT_EQ(m.lastTime(), s.now);
}

TEST(SysMonitor, SecondCycleComputesUsageAndRatesOverDt) {
    Script s;
    s.cpu = cpuAt(100);
    s.net = {{"eth0", 5000, 7000}};
    s.disks = {{"sda", 100, 200}};
    SysMonitor m(scripted(s));
    m.update();
    // A quarter second makes dt matter: 1000 received bytes become 4000 per second, while CPU
    // percentages depend on ticks alone and stay independent of it.
    s.now += 250'000'000;
    s.cpu = cpuAt(101);
    s.net = {{"eth0", 6000, 7500}};
    s.disks = {{"sda", 110, 204}};
    m.update();
    const SysMetrics &x = m.metrics();
    EXPECT_DOUBLE_EQ(m.dt(), 0.25);
    ASSERT_EQ(x.cpus.size(), 2u);
    // CPU a: 100 ticks, 10 user, 80 idle, 1 of each small kind.
    EXPECT_DOUBLE_EQ(x.cpus[0].user, 10.0);
    EXPECT_DOUBLE_EQ(x.cpus[0].idle, 80.0);
    EXPECT_DOUBLE_EQ(x.cpus[0].steal, 1.0);
    EXPECT_DOUBLE_EQ(x.cpus[1].user, 30.0);
    EXPECT_DOUBLE_EQ(x.agg.user, 20.0); // 40 of 200 ticks
    EXPECT_DOUBLE_EQ(x.agg.idle, 70.0);
    // Percentages come from divisions, so their sum is compared with a tolerance.
    for (const CpuUsage &u : x.cpus) EXPECT_NEAR(sum(u), 100.0, 1e-9);
    EXPECT_NEAR(sum(x.agg), 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(x.net[0].rxRate, 4000.0);
    EXPECT_DOUBLE_EQ(x.net[0].txRate, 2000.0);
    EXPECT_EQ(x.net[0].rxTotal, 1000u);
    EXPECT_EQ(x.net[0].txTotal, 500u);
    // Disk counters are in sectors of 512 bytes: 10 sectors in 0.25 s is 20480 bytes per second.
    EXPECT_DOUBLE_EQ(x.disks[0].readRate, 10 * 512 / 0.25);
    EXPECT_DOUBLE_EQ(x.disks[0].writeRate, 4 * 512 / 0.25);
}

TEST(SysMonitor, CyclesUnderOneMillisecondApartUseTheFloor) {
    Script s;
    s.net = {{"eth0", 0, 0}};
    SysMonitor m(scripted(s));
    m.update();
    // 10 bytes over the real 0.2 ms would read as 50000 per second; over the 1 ms floor they give
    // 10000. The floor also keeps a zero or negative interval out of the division.
    s.now += 200'000; // 0.2 ms
    s.net = {{"eth0", 10, 0}};
    m.update();
    EXPECT_DOUBLE_EQ(m.dt(), 0.001);
    EXPECT_DOUBLE_EQ(m.metrics().net[0].rxRate, 10000.0);
    s.now -= 5'000'000; // a clock that steps back still gives the floor
    m.update();
    EXPECT_DOUBLE_EQ(m.dt(), 0.001);
}

TEST(SysMonitor, CpuCountChangeSkipsOneCycle) {
    Script s;
    s.cpu = cpuAt(100);
    SysMonitor m(scripted(s));
    m.update();
    s.cpu = cpuAt(101);
    // Two records now face three from the cycle before, so they can't be paired and the cycle
    // reports no usage. The short reading still becomes the new baseline, which is why the next
    // cycle works again.
    s.cpu.pop_back(); // a CPU went offline
    s.now += 1'000'000'000;
    m.update();
    EXPECT_TRUE(m.metrics().cpus.empty());
    EXPECT_EQ(sum(m.metrics().agg), 0.0);
    s.cpu = cpuAt(102);
    s.cpu.pop_back();
    s.now += 1'000'000'000;
    m.update();
    EXPECT_EQ(m.metrics().cpus.size(), 1u);
    // Ticks are measured from the shortened reading at step 101, not from the first one: user goes
    // from 1010 to 1020 within 100 ticks.
    EXPECT_DOUBLE_EQ(m.metrics().cpus[0].user, 10.0);
    // The group list stays as the constructor found it.
    EXPECT_EQ(m.metrics().groups[0].cpus.size(), 2u);
}

TEST(SysMonitor, EmptyCpuReadingAndNoElapsedTicks) {
    Script s;
    s.cpu = cpuAt(100);
    SysMonitor m(scripted(s));
    m.update();
    s.cpu.clear();
    // The clock stands still throughout this test, which doesn't matter for CPU usage because it
    // is a share of ticks and not of time.
    m.update();
    EXPECT_TRUE(m.metrics().cpus.empty());
    s.cpu = cpuAt(100);
    m.update(); // counts differ from the empty reading
    EXPECT_TRUE(m.metrics().cpus.empty());
    m.update(); // same counters again: no ticks elapsed
    // Matching record counts are enough to list the CPUs. With a tick total of zero each share
    // must come out as 0 and not as a division by zero.
    ASSERT_EQ(m.metrics().cpus.size(), 2u);
    EXPECT_EQ(sum(m.metrics().cpus[0]), 0.0);
    EXPECT_EQ(sum(m.metrics().agg), 0.0);
}

TEST(SysMonitor, CpuKindGoingBackwardsStaysWithinRange) {
    Script s;
    // The all-CPU record and the single CPU carry the same figures, so both paths can be checked
    // against the same percentages.
    s.cpu = {{100, 0, 100, 1000, 50, 0, 0, 0}, {100, 0, 100, 1000, 50, 0, 0, 0}};
    SysMonitor m(scripted(s));
    m.update();
    // iowait stepped back by 10 ticks while 100 other ticks passed.
    s.cpu = {{120, 0, 120, 1060, 40, 0, 0, 0}, {120, 0, 120, 1060, 40, 0, 0, 0}};
    m.update();
    const CpuUsage &u = m.metrics().agg;
    // A kind that steps back counts as zero ticks, in its own share and in the total alike. The
    // differences are then 20 user, 20 system and 60 idle, 100 in all; letting the -10 into the
    // total would make it 90 and push the others above their true share.
    EXPECT_EQ(u.iowait, 0.0);
    EXPECT_DOUBLE_EQ(u.user, 20.0);
    EXPECT_DOUBLE_EQ(u.idle, 60.0);
    EXPECT_NEAR(sum(u), 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(m.metrics().cpus[0].system, 20.0);
}

TEST(SysMonitor, CountersGoingBackwardsGiveZeroRates) {
    Script s;
    s.net = {{"eth0", 10000, 10000}};
    s.disks = {{"sda", 1000, 1000}};
    SysMonitor m(scripted(s));
    m.update();
    s.now += 1'000'000'000;
    s.net = {{"eth0", 400, 20000}}; // driver reset on receive only
    s.disks = {{"sda", 10, 1001}};
    m.update();
    const SysMetrics &x = m.metrics();
    EXPECT_EQ(x.net[0].rxRate, 0.0);
    // Each direction is judged separately, so the receive reset doesn't spoil the transmit rate.
    EXPECT_DOUBLE_EQ(x.net[0].txRate, 10000.0);
    EXPECT_EQ(x.net[0].rxTotal, 0u); // below the base: 0, base not moved
    EXPECT_EQ(x.net[0].txTotal, 10000u);
    EXPECT_EQ(x.disks[0].readRate, 0.0);
    EXPECT_DOUBLE_EQ(x.disks[0].writeRate, 512.0);
    s.now += 1'000'000'000;
    // The rate and the total use different references: the rate compares with the previous reading
    // (10400 - 400), the total with the first one (10400 - 10000).
    s.net = {{"eth0", 10400, 20000}};
    m.update();
    EXPECT_DOUBLE_EQ(m.metrics().net[0].rxRate, 10000.0); // from the new value
    EXPECT_EQ(m.metrics().net[0].rxTotal, 400u);
}

// Two memories per interface are told apart here. The previous counter lasts one cycle and feeds
// the rate; the base from the first appearance survives an absence and feeds the total. For wlan0
// the base is 5000, so its return at 9000 gives a total of 4000 but no rate.
TEST(SysMonitor, InterfaceSeenLateVanishingAndReturning) {
    Script s;
    s.net = {{"eth0", 100, 100}};
    SysMonitor m(scripted(s));
    m.update();
    s.now += 1'000'000'000;
    s.net = {{"eth0", 200, 100}, {"wlan0", 5000, 6000}}; // wlan0 first seen
    m.update();
    ASSERT_EQ(m.metrics().net.size(), 2u);
    EXPECT_EQ(m.metrics().net[1].rxRate, 0.0);
    EXPECT_EQ(m.metrics().net[1].rxTotal, 0u);
    s.now += 1'000'000'000;
    s.net = {{"eth0", 300, 100}}; // wlan0 gone for a cycle
    m.update();
    ASSERT_EQ(m.metrics().net.size(), 1u);
    s.now += 1'000'000'000;
    s.net = {{"wlan0", 9000, 6500}, {"eth0", 400, 100}};
    m.update();
    const SysMetrics &x = m.metrics();
    ASSERT_EQ(x.net.size(), 2u);
    EXPECT_EQ(x.net[0].name, "wlan0");  // the reader's order
    EXPECT_EQ(x.net[0].rxRate, 0.0);    // no previous counter after the gap
    EXPECT_EQ(x.net[0].rxTotal, 4000u); // from its first appearance
    EXPECT_EQ(x.net[0].txTotal, 500u);
    EXPECT_DOUBLE_EQ(x.net[1].rxRate, 100.0);
    EXPECT_EQ(x.net[1].rxTotal, 300u);
}

TEST(SysMonitor, DuplicateInterfaceNamesKeepTheLaterCounters) {
    Script s;
    s.net = {{"tap", 100, 0}, {"tap", 1000, 0}};
    SysMonitor m(scripted(s));
    m.update();
    s.now += 1'000'000'000;
    s.net = {{"tap", 1100, 0}};
    m.update();
    // Measured from the second entry, 1100 - 1000 is 100; had the first one been kept, the rate
    // would read 1000.
    EXPECT_DOUBLE_EQ(m.metrics().net[0].rxRate, 100.0);
}

TEST(SysMonitor, DiskThatAppearsStartsAtZero) {
    Script s;
    s.disks = {{"sda", 100, 100}};
    SysMonitor m(scripted(s));
    m.update();
    s.now += 1'000'000'000;
    s.disks = {{"sda", 102, 100}, {"sdb", 9000, 9000}};
    m.update();
    const SysMetrics &x = m.metrics();
    ASSERT_EQ(x.disks.size(), 2u);
    EXPECT_EQ(x.disks[0].name, "sda");
    EXPECT_DOUBLE_EQ(x.disks[0].readRate, 1024.0);
    EXPECT_EQ(x.disks[1].name, "sdb");
    EXPECT_EQ(x.disks[1].readRate, 0.0);
    s.now += 1'000'000'000;
    // sdb moves from second to first place as sda leaves. Its one new sector still gives 512 bytes
    // per second, because the previous counter is found by name.
    s.disks = {{"sdb", 9001, 9000}};
    m.update();
    ASSERT_EQ(m.metrics().disks.size(), 1u);
    EXPECT_DOUBLE_EQ(m.metrics().disks[0].readRate, 512.0);
    s.now += 1'000'000'000;
    s.disks.clear(); // counters gone: the per-filesystem fallback
    s.fs = {{"/dev/sdb1", "/data", "ext4", 1, 2}};
    m.update();
    ASSERT_EQ(m.metrics().disks.size(), 1u);
    EXPECT_EQ(m.metrics().disks[0].name, "/data");
    s.now += 1'000'000'000;
    s.disks = {{"sdb", 9100, 9000}};
    m.update(); // back one cycle after the empty reading: no rate yet
    EXPECT_EQ(m.metrics().disks[0].readRate, 0.0);
}

TEST(SysMonitor, ResetThenUpdateIsLikeAFirstCycleButTotalsGoOn) {
    Script s;
    s.cpu = cpuAt(100);
    s.net = {{"eth0", 1000, 1000}};
    s.disks = {{"sda", 10, 10}};
    SysMonitor m(scripted(s));
    m.update();
    s.now += 1'000'000'000;
    s.cpu = cpuAt(101);
    s.net = {{"eth0", 2000, 1500}};
    m.update();
    ASSERT_EQ(m.metrics().cpus.size(), 2u);
    // Taken before reset() to show that the call leaves the last sample time alone while it clears
    // the flags and dt.
    int64_t last = m.lastTime();
    m.reset();
    EXPECT_FALSE(m.havePrev());
    EXPECT_FALSE(m.havePrevCpu());
    EXPECT_DOUBLE_EQ(m.dt(), 1.0);
    EXPECT_EQ(m.lastTime(), last);
    EXPECT_EQ(m.metrics().cpus.size(), 2u); // the last sample stays visible
    // The long pause would give a dt of 30 if the old time were still used; after a reset the
    // nominal second applies instead.
    s.now += 30'000'000'000;
    s.cpu = cpuAt(500);
    s.net = {{"eth0", 9000, 1500}};
    s.disks = {{"sda", 5000, 10}};
    m.update();
    const SysMetrics &x = m.metrics();
    EXPECT_DOUBLE_EQ(m.dt(), 1.0);
    EXPECT_TRUE(x.cpus.empty());
    EXPECT_EQ(sum(x.agg), 0.0);
    EXPECT_EQ(x.net[0].rxRate, 0.0);
    EXPECT_EQ(x.disks[0].readRate, 0.0);
    // Reset drops the previous counters but not the bases, so the total still runs from the very
    // first reading: 9000 - 1000.
    EXPECT_EQ(x.net[0].rxTotal, 8000u);
    EXPECT_EQ(x.net[0].txTotal, 500u);
}

} // namespace

// Interfaces and disks matched to the previous cycle by name whatever their
// positions: reordered, one added in front, one gone, then the order back.
// Each keeps its own rate and total, and the lists keep the reader's order.
constexpr int kIfaces = 1024;

TEST(SysMonitor, CountersFollowTheirNamesWhenTheOrderChanges) {
    // Interface i gains i + 1 bytes per cycle, a different rate for each, so a counter matched to
    // the wrong name shows up as a wrong figure.
    auto counters = [](int i, int cycle) {
        return uint64_t(1000) * uint64_t(i) + uint64_t(cycle) * uint64_t(i + 1);
    };
    // Cycles 0 and 4 use plain ascending order. The extra interface, number 1024, exists in cycle
    // 2 alone, and number 512 is missing in cycle 3 alone.
    auto names = [](int cycle) {
        std::vector<int> order(kIfaces);
        for (int i = 0; i < kIfaces; ++i) order[i] = i;
        if (cycle == 1) std::reverse(order.begin(), order.end());
        if (cycle == 2) order.insert(order.begin(), kIfaces); // a new one in front
        if (cycle == 3) order.erase(order.begin() + kIfaces / 2);
        return order;
    };
    Script s;
    SysMonitor m(scripted(s));
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        s.net.clear();
        s.disks.clear();
        for (int i : names(cycle))
            s.net.push_back({"if" + std::to_string(i), counters(i, cycle), 2 * counters(i, cycle)});
        // The disks are vdb, vdc and vdd, with vdc left out of cycle 3. Each gains 8 * i sectors
        // per cycle, so vdb reads at 8 * 512 = 4096 bytes per second.
        for (int i : {1, 2, 3})
            if (cycle != 3 || i != 2)
                s.disks.push_back({"vd" + std::string(1, char('a' + i)), 8u * cycle * i, 0});
        m.update();
        // Advancing after update() puts exactly one second between samples, so a rate equals the
        // plain counter difference and can be compared exactly.
        s.now += 1'000'000'000;
        const SysMetrics &x = m.metrics();
        // Equal sizes must hold before the loop, which indexes the script's list with positions
        // from the result.
        ASSERT_EQ(x.net.size(), s.net.size());
        for (size_t k = 0; k < x.net.size(); ++k) {
            // The number in the name recovers which interface this is, independent of its
            // position.
            const int i = std::stoi(x.net[k].name.substr(2));
            ASSERT_EQ(x.net[k].name, s.net[k].name);
            const bool seenBefore =
                cycle > 0 && !(cycle == 2 && i == kIfaces) && !(cycle == 4 && i == kIfaces / 2);
            // A name absent last cycle has no rate; its total runs from its
            // first appearance (if1024 from cycle 2, if512 from cycle 0).
            EXPECT_EQ(x.net[k].rxRate, seenBefore ? double(i + 1) : 0.0) << x.net[k].name;
            EXPECT_EQ(x.net[k].txRate, seenBefore ? double(2 * (i + 1)) : 0.0) << x.net[k].name;
            const int first = i == kIfaces ? 2 : 0;
            EXPECT_EQ(x.net[k].rxTotal, counters(i, cycle) - counters(i, first)) << x.net[k].name;
        }
        ASSERT_EQ(x.disks.size(), s.disks.size());
        for (const DiskTree &d : x.disks) {
            // The third letter maps back to i, 'b' being 1, so the expected rate follows the
            // disk's name.
            const int i = d.name[2] - 'a';
            const bool seenBefore = cycle > 0 && !(cycle == 4 && i == 2);
            EXPECT_EQ(d.readRate, seenBefore ? 8.0 * i * 512 : 0.0) << d.name;
        }
    }
}
