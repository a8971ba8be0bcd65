// What the readers keep between cycles (counts, discovered files, the block
// topology) follows the machine: a change in a source shows up in the next
// sample, or within the stated bound for the figures that are reused (on the
// readers' clock, which the tests move).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "fixture_roots.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A private copy of a fixture tree that a test may change.
class CopiedFixture : public FixtureTest {
protected:
    void TearDown() override {
        FixtureTest::TearDown();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    ReaderRoots copyOf(const std::string &name) {
        dir_ = fs::temp_directory_path() /
               ("tarn-cache-" + std::to_string(::getpid()) + "-" + name + "-" +
                std::to_string(Clock::now().time_since_epoch().count()));
        fs::copy(fs::path(TARN_FIXTURES_DIR) / name, dir_, fs::copy_options::recursive);
        ReaderRoots r;
        r.proc = (dir_ / "proc").string();
        r.sys = (dir_ / "sys").string();
        r.dev = (dir_ / "dev").string();
        r.hwmon = (dir_ / "sys/class/hwmon").string();
        return r;
    }

    // Writes text into a file of the copy, creating its folders.
    void put(const std::string &rel, const std::string &text) {
        fs::path p = dir_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    fs::path dir_;
};

int32_t tasks(ReaderState &rs) {
    double l1 = 0, l5 = 0, l15 = 0;
    int32_t running = 0, total = 0;
    readLoadAvg(rs, l1, l5, l15, running, total);
    return total;
}

using TaskCount = CopiedFixture;

TEST_F(TaskCount, ListedAgainWhenTheKernelShowsATaskBeganOrEnded) {
    rs().setRoots(copyOf("sys-amd-2ccd")); // loadavg: "... 3/812 40211"
    ASSERT_EQ(tasks(rs()), 3);
    fs::create_directory(dir_ / "proc/5000");
    fs::create_directory(dir_ / "proc/5001");
    // Neither the thread count nor the last id moved: no listing, however late.
    advanceMs(10 * kTaskCountMaxAgeMs);
    EXPECT_EQ(tasks(rs()), 3);
    put("proc/loadavg", "1.25 0.80 0.45 3/814 5001\n");
    EXPECT_EQ(tasks(rs()), 5);
    // An ending moves the thread count; the listing waits out the bound.
    fs::remove_all(dir_ / "proc/17");
    put("proc/loadavg", "1.25 0.80 0.45 3/813 5001\n");
    advanceMs(kTaskCountMaxAgeMs - 1);
    EXPECT_EQ(tasks(rs()), 5);
    advanceMs(1);
    EXPECT_EQ(tasks(rs()), 4);
    // Without a readable /proc/loadavg the count follows the bound alone.
    fs::remove(dir_ / "proc/loadavg");
    fs::create_directory(dir_ / "proc/6000");
    advanceMs(kTaskCountMaxAgeMs);
    EXPECT_EQ(tasks(rs()), 5);
}

// A listing the process table made of the same folder counts as one of the
// reader's own when it is newer: the count comes from it (the tables below
// count otherwise than the folder, to tell the sources apart) and the next
// listing waits out the bound from it. Older listings and other folders'
// are left aside.
TEST_F(TaskCount, TheProcessTablesNewerListingOfTheFolderCountsAsOne) {
    const ReaderRoots roots = copyOf("sys-amd-2ccd");
    rs().setRoots(roots);
    advanceMs(0);
    ASSERT_EQ(tasks(rs()), 3);
    fs::create_directory(dir_ / "proc/5000");
    put("proc/loadavg", "1.25 0.80 0.45 3/814 5000\n"); // a task began
    advanceMs(kTaskCountMaxAgeMs);
    noteTaskListing(rs(), roots.proc, 9, 100'000'000); // listed 0.1 s ago
    EXPECT_EQ(tasks(rs()), 9);
    noteTaskListing(rs(), rootsFor("vm-virtio").proc, 1, 0);
    noteTaskListing(rs(), roots.proc, 7, 200'000'000); // older than the last
    advanceMs(kTaskCountMaxAgeMs - 101);
    EXPECT_EQ(tasks(rs()), 9);
    advanceMs(1); // the bound from the table's listing: the reader lists
    EXPECT_EQ(tasks(rs()), 4);
    advanceMs(1);
    noteTaskListing(rs(), roots.proc, 6, 0);
    EXPECT_EQ(tasks(rs()), 6);
}

TEST_F(TaskCount, OtherRootsAreCountedAtOnce) {
    rs().setRoots(copyOf("sys-amd-2ccd"));
    ASSERT_EQ(tasks(rs()), 3);
    rs().setRoots(rootsFor("vm-virtio")); // one process folder
    EXPECT_EQ(tasks(rs()), 1);
    rs().setRoots(rootsFor("sys-amd-2ccd"));
    EXPECT_EQ(tasks(rs()), 3);
}

// Within one sampling cycle the CPU times and the running count come from one
// read of /proc/stat, whichever reader asks first; the next cycle reads anew.
TEST_F(TaskCount, RunningCountAndCpuTimesComeFromOneReadPerCycle) {
    rs().setRoots(copyOf("sys-amd-2ccd")); // procs_running 3, cpu user 8000
    const std::string original = [&] {
        std::ifstream in(dir_ / "proc/stat");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    std::string changed = original;
    changed.replace(changed.find("procs_running 3"), 15, "procs_running 9");
    changed.replace(changed.find("cpu  8000"), 9, "cpu  8500");
    for (bool loadFirst : {true, false}) {
        SCOPED_TRACE(loadFirst ? "load first" : "CPU first");
        put("proc/stat", original);
        rs().beginSample();
        double l1, l5, l15;
        int32_t running = 0, total = 0;
        std::vector<CpuTimes> cpu;
        if (loadFirst) readLoadAvg(rs(), l1, l5, l15, running, total);
        put("proc/stat", changed); // between the two readers of one cycle
        readCpuTimes(rs(), cpu);
        if (!loadFirst) readLoadAvg(rs(), l1, l5, l15, running, total);
        ASSERT_FALSE(cpu.empty());
        EXPECT_EQ(running, loadFirst ? 3 : 9);
        EXPECT_EQ(cpu[0].user, loadFirst ? 8000u : 8500u);
        rs().beginSample();
        readLoadAvg(rs(), l1, l5, l15, running, total);
        EXPECT_EQ(running, 9);
        EXPECT_EQ(readCpuTimes(rs())[0].user, 8500u);
    }
}

std::vector<std::string> netNames(ReaderState &rs) {
    std::vector<std::string> r;
    for (const NetSample &s : readNetDev(rs)) r.push_back(s.name);
    return r;
}

void appendLine(const fs::path &file, const std::string &line) {
    std::ofstream(file, std::ios::app) << line << "\n";
}

using IfaceCache = CopiedFixture;

TEST_F(IfaceCache, AnInterfaceAppearingOrGoingShowsInTheNextSample) {
    rs().setRoots(copyOf("sys-amd-2ccd"));
    const std::vector<std::string> before = {"enp5s0", "wlp6s0", "docker0"};
    ASSERT_EQ(netNames(rs()), before);
    struct Case {
        const char *name;
        const char *type; // nullptr: no type file
        bool shown;
    } cases[] = {{"eth9", "1", true}, {"lo9", "772", false}, {"wg0", nullptr, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.type) put(std::string("sys/class/net/") + c.name + "/type", c.type);
        appendLine(dir_ / "proc/net/dev",
                   std::string(c.name) + ": 10 1 0 0 0 0 0 0 20 2 0 0 0 0 0 0");
        std::vector<std::string> names = netNames(rs());
        EXPECT_EQ(std::find(names.begin(), names.end(), c.name) != names.end(), c.shown);
    }
    // Back to the original listing: the added interfaces are gone at once.
    fs::copy_file(fs::path(TARN_FIXTURES_DIR) / "sys-amd-2ccd/proc/net/dev", dir_ / "proc/net/dev",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(netNames(rs()), before);
}

TEST_F(IfaceCache, ATypeChangeUnderTheSameNameShowsWithinTheRescanBound) {
    rs().setRoots(copyOf("sys-amd-2ccd"));
    advanceMs(0); // the test's clock from the first reading: slow hosts take no time off the bound
    ASSERT_EQ(netNames(rs()), (std::vector<std::string>{"enp5s0", "wlp6s0", "docker0"}));
    put("sys/class/net/docker0/type", "772"); // re-created as a loopback device
    advanceMs(kRescanMs - 1);
    EXPECT_EQ(netNames(rs()).size(), 3u) << "the type is kept until the bound";
    advanceMs(1);
    EXPECT_EQ(netNames(rs()), (std::vector<std::string>{"enp5s0", "wlp6s0"}));
}

// One cycle's disk tree from the copy: counters, filesystems, topology.
std::vector<DiskTree> diskTree(ReaderState &rs) {
    std::map<std::string, DiskStat> stats;
    for (const DiskSample &s : readDiskSectors(rs)) stats[s.name] = {s.name, 0, 0};
    std::vector<DiskTree> disks;
    buildPlatformDiskTree(rs, stats, readFsMounts(rs), {}, disks);
    return disks;
}

const DiskTree *findDisk(const std::vector<DiskTree> &disks, const std::string &name) {
    for (const DiskTree &d : disks)
        if (d.name == name) return &d;
    return nullptr;
}

using TopologyCache = CopiedFixture;

TEST_F(TopologyCache, ANewDiskShowsInTheNextSample) {
    rs().setRoots(copyOf("sys-amd-2ccd"));
    cannedSpace({{"/", {1000, 400}}});
    ASSERT_EQ(findDisk(diskTree(rs()), "sdb"), nullptr);
    put("sys/block/sdb/size", "4096\n");
    put("sys/block/sdb/queue/rotational", "1\n");
    put("sys/block/sdb/sdb1/size", "2048\n");
    put("sys/block/sdb/sdb1/partition", "1\n");
    appendLine(dir_ / "proc/diskstats", "   8      16 sdb 1 0 8 0 1 0 8 0 0 0 0 0 0 0 0 0 0");
    appendLine(dir_ / "proc/diskstats", "   8      17 sdb1 1 0 8 0 1 0 8 0 0 0 0 0 0 0 0 0 0");
    std::vector<DiskTree> disks = diskTree(rs());
    const DiskTree *sdb = findDisk(disks, "sdb");
    ASSERT_NE(sdb, nullptr);
    EXPECT_EQ(sdb->type, "hdd");
    EXPECT_EQ(sdb->size, 4096u * 512);
    ASSERT_EQ(sdb->parts.size(), 1u);
    EXPECT_EQ(sdb->parts[0].size, 2048u * 512);
}

TEST_F(TopologyCache, ARemovedDiskIsGoneInTheNextSample) {
    rs().setRoots(copyOf("sys-amd-2ccd"));
    cannedSpace({{"/", {1000, 400}}});
    ASSERT_NE(findDisk(diskTree(rs()), "sda"), nullptr);
    fs::remove_all(dir_ / "sys/block/sda");
    std::ifstream in(dir_ / "proc/diskstats");
    std::string line, kept;
    while (std::getline(in, line))
        if (line.find(" sda") == std::string::npos) kept += line + "\n";
    in.close();
    std::ofstream(dir_ / "proc/diskstats") << kept;
    std::vector<DiskTree> disks = diskTree(rs());
    EXPECT_EQ(findDisk(disks, "sda"), nullptr);
    EXPECT_NE(findDisk(disks, "nvme0n1"), nullptr);
}

TEST_F(TopologyCache, ANewMountShowsOnItsDiskInTheNextSample) {
    rs().setRoots(copyOf("sys-amd-2ccd"));
    cannedSpace({{"/", {1000, 400}}, {"/media/cd", {100, 0}}});
    std::vector<DiskTree> disks = diskTree(rs());
    ASSERT_NE(findDisk(disks, "sr0"), nullptr);
    ASSERT_EQ(findDisk(disks, "sr0")->total, 0u);
    appendLine(dir_ / "proc/self/mounts", "/dev/sr0 /media/cd iso9660 ro 0 0");
    disks = diskTree(rs());
    const DiskTree *cd = findDisk(disks, "sr0");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->total, 100u * 4096);
    EXPECT_EQ(cd->used, 100u * 4096);
}

TEST_F(TopologyCache, AResizedPartitionShowsWithinTheRescanBound) {
    rs().setRoots(copyOf("sys-amd-2ccd"));
    cannedSpace({{"/", {1000, 400}}});
    std::vector<DiskTree> disks = diskTree(rs());
    ASSERT_NE(findDisk(disks, "sda"), nullptr);
    const uint64_t before = findDisk(disks, "sda")->parts[0].size;
    put("sys/block/sda/sda1/size", std::to_string(before / 512 * 2) + "\n");
    advanceMs(kRescanMs);
    disks = diskTree(rs());
    ASSERT_NE(findDisk(disks, "sda"), nullptr);
    EXPECT_EQ(findDisk(disks, "sda")->parts[0].size, before * 2);
}

using SensorCache = CopiedFixture;

TEST_F(SensorCache, NewValuesShowInTheNextSample) {
    rs().setRoots(copyOf("sys-amd-2ccd"));
    ASSERT_DOUBLE_EQ(readCpuSensors(rs()).tempC, 61.25);
    put("sys/class/hwmon/hwmon1/temp2_input", "70500\n");
    put("sys/class/hwmon/hwmon2/fan2_input", "905\n");
    SensorInfo s = readCpuSensors(rs());
    EXPECT_DOUBLE_EQ(s.tempC, 70.5);
    EXPECT_EQ(s.fanRpm, 905);
}

TEST_F(SensorCache, AVanishingSensorFileShowsInTheNextSample) {
    struct Case {
        const char *removed;
        bool hasTemp;
        double tempC;
        int32_t fanRpm;
    } cases[] = {
        {"sys/class/hwmon/hwmon1/temp2_input", true, 71.25, 812}, // Tdie gone: Tctl
        {"sys/class/hwmon/hwmon1", true, 27.8, 812},              // k10temp gone: acpitz
        {"sys/class/hwmon/hwmon2/fan2_input", true, 27.8, 0},     // no spinning fan left
        {"sys/class/hwmon/hwmon10", false, 0, 0},                 // no CPU chip left
    };
    rs().setRoots(copyOf("sys-amd-2ccd"));
    ASSERT_DOUBLE_EQ(readCpuSensors(rs()).tempC, 61.25);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.removed);
        fs::remove_all(dir_ / c.removed);
        SensorInfo s = readCpuSensors(rs());
        EXPECT_EQ(s.hasTemp, c.hasTemp);
        EXPECT_DOUBLE_EQ(s.tempC, c.tempC);
        EXPECT_EQ(s.hasFan, c.fanRpm > 0);
        EXPECT_EQ(s.fanRpm, c.fanRpm);
    }
}

TEST_F(SensorCache, ANewChipShowsWithinTheRescanBound) {
    rs().setRoots(copyOf("vm-virtio"));
    ASSERT_FALSE(readCpuSensors(rs()).hasTemp);
    put("sys/class/hwmon/hwmon0/name", "k10temp\n");
    put("sys/class/hwmon/hwmon0/temp1_input", "50000\n");
    advanceMs(kRescanMs);
    SensorInfo s = readCpuSensors(rs());
    EXPECT_TRUE(s.hasTemp);
    EXPECT_DOUBLE_EQ(s.tempC, 50.0);
}

TEST_F(SensorCache, APackageCounterGoingAwayShowsInTheNextSample) {
    rs().setRoots(copyOf("sys-amd-2ccd"));
    readCpuSensors(rs());
    ASSERT_TRUE(readCpuSensors(rs()).hasPower);
    fs::remove_all(dir_ / "sys/class/powercap/intel-rapl:0");
    EXPECT_FALSE(readCpuSensors(rs()).hasPower); // k10temp has no power reading of its own
}

} // namespace
