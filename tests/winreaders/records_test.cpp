// The pure parts of the Windows readers, fed with the figures the platform
// calls return. These run on every build, so a fault shows on Linux too.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "metrics/platform/windows/records.h"

namespace {

using winrd::CounterItem;
using winrd::InterfaceRow;
using winrd::ProcessorTimes;

TEST(WinCpuTimes, AllCpuRecordFirstThenOnePerProcessor) {
    // {idle, kernel (includes idle), user} in 100-ns units.
    const std::vector<ProcessorTimes> procs = {{700, 1000, 200}, {50, 40, 10}, {0, 0, 0}};
    const std::vector<CpuTimes> t = winrd::cpuTimesFromProcessors(procs);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1].user, 200u);
    EXPECT_EQ(t[1].system, 300u); // kernel - idle
    EXPECT_EQ(t[1].idle, 700u);
    // Kernel time below idle time: system 0, in the record and in the sum.
    EXPECT_EQ(t[2].system, 0u);
    EXPECT_EQ(t[2].idle, 50u);
    EXPECT_EQ(t[0].user, 210u);
    EXPECT_EQ(t[0].system, 300u);
    EXPECT_EQ(t[0].idle, 750u);
    for (const CpuTimes &c : t) {
        EXPECT_EQ(c.nice + c.iowait + c.irq + c.softirq + c.steal, 0u);
    }
    EXPECT_TRUE(winrd::cpuTimesFromProcessors({}).empty());
}

