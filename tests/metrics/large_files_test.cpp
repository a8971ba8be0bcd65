// Kept files larger than one read: every reader gets the whole file whatever
// the size of each read (whole, short reads cut mid-line, one page of whole
// lines per read as the kernel's record files give), and the kernel's own
// /proc/net/dev in a network namespace with many interfaces.
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture_roots.h"
#include "metrics/platform/linux/kept_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCpus = 600;
constexpr int kIfaces = 1024;
constexpr int kDisks = 512;
constexpr int kMounts = 300;
constexpr int kMemFillers = 300;

// A proc tree whose kept files all run over several pages; the figures the
// tests check sit at the end of each file.
class LargeFiles : public FixtureTest, public ::testing::WithParamInterface<ReadShape> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tarn-large-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "proc/net");
        fs::create_directories(dir_ / "proc/self");
        std::ofstream stat(dir_ / "proc/stat");
        stat << "cpu  " << 100 * kCpus << " 0 0 0 0 0 0 0 0 0\n";
        for (int i = 0; i < kCpus; ++i) stat << "cpu" << i << " 100 0 0 " << i << " 0 0 0 0 0 0\n";
        stat << "intr 0\nctxt 0\nprocs_running 7\nprocs_blocked 0\n";
        std::ofstream mem(dir_ / "proc/meminfo");
        for (int i = 0; i < kMemFillers; ++i) mem << "Filler" << i << ":      0 kB\n";
        mem << "MemTotal:  1000 kB\nMemAvailable: 400 kB\nSwapTotal: 50 kB\nSwapFree: 20 kB\n";
        std::ofstream net(dir_ / "proc/net/dev");
        net << "Inter-|   Receive                                                |  Transmit\n"
               " face |bytes    packets errs drop fifo frame compressed multicast|bytes    "
               "packets errs drop fifo colls carrier compressed\n";
        for (int i = 0; i < kIfaces; ++i)
            net << "  br" << i << ": " << 1000 + i << " 1 0 0 0 0 0 0 " << 2000 + i
                << " 1 0 0 0 0 0 0\n";
        std::ofstream disks(dir_ / "proc/diskstats");
        for (int i = 0; i < kDisks; ++i)
            disks << "   259       " << i << " nvme" << i << "n1 10 0 " << 300 + i << " 5 20 0 "
                  << 400 + i << " 7 0 9 12 0 0 0 0 0 0\n";
        std::ofstream mounts(dir_ / "proc/self/mounts");
        std::map<std::string, std::pair<uint64_t, uint64_t>> space;
        for (int i = 0; i < kMounts; ++i) {
            std::string point = "/srv/volume" + std::to_string(i);
            mounts << "/dev/vd" << i << " " << point << " ext4 rw,relatime 0 0\n";
            space[point] = {1000, 500};
        }
        cannedSpace(space);
        ReaderRoots r;
        r.proc = (dir_ / "proc").string();
        r.sys = (dir_ / "sys").string();
        r.dev = (dir_ / "dev").string();
        r.hwmon = (dir_ / "hwmon").string();
        r.fixtureReads = GetParam();
        rs().setRoots(r);
    }
    void TearDown() override {
        FixtureTest::TearDown();
        fs::remove_all(dir_);
    }

    fs::path dir_;
};

TEST_P(LargeFiles, StatHasEveryCpu) {
    std::vector<CpuTimes> cpu = readCpuTimes(rs());
    ASSERT_EQ(cpu.size(), static_cast<size_t>(kCpus + 1));
    EXPECT_EQ(cpu.back().idle, static_cast<uint64_t>(kCpus - 1));
    double l1, l5, l15;
    int32_t running = 0, total = 0;
    readLoadAvg(rs(), l1, l5, l15, running, total);
    EXPECT_EQ(running, 7); // the line after the last CPU
}

