// What the readers keep between cycles (counts, discovered files, the block
// topology) follows the machine: a change in a source shows up in the next
// sample, or within the stated bound for the figures that are reused.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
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

// Calls read until pred holds or twice the bound has passed; true when it held.
template <class Pred> bool within(std::chrono::milliseconds bound, Pred pred) {
    const auto end = Clock::now() + 2 * bound;
    for (;;) {
        if (pred()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int32_t tasks() {
    double l1 = 0, l5 = 0, l15 = 0;
    int32_t running = 0, total = 0;
    readLoadAvg(l1, l5, l15, running, total);
    return total;
}

using TaskCountCache = CopiedFixture;

TEST_F(TaskCountCache, NewAndEndedProcessesShowWithinTheBound) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    ASSERT_EQ(tasks(), 3);
    fs::create_directory(dir_ / "proc/5000");
    fs::create_directory(dir_ / "proc/5001");
    EXPECT_TRUE(within(std::chrono::milliseconds(kTaskCountMaxAgeMs), [] { return tasks() == 5; }));
    fs::remove_all(dir_ / "proc/17");
    EXPECT_TRUE(within(std::chrono::milliseconds(kTaskCountMaxAgeMs), [] { return tasks() == 4; }));
}

TEST_F(TaskCountCache, OtherRootsAreCountedAtOnce) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    ASSERT_EQ(tasks(), 3);
    setReaderRoots(rootsFor("vm-virtio")); // one process folder
    EXPECT_EQ(tasks(), 1);
    setReaderRoots(rootsFor("sys-amd-2ccd"));
    EXPECT_EQ(tasks(), 3);
}

std::vector<std::string> netNames() {
    std::vector<std::string> r;
    for (const NetSample &s : readNetDev()) r.push_back(s.name);
    return r;
}

void appendLine(const fs::path &file, const std::string &line) {
    std::ofstream(file, std::ios::app) << line << "\n";
}

using IfaceCache = CopiedFixture;

TEST_F(IfaceCache, AnInterfaceAppearingOrGoingShowsInTheNextSample) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    const std::vector<std::string> before = {"enp5s0", "wlp6s0", "docker0"};
    ASSERT_EQ(netNames(), before);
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
        std::vector<std::string> names = netNames();
        EXPECT_EQ(std::find(names.begin(), names.end(), c.name) != names.end(), c.shown);
    }
    // Back to the original listing: the added interfaces are gone at once.
    fs::copy_file(fs::path(TARN_FIXTURES_DIR) / "sys-amd-2ccd/proc/net/dev", dir_ / "proc/net/dev",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(netNames(), before);
}

TEST_F(IfaceCache, ATypeChangeUnderTheSameNameShowsWithinTheRescanBound) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    ASSERT_EQ(netNames(), (std::vector<std::string>{"enp5s0", "wlp6s0", "docker0"}));
    put("sys/class/net/docker0/type", "772"); // re-created as a loopback device
    EXPECT_TRUE(within(std::chrono::milliseconds(kRescanMs), [] {
        return netNames() == std::vector<std::string>{"enp5s0", "wlp6s0"};
    }));
}

// One cycle's disk tree from the copy: counters, filesystems, topology.
std::vector<DiskTree> diskTree() {
    std::map<std::string, DiskStat> stats;
    for (const DiskSample &s : readDiskSectors()) stats[s.name] = {s.name, 0, 0};
    std::vector<DiskTree> disks;
    buildPlatformDiskTree(stats, readFsMounts(), {}, disks);
    return disks;
}

const DiskTree *findDisk(const std::vector<DiskTree> &disks, const std::string &name) {
    for (const DiskTree &d : disks)
        if (d.name == name) return &d;
    return nullptr;
}

using TopologyCache = CopiedFixture;

TEST_F(TopologyCache, ANewDiskShowsInTheNextSample) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    cannedSpace({{"/", {1000, 400}}});
    ASSERT_EQ(findDisk(diskTree(), "sdb"), nullptr);
    put("sys/block/sdb/size", "4096\n");
    put("sys/block/sdb/queue/rotational", "1\n");
    put("sys/block/sdb/sdb1/size", "2048\n");
    put("sys/block/sdb/sdb1/partition", "1\n");
    appendLine(dir_ / "proc/diskstats", "   8      16 sdb 1 0 8 0 1 0 8 0 0 0 0 0 0 0 0 0 0");
    appendLine(dir_ / "proc/diskstats", "   8      17 sdb1 1 0 8 0 1 0 8 0 0 0 0 0 0 0 0 0 0");
    std::vector<DiskTree> disks = diskTree();
    const DiskTree *sdb = findDisk(disks, "sdb");
    ASSERT_NE(sdb, nullptr);
    EXPECT_EQ(sdb->type, "hdd");
    EXPECT_EQ(sdb->size, 4096u * 512);
    ASSERT_EQ(sdb->parts.size(), 1u);
    EXPECT_EQ(sdb->parts[0].size, 2048u * 512);
}

