// Parsers of /proc/stat, meminfo, loadavg, uptime, net/dev and diskstats.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "metrics/platform/linux/field_scan.h"
#include "metrics/platform/linux/parsers.h"

namespace {

// One bad or missing line fails a whole /proc/stat, so the parser's result is all or nothing. Slot
// 0 holds the all-CPU line and the per-CPU lines follow in file order. The numbers vector takes
// the number from each label, so it is one shorter than the times: nums[i] belongs to out[i + 1].
TEST(ProcStat, ParsesEveryCpuLineWithAllEightKinds) {
    std::vector<CpuTimes> out;
    std::vector<uint32_t> nums;
    ASSERT_TRUE(parseProcStat("cpu  10 1 5 100 2 3 4 6 7 8\n"
                              "cpu0 4 1 2 50 1 1 2 3 0 0\n"
                              "cpu3 6 0 3 50 1 2 2 3 0 0\n"
                              "intr 5 0\nprocs_running 2\n",
                              out, &nums));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].user, 10u);
    EXPECT_EQ(out[0].idle, 100u);
    EXPECT_EQ(out[0].steal, 6u); // guest fields after steal are not added
    // Slot 2 is cpu3, the second per-CPU line. A slot follows the order of lines, not the CPU
    // number, so with CPUs offline the number has to come from nums.
    EXPECT_EQ(out[2].irq, 2u);
    EXPECT_EQ(nums, (std::vector<uint32_t>{0, 3})); // cpu1, cpu2 offline
}

// Four counters are the least a line may have. The values 4 3 2 1 differ, so system = 2 shows that
// the third column was taken; the kinds after idle must read as zero rather than hold leftovers.
// The numbers argument is optional and left out here.
TEST(ProcStat, OldKernelLinesWithFourFieldsLeaveTheRestZero) {
    std::vector<CpuTimes> out;
    ASSERT_TRUE(parseProcStat("cpu 4 3 2 1\ncpu0 4 3 2 1\n", out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].system, 2u);
    EXPECT_EQ(out[1].iowait, 0u);
    EXPECT_EQ(out[1].steal, 0u);
}

// Several cases begin with a good all-CPU line and fail later, so a parser that stored entries as
// it went has to drop them again before it returns false.
TEST(ProcStat, MalformedInputGivesEmpty) {
    const char *cases[] = {
        "",
        "\n\n",
        "intr 1 2 3\n",
        "cpu0 1 2 3 4\n",                           // no all-CPU line
        "cpu 1 2 3 4\n",                            // no per-CPU line
        "cpu 1 2 3\ncpu0 1 2 3\n",                  // too few fields
        "cpu 1 2 3 4\ncpu0 1 2 x 4\n",              // not a number
        "cpu 1 2 3 4\ncpu0 1 2 3 4\ncpu 1 2 3 4\n", // repeated all-CPU line
        "cpu 1 2 3 4\ncpux 1 2 3 4\n",              // bad CPU number
        "cpu 1 2 3 4\ncpu0 1 2 3 -4\n",
        "cpu 1 2 3 4\ncpu0 1 2 3 99999999999999999999999\n", // overflow
        "cpu 1 2 3 4\ncpu0 1 2",                             // truncated file
    };
    for (const char *text : cases) {
        // Both vectors start with one entry. Without it, the emptiness checks below would also
        // pass for a parser that returned early and never cleared its outputs.
        std::vector<CpuTimes> out{CpuTimes{}};
        std::vector<uint32_t> nums{7};
        EXPECT_FALSE(parseProcStat(text, out, &nums)) << text;
        EXPECT_TRUE(out.empty()) << text;
        EXPECT_TRUE(nums.empty()) << text;
    }
}