TEST(WinCpuTimes, OneUnlabelledGroupOfEveryProcessor) {
    const std::vector<CpuGroup> g8 = winrd::singleCpuGroup(8);
    ASSERT_EQ(g8.size(), 1u);
    EXPECT_EQ(g8[0].label, "");
    EXPECT_EQ(g8[0].cpus, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // A failed CPU query: still one group, with no CPUs.
    const std::vector<CpuGroup> g0 = winrd::singleCpuGroup(0);
    ASSERT_EQ(g0.size(), 1u);
    EXPECT_TRUE(g0[0].cpus.empty());
}

TEST(WinMemory, BytesBecomeKibAndUsedNeverGoesNegative) {
    const struct {
        winrd::MemoryStatus in;
        MemInfo want;
    } cases[] = {
        // A commit limit of 20 GiB over 16 GiB of memory: 4 GiB of page
        // file, 3 GiB of it free (9 GiB of commit left, 6 GiB of memory).
        {{16ull << 30, 6ull << 30, 20ull << 30, 9ull << 30},
         {16ull << 20, 10ull << 20, 6ull << 20, 4ull << 20, 3ull << 20, 0, 0}},
        // No page file (wine on a host without swap): the limit is memory.
        {{16ull << 30, 6ull << 30, 16ull << 30, 6ull << 30},
         {16ull << 20, 10ull << 20, 6ull << 20, 0, 0, 0, 0}},
        // Figures that are not whole KiB round down.
        {{16ull << 30, 6ull << 30, (16ull << 30) + (3ull << 20) - 1, (6ull << 30) + 1536},
         {16ull << 20, 10ull << 20, 6ull << 20, 3071, 1, 0, 0}},
        // A limit below memory as reported, or less than 1 MiB above it
        // (wine rounds the two differently), is no page file.
        {{2047, 1023, 1535, 0}, {1, 1, 0, 0, 0, 0, 0}},
        {{16ull << 30, 6ull << 30, (16ull << 30) + 8192, 6ull << 30},
         {16ull << 20, 10ull << 20, 6ull << 20, 0, 0, 0, 0}},
        // Available above total, as reported: used 0.
        {{1ull << 30, 2ull << 30, 0, 0}, {1ull << 20, 0, 2ull << 20, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const MemInfo m = winrd::memInfoFromStatus(c.in);
        EXPECT_EQ(m.total, c.want.total);
        EXPECT_EQ(m.used, c.want.used);
        EXPECT_EQ(m.avail, c.want.avail);
        EXPECT_EQ(m.swapTotal, c.want.swapTotal);
        EXPECT_EQ(m.swapFree, c.want.swapFree);
        EXPECT_EQ(m.buffers, 0u);
        EXPECT_EQ(m.cached, 0u);
    }
}

TEST(WinLoad, AveragesStartAtZeroAndFollowUtilisation) {
    winrd::UtilisationAverages avg;
    EXPECT_EQ(avg.load1(), 0.0); // before any read
    uint64_t idle = 1000, kernel = 5000, user = 3000;
    avg.update(idle, kernel, user);
    EXPECT_EQ(avg.load1(), 0.0); // the first call only stores the counters
    // Busy at 100 % from then on: no idle time passes.
    for (int i = 0; i < 60; ++i) {
        kernel += 600;
        user += 400;
        avg.update(idle, kernel, user);
    }
    // 100 x (1 - (1 - a)^60) = 100 x (1 - e^(-60/T)) for T = 60, 300, 900.
    EXPECT_NEAR(avg.load1(), 63.21, 0.01);
    EXPECT_NEAR(avg.load5(), 18.13, 0.01);
    EXPECT_NEAR(avg.load15(), 6.45, 0.01);
}

TEST(WinLoad, HalfBusyIntervalMovesEachAverageByItsFactor) {
    winrd::UtilisationAverages avg;
    avg.update(0, 0, 0);
    // kernel 100 (of which idle 50) + user 0: busy 50 of 100.
    avg.update(50, 100, 0);
    EXPECT_DOUBLE_EQ(avg.load1(), 50.0 * 0.01652854617838251);
    EXPECT_DOUBLE_EQ(avg.load5(), 50.0 * 0.0033277839454767255);
    EXPECT_DOUBLE_EQ(avg.load15(), 50.0 * 0.0011104940557207232);
    // No time passed: utilisation 0 pulls the averages down.
    const double before = avg.load1();
    avg.update(50, 100, 0);
    EXPECT_LT(avg.load1(), before);
}

TEST(WinLoad, ProcessCountFromTheBytesReturned) {
    EXPECT_EQ(winrd::processCountFromBytes(4096, true), 1024); // a full buffer caps at 1024
    EXPECT_EQ(winrd::processCountFromBytes(400, true), 100);
    EXPECT_EQ(winrd::processCountFromBytes(400, false), 0);
}

TEST(WinThermal, TenthsOfKelvinBecomeCelsius) {
    const SensorInfo warm = winrd::sensorFromThermalZone(true, 3032);
    EXPECT_TRUE(warm.hasTemp);
    EXPECT_NEAR(warm.tempC, 30.05, 1e-9);
    EXPECT_FALSE(winrd::sensorFromThermalZone(true, 0).hasTemp);
    EXPECT_FALSE(winrd::sensorFromThermalZone(true, -5).hasTemp);
    EXPECT_FALSE(winrd::sensorFromThermalZone(false, 3032).hasTemp); // no zone
    EXPECT_FALSE(warm.hasPower);
    EXPECT_FALSE(warm.hasFan);
}

TEST(WinText, Utf16ToUtf8) {
    const struct {
        std::u16string in;
        std::string want;
    } cases[] = {
        {u"Ethernet", "Ethernet"},
        {u"WLAN-Verbindung \u00e4", "WLAN-Verbindung \xc3\xa4"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},                           // a surrogate pair
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xef\xbf\xbdx"}, // lone high surrogate
        {std::u16string(1, char16_t(0xDC00)), "\xef\xbf\xbd"},         // lone low surrogate
        {u"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(winrd::utf16ToUtf8(c.in.data(), static_cast<int>(c.in.size())), c.want);
    }
    EXPECT_EQ(winrd::utf16ToUtf8(nullptr, 3), "");
    EXPECT_EQ(winrd::utf16ToUtf8(u"abc", 0), "");
    EXPECT_EQ(winrd::utf16ToUtf8(u"abc", -1), "");
    EXPECT_EQ(winrd::utf16ToUtf8(u"abc", 2), "ab");
}

TEST(WinNet, FilterAndTunnelInterfacesAreLeftOut) {
    const struct {
        std::u16string alias;
        bool junk;
    } cases[] = {
        {u"Ethernet-WFP Native MAC Layer LightWeight Filter-0000", true},
        {u"Ethernet-QoS Packet Scheduler-0000", true},
        {u"vEthernet-Virtual Switch Extension Filter", true},
        {u"Hyper-V VMSwitch Extension Adapter", true},
        {u"Microsoft Kernel Debugger Network Adapter", true},
        {u"Teredo Tunneling Pseudo-Interface", true},
        {u"Microsoft Wi-Fi Direct Virtual Adapter #2", true},
        {u"Bluetooth Network Connection", true},
        {u"Ethernet wfp", false}, // the match is case-sensitive
        {u"Ethernet", false},
        {u"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(winrd::isJunkIface(c.alias), c.junk)
            << winrd::utf16ToUtf8(c.alias.data(), static_cast<int>(c.alias.size()));
    }
}

TEST(WinNet, RowsInTableOrderWithLoopbackAndJunkLeftOut) {
    const std::vector<InterfaceRow> rows = {
        {1, u"Loopback Pseudo-Interface 1", 24, 5, 5},
        {12, u"Ethernet", 6, 1000, 2000},
        {7, u"", 6, 1, 2},
        {13, u"Ethernet-WFP 802.3 MAC Layer LightWeight Filter-0000", 6, 1000, 2000},
        {14, u"WLAN \u00e4", 71, 18446744073709551615ull, 0}, // counters passed on unchanged
        {15, u"Ethernet", 24, 9, 9},                          // loopback whatever its alias
    };
    const std::vector<NetSample> s = winrd::netSamplesFromRows(rows);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].name, "Ethernet");
    EXPECT_EQ(s[0].rxBytes, 1000u);
    EXPECT_EQ(s[0].txBytes, 2000u);
    EXPECT_EQ(s[1].name, "if7");
    EXPECT_EQ(s[2].name, "WLAN \xc3\xa4");
    EXPECT_EQ(s[2].rxBytes, 18446744073709551615ull);
}

TEST(WinDisks, CounterInstancesBecomeRatesWithoutTotal) {
    const std::vector<CounterItem> read = {
        {u"0 C:", 100}, {u"1 D:", 200}, {u"_Total", 300}, {u"", 7}, {u"1 D:", 250}};
    const std::vector<CounterItem> write = {{u"0 C:", 10}, {u"x", 20}, {u"_Total", 30},
                                            {u"", 1},      {u"y", 25}, {u"extra", 99}};
    const auto rates = winrd::diskRatesFromCounters(read, write);
    ASSERT_EQ(rates.size(), 2u);
    // Names come from the read array; values by position; the later "1 D:" wins.
    EXPECT_EQ(rates.at("0 C:"), std::make_pair(100.0, 10.0));
    EXPECT_EQ(rates.at("1 D:"), std::make_pair(250.0, 25.0));
    // Only the positions both arrays have.
    EXPECT_TRUE(winrd::diskRatesFromCounters(read, {}).empty());
}

TEST(WinDisks, RatesIntegrateIntoWholeSectors) {
    winrd::SectorIntegrator integ;
    const int64_t quarter = 250'000'000; // ns
    std::map<std::string, std::pair<double, double>> rates = {{"0 C:", {1048576.0, 1000.0}},
                                                              {"1 D:", {0.0, 512.0 * 4}}};
    // First call: 0.0001 s, so 1 MiB/s adds 0.2 sectors (truncated away).
    std::vector<DiskSample> s = integ.add(rates, 5 * quarter);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "0 C:");
    EXPECT_EQ(s[0].readSectors, 0u);
    for (int i = 2; i <= 4; ++i) s = integ.add(rates, (4 + i) * quarter);
    // 1 MiB/s for 0.25 s is 512 sectors per call.
    EXPECT_EQ(s[0].readSectors, 3u * 512);
    // 1000 B/s for 0.25 s is 250 bytes: nothing per call.
    EXPECT_EQ(s[0].writeSectors, 0u);
    EXPECT_EQ(s[1].writeSectors, 3u); // 2048 B/s x 0.25 s = 1 sector per call
    // A disk missing from a call is not listed; it keeps its count for later.
    s = integ.add({{"1 D:", {0.0, 2048.0}}}, 9 * quarter);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].writeSectors, 4u);
    // A clock that did not move counts 0.0001 s; bad rates add nothing.
    s = integ.add({{"0 C:", {-5.0, NAN}}}, 9 * quarter);
    EXPECT_EQ(s[0].readSectors, 3u * 512);
    EXPECT_EQ(s[0].writeSectors, 0u);
}