TEST_F(TopologyCache, ARemovedDiskIsGoneInTheNextSample) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    cannedSpace({{"/", {1000, 400}}});
    ASSERT_NE(findDisk(diskTree(), "sda"), nullptr);
    fs::remove_all(dir_ / "sys/block/sda");
    std::ifstream in(dir_ / "proc/diskstats");
    std::string line, kept;
    while (std::getline(in, line))
        if (line.find(" sda") == std::string::npos) kept += line + "\n";
    in.close();
    std::ofstream(dir_ / "proc/diskstats") << kept;
    std::vector<DiskTree> disks = diskTree();
    EXPECT_EQ(findDisk(disks, "sda"), nullptr);
    EXPECT_NE(findDisk(disks, "nvme0n1"), nullptr);
}

TEST_F(TopologyCache, ANewMountShowsOnItsDiskInTheNextSample) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    cannedSpace({{"/", {1000, 400}}, {"/media/cd", {100, 0}}});
    std::vector<DiskTree> disks = diskTree();
    ASSERT_NE(findDisk(disks, "sr0"), nullptr);
    ASSERT_EQ(findDisk(disks, "sr0")->total, 0u);
    appendLine(dir_ / "proc/self/mounts", "/dev/sr0 /media/cd iso9660 ro 0 0");
    disks = diskTree();
    const DiskTree *cd = findDisk(disks, "sr0");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->total, 100u * 4096);
    EXPECT_EQ(cd->used, 100u * 4096);
}

TEST_F(TopologyCache, AResizedPartitionShowsWithinTheRescanBound) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    cannedSpace({{"/", {1000, 400}}});
    std::vector<DiskTree> disks = diskTree();
    ASSERT_NE(findDisk(disks, "sda"), nullptr);
    const uint64_t before = findDisk(disks, "sda")->parts[0].size;
    put("sys/block/sda/sda1/size", std::to_string(before / 512 * 2) + "\n");
    EXPECT_TRUE(within(std::chrono::milliseconds(kRescanMs), [&] {
        std::vector<DiskTree> d = diskTree();
        const DiskTree *sda = findDisk(d, "sda");
        return sda && sda->parts[0].size == before * 2;
    }));
}

using SensorCache = CopiedFixture;

TEST_F(SensorCache, NewValuesShowInTheNextSample) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    ASSERT_DOUBLE_EQ(readCpuSensors().tempC, 61.25);
    put("sys/class/hwmon/hwmon1/temp2_input", "70500\n");
    put("sys/class/hwmon/hwmon2/fan2_input", "905\n");
    SensorInfo s = readCpuSensors();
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
    setReaderRoots(copyOf("sys-amd-2ccd"));
    ASSERT_DOUBLE_EQ(readCpuSensors().tempC, 61.25);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.removed);
        fs::remove_all(dir_ / c.removed);
        SensorInfo s = readCpuSensors();
        EXPECT_EQ(s.hasTemp, c.hasTemp);
        EXPECT_DOUBLE_EQ(s.tempC, c.tempC);
        EXPECT_EQ(s.hasFan, c.fanRpm > 0);
        EXPECT_EQ(s.fanRpm, c.fanRpm);
    }
}

TEST_F(SensorCache, ANewChipShowsWithinTheRescanBound) {
    setReaderRoots(copyOf("vm-virtio"));
    ASSERT_FALSE(readCpuSensors().hasTemp);
    put("sys/class/hwmon/hwmon0/name", "k10temp\n");
    put("sys/class/hwmon/hwmon0/temp1_input", "50000\n");
    EXPECT_TRUE(within(std::chrono::milliseconds(kRescanMs), [] {
        SensorInfo s = readCpuSensors();
        return s.hasTemp && s.tempC == 50.0;
    }));
}

TEST_F(SensorCache, APackageCounterGoingAwayShowsInTheNextSample) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    readCpuSensors();
    ASSERT_TRUE(readCpuSensors().hasPower);
    fs::remove_all(dir_ / "sys/class/powercap/intel-rapl:0");
    EXPECT_FALSE(readCpuSensors().hasPower); // k10temp has no power reading of its own
}

} // namespace