// There is no failure verdict here: a missing key, a missing value, a negative one, or one past
// int32_t such as 99999999999 all read as 0, the same as a true zero. The key is also found on a
// first line and on a last line without a newline.
TEST(ProcStat, ProcsRunning) {
    struct Case {
        const char *text;
        int32_t want;
    } cases[] = {
        {"cpu 1 2 3 4\nprocs_running 7\nprocs_blocked 1\n", 7},
        {"procs_running 0", 0},
        {"procs_blocked 4\n", 0},
        {"procs_running\n", 0},
        {"procs_running -3\n", 0},
        {"procs_running 99999999999\n", 0},
        {"", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(parseProcsRunning(c.text), c.want) << c.text;
}

// Wanted figures run total, used, avail, swapTotal, swapFree, buffers, cached. In the full case
// used is 1000 - 600 = 400 and cached is 300 + 20 - 40 = 280: reclaimable slab is added and shared
// memory taken off. Without MemAvailable the estimate is 100 + 50 + 300 = 450, which leaves 550
// used. Both subtractions stop at zero: available 4000 of 1000 gives used 0, and a cache of 5 less
// 90 gives 0. Only a missing or unreadable MemTotal fails the parse.
TEST(MemInfo, Table) {
    struct Case {
        const char *name;
        const char *text;
        bool ok;
        MemInfo want;
    } cases[] = {
        {"full",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 600 kB\nBuffers: 50 kB\n"
         "Cached: 300 kB\nShmem: 40 kB\nSReclaimable: 20 kB\nSwapTotal: 500 kB\nSwapFree: 200 kB\n",
         true, MemInfo{1000, 400, 600, 500, 200, 50, 280}},
        {"no MemAvailable: free + buffers + cached",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 300 kB\n", true,
         MemInfo{1000, 550, 450, 0, 0, 50, 300}},
        {"container: available above total", "MemTotal: 1000 kB\nMemAvailable: 4000 kB\n", true,
         MemInfo{1000, 0, 4000, 0, 0, 0, 0}},
        {"shmem larger than the cache",
         "MemTotal: 1000 kB\nMemAvailable: 10 kB\nCached: 5 kB\nShmem: 90 kB\n", true,
         MemInfo{1000, 990, 10, 0, 0, 0, 0}},
        {"no MemTotal", "MemFree: 100 kB\nMemAvailable: 10 kB\n", false, MemInfo{}},
        {"empty", "", false, MemInfo{}},
        {"garbage", "MemTotal: lots\n:::\n\n", false, MemInfo{}},
        // An unreadable MemAvailable falls back to the estimate (nothing free here).
        {"truncated value", "MemTotal: 2048 kB\nMemAvailable: ", true,
         MemInfo{2048, 2048, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Every figure starts at 1, so one the parser leaves untouched shows up as a mismatch.
        // This also holds for the failing cases, which must come back as a default MemInfo.
        MemInfo got{1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(parseMemInfo(c.text, got), c.ok) << c.name;
        EXPECT_EQ(got.total, c.want.total) << c.name;
        EXPECT_EQ(got.used, c.want.used) << c.name;
        EXPECT_EQ(got.avail, c.want.avail) << c.name;
        EXPECT_EQ(got.swapTotal, c.want.swapTotal) << c.name;
        EXPECT_EQ(got.swapFree, c.want.swapFree) << c.name;
        EXPECT_EQ(got.buffers, c.want.buffers) << c.name;
        EXPECT_EQ(got.cached, c.want.cached) << c.name;
    }
}

// Only the leading figures count: three for the load, one for the uptime. What follows them, such
// as 2/1234 and the last process id, is not looked at.
TEST(LoadAvgUptime, Table) {
    double load[3];
    ASSERT_TRUE(parseLoadAvg("0.52 1.50 12.25 2/1234 5678\n", load));
    EXPECT_DOUBLE_EQ(load[0], 0.52);
    EXPECT_DOUBLE_EQ(load[1], 1.50);
    EXPECT_DOUBLE_EQ(load[2], 12.25);
    // In "0.1 0.2 0.3x" two good figures come before the bad one, and they too must be reset: the
    // output is three loads or three zeros. A negative load is refused like text.
    for (const char *bad : {"", "0.5 0.4", "a b c", "0.1 -2 0.3", "0.1 0.2 0.3x"}) {
        double l[3] = {9, 9, 9};
        EXPECT_FALSE(parseLoadAvg(bad, l)) << bad;
        EXPECT_EQ(l[0] + l[1] + l[2], 0.0) << bad;
    }
    double up = -1;
    EXPECT_TRUE(parseUptime("3600.25 7000.10\n", up));
    EXPECT_DOUBLE_EQ(up, 3600.25);
    // The seed of 7 proves that a refused text sets the uptime to zero instead of leaving the
    // caller's old value in place.
    for (const char *bad : {"", "\n", "abc 1", "-5 1"}) {
        up = 7;
        EXPECT_FALSE(parseUptime(bad, up)) << bad;
        EXPECT_EQ(up, 0.0) << bad;
    }
    // A process folder's name is digits from end to end, so "12a" and the empty name are refused.
    // The first entry spells out std::pair to fix the list's element type; the plain braces after
    // it convert to that type.
    for (auto [name, pid] : {std::pair{"1", true},
                             {"4242", true},
                             {"self", false},
                             {"", false},
                             {"12a", false},
                             {"net", false}})
        EXPECT_EQ(isPidName(name), pid) << name;
}

// The two title lines that stand above the interfaces. Neither contains a colon, and given alone
// they must yield no interface.
constexpr const char *kNetHeader =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

// The received bytes are the first counter after the colon and the sent bytes the ninth, so a line
// needs at least nine; the lo line counts from 1 to 16 to make the positions visible. Unlike
// /proc/stat, a bad line costs only itself. lo stays in, because hiding interfaces is a separate
// step, tested below.
TEST(NetDev, ParsesCountersInFileOrder) {
    std::string text = std::string(kNetHeader) +
                       "  eth0: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n"
                       "averyveryverylongname0:18446744073709551615 1 0 0 0 0 0 0 5 1 0 0 0 0 0 0\n"
                       "   lo: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
                       " bad0: 1 2 3\n"               // too few counters
                       " bad1: 1 2 3 4 5 6 7 8 x 1\n" // not a number
                       ": 1 2 3 4 5 6 7 8 9\n"        // no name
                       " wlan0: 7 0 0 0 0 0 0 0 8";   // no final newline
    std::vector<NetSample> out(5);                    // stale entries must go
    parseNetDev(text, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].name, "eth0");
    EXPECT_EQ(out[0].rxBytes, 1000u);
    EXPECT_EQ(out[0].txBytes, 2000u);
    // The kernel may print no blank between the colon and a wide counter, so the name has to end
    // at the colon and not at a blank.
    EXPECT_EQ(out[1].name, "averyveryverylongname0");
    EXPECT_EQ(out[1].rxBytes, UINT64_MAX);
    EXPECT_EQ(out[2].name, "lo");
    EXPECT_EQ(out[2].txBytes, 9u);
    EXPECT_EQ(out[3].name, "wlan0");
    EXPECT_EQ(out[3].txBytes, 8u);
    // The vector still holds the four interfaces from above on the first round, so this also
    // checks that a text without usable lines clears it.
    for (const char *empty : {"", kNetHeader, "eth0: 1 2"}) {
        parseNetDev(empty, out);
        EXPECT_TRUE(out.empty()) << empty;
    }
}

// Neither name nor type is enough alone. Type 772 hides an interface under another name, and a
// "lo" of type 1 is shown; the name lo decides when the type is -1. For tunnels the name decides:
// sit0 is hidden but sit1, with the same type 776, is shown. veth and ifb go by name as well,
// since they share type 1 with eth0.
TEST(NetDev, HiddenInterfaces) {
    struct Case {
        const char *name;
        int64_t type;
        bool hidden;
    } cases[] = {
        {"lo", 772, true},        {"lo", -1, true},       {"mylo", 772, true},
        {"lo", 1, false},         {"eth0", 1, false},     {"enp5s0", -1, false},
        {"docker0", 1, false},    {"br-1a2b", 1, false},  {"wg0", 65534, false},
        {"veth3f2a1b0", 1, true}, {"ifb0", 1, true},      {"sit0", 776, true},
        {"tunl0", 768, true},     {"ip6tnl0", 769, true}, {"gre0", 778, true},
        {"gretap0", 1, true},     {"erspan0", 1, true},   {"ip_vti0", 768, true},
        {"ip6_vti0", 769, true},  {"ip6gre0", 823, true}, {"ip6erspan0", 1, true},
        {"sit1", 776, false},     {"gre1", 778, false},   {"tun0", 65534, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isHiddenIface(c.name, c.type), c.hidden) << c.name << " type " << c.type;
}

// Five of the eleven lines survive, and they come out by name rather than in file order: dm-0 is
// next to last in the text and first in the result. Partitions such as sda1 are kept beside their
// disk, so adding up the list would count their sectors twice.
TEST(DiskStats, SectorsOfEveryShownDeviceAscendingByName) {
    std::vector<DiskSample> out;
    parseDiskStats("   8       0 sda 100 0 800 0 50 0 400 0 0 0 0\n"
                   " 259       0 nvme0n1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n"
                   "   8       1 sda1 10 0 80 0 5 0 40 0 0 0 0\n"
                   "   8      16 sdb 1 2 3 4 5 6\n" // too short (old kernel partitions)
                   "   x       0 junk 1 2 3 4 5 6 7\n"
                   // Devices no view shows are skipped.
                   "   7       0 loop0 1 0 8 0 0 0 0 0 0 0 0\n"
                   "   1       0 ram0 1 0 8 0 0 0 0 0 0 0 0\n"
                   " 252       0 zram0 1 0 8 0 0 0 0 0 0 0 0\n"
                   "  43       0 nbd0 1 0 8 0 0 0 0 0 0 0 0\n"
                   " 253       0 dm-0 1 0 8 0 0 0 9 0 0 0 0\n"
                   " 252      16 vdb 0 0 18446744073709551615 0 0 0 0 0 0 0 0",
                   out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].name, "dm-0");
    EXPECT_EQ(out[0].writeSectors, 9u);
    EXPECT_EQ(out[1].name, "nvme0n1");
    // The counters of nvme0n1 run 1, 2, 3 and so on, so a value equals its position after the
    // name: sectors read are the third, sectors written the seventh.
    EXPECT_EQ(out[1].readSectors, 3u);
    EXPECT_EQ(out[1].writeSectors, 7u);
    EXPECT_EQ(out[2].name, "sda");
    EXPECT_EQ(out[2].writeSectors, 400u);
    EXPECT_EQ(out[3].name, "sda1");
    EXPECT_EQ(out[4].name, "vdb");
    EXPECT_EQ(out[4].readSectors, UINT64_MAX);
    for (const char *empty : {"", "\n", "8 0", "8 0 sda 1 2"}) {
        parseDiskStats(empty, out);
        EXPECT_TRUE(out.empty()) << empty;
    }
}

// The one-pass counter scan takes the same fields, with the same values and
// verdicts, as nextField followed by parseU64, field after field.
TEST(FieldScan, TakesWhatNextFieldAndParseU64Take) {
    const char *const lines[] = {
        "",
        "   ",
        "0",
        "1 2 3",
        "  \t 42\t\t7  ",
        "9999999999999999999 1",       // 19 digits: read in the one pass
        "18446744073709551615 1",      // the largest counter
        "18446744073709551616 1",      // one more: out of range
        "99999999999999999999999 5",   // far too many digits
        "000000000000000000000000012", // leading zeros are digits
        "12abc 3",
        "-1 +1 2",
        "5\r",
        "5\r 6",
        "\r 7",
        "3\n4",
        "1.5 2",
        "0x10 9",
        "kB 12 kB",
    };
    for (const char *line : lines) {
        // Each scanner consumes its own view of the same line, so that the two positions can be
        // compared after every field.
        std::string_view a = line, b = line;
        // Eight rounds are more than the fields of any line here, so the scanners are also
        // compared on a line already used up, where both must refuse.
        for (int field = 0; field < 8; ++field) {
            uint64_t want = 11, got = 11;
            const bool wantOk = parseU64(nextField(a), want);
            const bool gotOk = takeU64(b, got);
            ASSERT_EQ(gotOk, wantOk) << '"' << line << "\" field " << field;
            // The value is compared only on success; what a refused field leaves in the output is
            // not part of the agreement.
            if (wantOk) {
                EXPECT_EQ(got, want) << '"' << line << "\" field " << field;
            }
            // The rest must match after a refusal too. In "12abc 3" the bad field has to be
            // consumed whole, or the next call would start inside it and miss the 3.
            ASSERT_EQ(b, a) << '"' << line << "\" field " << field;
        }
        std::string_view c = line, d = line;
        nextField(c);
        skipField(d);
        EXPECT_EQ(d, c) << line;
        std::string_view e = line;
        // c was already advanced above, so it is set back to the full line before nextField is
        // asked whether anything is there.
        EXPECT_EQ(noFieldLeft(e), nextField(c = line).empty()) << line;
    }
}

// The one-pass decimal scan gives the doubles parseDouble gives, bit for
// bit, with the same verdicts, field after field.
TEST(FieldScan, TakesWhatNextFieldAndParseDoubleTake) {
    // The digit counts surround the point where a double stops holding every integer: 15 digits
    // stay below 2^53, about 9.007e15, while 16 may pass it. Values such as 2.675 and 1.005 have
    // no exact double, so a careless last rounding step would show in them.
    const char *const lines[] = {
        "",
        "0.52 0.58 0.59 3/812 40211",
        "86400.55 1234567.89",
        "0 0.0 00.000 7",
        "0.1 0.2 0.3 0.7 2.675 1.005",
        "123456789012345 12345678901234.5 0.123456789012345", // 15 digits
        "1234567890123456 0.1234567890123456",                // 16: parseDouble decides
        "99999999999999999999999999.5",
        "5. .5 -0.5 +1.5 1e3 1.5e-2 inf nan 0x10",
        "1.2.3 1,5 12abc",
        "3.5\n 4.5\r",
        "  \t 2.25\t",
    };
    for (const char *line : lines) {
        std::string_view a = line, b = line;
        // The longest line has nine fields, so the tenth round reaches past its end.
        for (int field = 0; field < 10; ++field) {
            double want = -7, got = -7;
            const bool wantOk = parseDouble(nextField(a), want);
            const bool gotOk = takeDouble(b, got);
            ASSERT_EQ(gotOk, wantOk) << '"' << line << "\" field " << field;
            if (wantOk) {
                // Comparing bits is stricter than ==: it tells 0.0 from -0.0 and lets a NaN match
                // itself, which == would not.
                EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
                    << '"' << line << "\" field " << field << ": " << got << " vs " << want;
            }
            ASSERT_EQ(b, a) << '"' << line << "\" field " << field;
        }
    }
}

// Lines the parsers now scan in one pass: cut short, with counters too large,
// with fields missing or not numbers.
TEST(ProcParsers, EdgeLinesOfTheOnePassScan) {
    std::vector<NetSample> net;
    parseNetDev("Inter-|   Receive\n face |bytes\n"
                "  eth0: 1 2 3 4 5 6 7 8 9\n"                      // full
                "  eth1: 18446744073709551616 0 0 0 0 0 0 0 0\n"   // rx out of range
                "  eth2: 1 2 3 4 5 6 7 8\n"                        // one counter short
                "  eth3: 1 2 3 4 x 6 7 8 9\n"                      // not a number
                "  eth4:18446744073709551615 0 0 0 0 0 0 0 3\r\n", // no blank, CR
                net);
    // eth1 is one past the 64-bit range and eth2 has eight counters. eth3 falls to an x in the
    // fifth, a counter whose value is not kept but must still be a number. In eth4 the carriage
    // return after the ninth counter does not spoil it.
    ASSERT_EQ(net.size(), 2u);
    EXPECT_EQ(net[0].name, "eth0");
    EXPECT_EQ(net[0].txBytes, 9u);
    EXPECT_EQ(net[1].name, "eth4");
    EXPECT_EQ(net[1].rxBytes, UINT64_MAX);
    EXPECT_EQ(net[1].txBytes, 3u);

    std::vector<DiskSample> disks;
    parseDiskStats("   8 0 sdz 1 2 3 4 5 6 7\n"                        // exactly seven counters
                   "   8 1 sdz1 1 2 3 4 5 6\n"                         // cut short
                   "   8 2 sdz2 1 2 99999999999999999999 4 5 6 7\n"    // too large
                   "   8 -3 sdz3 1 2 3 4 5 6 7\n"                      // bad minor
                   "   8 4\n"                                          // no name
                   "   8 5 sdz5 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n" // newer kernel
                   "   8 6 sdz6 1 2 3 4 5 6 7",                        // no newline
                   disks);
    // Seven counters after the name are enough and further ones are ignored, so sdz5 with fifteen
    // passes. sdz3 shows that the device numbers in front are checked as well.
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(disks[0].name, "sdz");
    EXPECT_EQ(disks[0].writeSectors, 7u);
    EXPECT_EQ(disks[1].name, "sdz5");
    EXPECT_EQ(disks[2].name, "sdz6");
    EXPECT_EQ(disks[2].reads, 1u);
    EXPECT_EQ(disks[2].writes, 5u);
    // Out of name order: sorted.
    parseDiskStats("8 16 sdb 1 0 2 0 3 0 4\n8 0 sda 5 0 6 0 7 0 8\n", disks);
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].name, "sda");
    // The 6 comes from sda's own line, so sorting moves whole records and not just names.
    EXPECT_EQ(disks[0].readSectors, 6u);
    EXPECT_EQ(disks[1].name, "sdb");

    struct MemCase {
        const char *name;
        const char *text;
        bool ok;
        uint64_t total, avail;
    };
    // Keys the parser does not use may hold anything, even a number out of range. A repeated key
    // takes the last readable value: 200 replaces 100, but an x leaves 100 standing. With
    // MemAvailable cut off and no free memory listed, the estimate is 0.
    const MemCase mems[] = {
        {"value too large", "MemTotal: 18446744073709551616 kB\n", false, 0, 0},
        {"largest value", "MemTotal: 18446744073709551615 kB\nMemAvailable: 1 kB\n", true,
         UINT64_MAX, 1},
        {"cut after the key", "MemTotal: 100 kB\nMemAvailable:", true, 100, 0},
        {"unparsed other keys",
         "Junk: x\nMemTotal: 100 kB\nHuge: 99999999999999999999\n"
         "MemAvailable: 40 kB\n",
         true, 100, 40},
        {"later line wins", "MemTotal: 100 kB\nMemTotal: 200 kB\nMemAvailable: 40 kB\n", true, 200,
         40},
        {"bad later line kept the earlier", "MemTotal: 100 kB\nMemTotal: x kB\nMemAvailable: 4\n",
         true, 100, 4},
    };
    for (const MemCase &c : mems) {
        MemInfo m;
        EXPECT_EQ(parseMemInfo(c.text, m), c.ok) << c.name;
        EXPECT_EQ(m.total, c.total) << c.name;
        EXPECT_EQ(m.avail, c.avail) << c.name;
    }

    std::vector<CpuTimes> cpus;
    // Blanks after the fourth counter must not be taken for a fifth field that fails to parse.
    EXPECT_TRUE(parseProcStat("cpu 1 2 3 4 \ncpu0 1 2 3 4\t\n", cpus)); // trailing blanks
    // 2^64 does not fit, and here it fails the whole text, where parseNetDev would only drop the
    // line.
    EXPECT_FALSE(parseProcStat("cpu 1 2 3 4\ncpu0 1 2 3 18446744073709551616\n", cpus));
    // An ASSERT, because cpus[1] is read next and a failed parse leaves the vector empty.
    ASSERT_TRUE(parseProcStat("cpu 1 2 3 4\ncpu0 1 2 3 4 5\r\n", cpus)); // CR line ends
    EXPECT_EQ(cpus[1].iowait, 5u);
    // The minimum of four counters holds for the all-CPU line as well, even when the per-CPU line
    // is complete.
    EXPECT_FALSE(parseProcStat("cpu 1 2 3\ncpu0 1 2 3 4\n", cpus)); // three fields
}

} // namespace