TEST(WinDrives, DriveListAndFreeSpace) {
    const char buf[] = "C:\\\0D:\\\0Z:\\\0\0garbage";
    const std::vector<std::string> roots = winrd::splitDriveRoots(buf, sizeof buf);
    EXPECT_EQ(roots, (std::vector<std::string>{"C:\\", "D:\\", "Z:\\"}));
    EXPECT_TRUE(winrd::splitDriveRoots(buf, 0).empty());
    // A buffer cut inside a root keeps the part that is there.
    EXPECT_EQ(winrd::splitDriveRoots(buf, 6), (std::vector<std::string>{"C:\\", "D:"}));

    FsMount m;
    ASSERT_TRUE(winrd::fsMountFromDrive("C:\\", 40, 100, m));
    EXPECT_EQ(m.device, "C:\\");
    EXPECT_EQ(m.mount, "C:");
    EXPECT_EQ(m.type, "");
    EXPECT_EQ(m.total, 100u);
    EXPECT_EQ(m.used, 60u);                                 // quota-reserved space counts as used
    EXPECT_FALSE(winrd::fsMountFromDrive("D:\\", 0, 0, m)); // size 0 is left out
    ASSERT_TRUE(winrd::fsMountFromDrive("E:\\", 200, 100, m));
    EXPECT_EQ(m.used, 0u); // more free than total, as reported
}

} // namespace