TEST_P(LargeFiles, MemInfoFiguresAfterTheFirstPage) {
    MemInfo mem = readMemInfo(rs());
    EXPECT_EQ(mem.total, 1000u);
    EXPECT_EQ(mem.avail, 400u);
    EXPECT_EQ(mem.swapFree, 20u);
}

TEST_P(LargeFiles, NetDevHasEveryInterface) {
    std::vector<NetSample> net = readNetDev(rs());
    ASSERT_EQ(net.size(), static_cast<size_t>(kIfaces));
    EXPECT_EQ(net.back().name, "br" + std::to_string(kIfaces - 1));
    EXPECT_EQ(net.back().rxBytes, static_cast<uint64_t>(1000 + kIfaces - 1));
    EXPECT_EQ(net.back().txBytes, static_cast<uint64_t>(2000 + kIfaces - 1));
}

TEST_P(LargeFiles, DiskStatsHasEveryDisk) {
    std::vector<DiskSample> disks = readDiskSectors(rs());
    ASSERT_EQ(disks.size(), static_cast<size_t>(kDisks));
    uint64_t read = 0, written = 0;
    for (const DiskSample &d : disks) {
        read += d.readSectors;
        written += d.writeSectors;
    }
    EXPECT_EQ(read, uint64_t{300} * kDisks + uint64_t{kDisks} * (kDisks - 1) / 2);
    EXPECT_EQ(written, uint64_t{400} * kDisks + uint64_t{kDisks} * (kDisks - 1) / 2);
}

TEST_P(LargeFiles, MountTableHasEveryFilesystem) {
    std::vector<FsMount> mounts = readFsMounts(rs());
    ASSERT_EQ(mounts.size(), static_cast<size_t>(kMounts));
    EXPECT_EQ(mounts.back().mount, "/srv/volume" + std::to_string(kMounts - 1));
}

// The file read through one kept file, again and again: the same bytes each
// time, after a smaller and after a larger file of the same path.
TEST_P(LargeFiles, KeptFileGivesTheExactBytes) {
    const fs::path path = dir_ / "proc/net/dev";
    std::ifstream in(path);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 8 * kPageBytes);
    KeptFile f;
    std::string buf;
    for (const std::string &content : {whole, whole.substr(0, 100), whole + whole, whole}) {
        std::ofstream(path, std::ios::trunc) << content;
        ASSERT_TRUE(f.read(path.string(), buf, GetParam()));
        EXPECT_EQ(buf, content);
    }
}

std::string shapeName(const ::testing::TestParamInfo<ReadShape> &info) {
    static const char *const kNames[] = {"Whole", "Short", "OnePage"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Shapes, LargeFiles,
                         ::testing::Values(ReadShape::Whole, ReadShape::Short, ReadShape::OnePage),
                         shapeName);

// The kernel's own file: a private network namespace of a child process with
// many bridges (needs the privilege to make one and the ip tool; skipped
// otherwise). The child's exit code: 0 pass, 77 skip, 10+ the failed step.
TEST(LargeKernelFiles, NetDevInANamespaceWithManyInterfaces) {
    constexpr int kBridges = 200;
    const fs::path batch =
        fs::temp_directory_path() / ("tarn-bridges-" + std::to_string(::getpid()));
    {
        std::ofstream b(batch);
        for (int i = 0; i < kBridges; ++i) b << "link add tarnbr" << i << " type bridge\n";
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
        const std::string cmd = "ip -batch " + batch.string() + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) ::_exit(77);
        ReaderState rs;
        KeptFile raw;
        std::string text;
        if (!raw.read("/proc/net/dev", text) || text.size() < 2 * kPageBytes) ::_exit(10);
        for (int round = 0; round < 2; ++round) {
            std::vector<NetSample> net = readNetDev(rs);
            size_t bridges = 0;
            for (const NetSample &s : net) bridges += s.name.rfind("tarnbr", 0) == 0;
            if (bridges != kBridges) ::_exit(11 + round);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    fs::remove(batch);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private network namespace with bridges here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
