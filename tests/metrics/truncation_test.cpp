// Every prefix of the fixture files, as a reader would see a file cut short:
// the parsers stay in bounds (checked under the sanitizers) and never report
// more than the whole file holds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "metrics/platform/linux/parsers.h"

namespace {

// A file that can't be opened gives an empty string, not an error; the test checks for that before
// it uses the texts.
std::string fixture(const char *rel) {
    std::ifstream in(std::string(TARN_FIXTURES_DIR) + "/sys-amd-2ccd/" + rel);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Truncation, EveryPrefixOfEveryFile) {
    std::string stat = fixture("proc/stat"), mem = fixture("proc/meminfo"),
                net = fixture("proc/net/dev"), disk = fixture("proc/diskstats"),
                mounts = fixture("proc/self/mounts");
    // An empty fixture would give its loop below no passes, and the test would succeed without
    // having checked anything.
    ASSERT_FALSE(stat.empty() || mem.empty() || net.empty() || disk.empty() || mounts.empty());
    std::vector<CpuTimes> cpu;
    std::vector<NetSample> nets;
    std::vector<DiskSample> disks;
    std::vector<MountEntry> mnts;
    // The whole files are parsed first, and the counts taken here are the ceilings for the
    // prefixes. The same vectors are passed again in the loops, so a parser that appended instead
    // of starting afresh would soon exceed them.
    ASSERT_TRUE(parseProcStat(stat, cpu));
    size_t cpuFull = cpu.size();
    parseNetDev(net, nets);
    size_t netFull = nets.size();
    parseDiskStats(disk, disks);
    size_t diskFull = disks.size();
    parseMounts(mounts, mnts);
    size_t mountFull = mnts.size();
    MemInfo full;
    ASSERT_TRUE(parseMemInfo(mem, full));

    for (size_t n = 0; n < stat.size(); ++n) {
        bool ok = parseProcStat(std::string_view(stat).substr(0, n), cpu);
        // A refused prefix must also clear what the previous pass left in `cpu`; an accepted one
        // needs at least two entries.
        EXPECT_TRUE(ok ? cpu.size() >= 2 && cpu.size() <= cpuFull : cpu.empty()) << n;
    }
    for (size_t n = 0; n < mem.size(); ++n) {
        // Fresh on each pass, so no figure from a longer or shorter prefix carries over. A cut
        // inside a number only makes it smaller: 12345 cut to 123 stays below the full total.
        MemInfo m;
        if (parseMemInfo(std::string_view(mem).substr(0, n), m)) {
            EXPECT_LE(m.total, full.total) << n;
            EXPECT_LE(m.used, m.total) << n;
        }
    }
    for (size_t n = 0; n < net.size(); ++n) {
        parseNetDev(std::string_view(net).substr(0, n), nets);
        EXPECT_LE(nets.size(), netFull) << n;
    }
    for (size_t n = 0; n < disk.size(); ++n) {
        parseDiskStats(std::string_view(disk).substr(0, n), disks);
        EXPECT_LE(disks.size(), diskFull) << n;
    }
    for (size_t n = 0; n < mounts.size(); ++n) {
        parseMounts(std::string_view(mounts).substr(0, n), mnts);
        EXPECT_LE(mnts.size(), mountFull) << n;
    }
}

} // namespace
