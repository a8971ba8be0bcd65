// The counter-name disk tree, the user's disk order, and the Linux topology
// builder's pure part.
#include <gtest/gtest.h>

#include "metrics/disk_tree.h"
#include "metrics/platform/linux/block_topology.h"

namespace {

// Checks the pure functions that turn counters, filesystems and a block topology into a list of
// disks, with all input built in memory. The tree builders fill a vector the caller owns, and
// several tests pass in a used one to prove that old entries go. The topology tests follow the
// path of a mount: source to kernel name, kernel name to the partition underneath, partition to
// its disk in the tree. This helper reduces a result to its names, so one comparison covers count
// and order.
std::vector<std::string> names(const std::vector<DiskTree> &disks) {
    std::vector<std::string> r;
    for (const DiskTree &d : disks) r.push_back(d.name);
    return r;
}

// Rates follow the argument order, not the map order: the first key gets 100 read and 10 write,
// the second 200 and 20. A repeated key would keep its last figures.
std::map<std::string, DiskStat> statsOf(std::vector<std::string> keys) {
    std::map<std::string, DiskStat> m;
    double r = 1;
    for (auto &k : keys) m[k] = DiskStat{k, r * 100, r * 10}, r += 1;
    return m;
}

TEST(BuildDiskTree, CounterNames) {
    std::vector<FsMount> fs = {{"C:\\", "C:", "", 10, 100},
                               {"D:\\", "D:", "", 20, 200},
                               {"E:\\", "E:", "", 1, 2},
                               {"X:\\", "D:", "", 30, 300}};
    std::vector<DiskTree> disks(2); // rebuilt from scratch
    buildDiskTree(statsOf({"0 C:", "1 D:", "2 D: E:", "_Total", "sda", "3 "}), fs, {}, disks);
    // Ascending keys: "0 C:" "1 D:" "2 D: E:" "3 " "_Total" (skipped) "sda".
    ASSERT_EQ(names(disks), (std::vector<std::string>{"C:", "D:", "D: E:", "3 ", "sda"}));
    const DiskTree &c = disks[0];
    // "0 C:" was the first key passed, hence 100 and 10. The single drive repeats the disk's read
    // rate as its partition.
    EXPECT_DOUBLE_EQ(c.readRate, 100);
    EXPECT_DOUBLE_EQ(c.writeRate, 10);
    EXPECT_TRUE(c.type.empty() && c.role.empty());
    // All three figures are unsigned, so one zero sum covers them together.
    EXPECT_EQ(c.size + c.used + c.total, 0u);
    ASSERT_EQ(c.parts.size(), 1u);
    EXPECT_EQ(c.parts[0].name, "C:");
    EXPECT_DOUBLE_EQ(c.parts[0].readRate, 100);
    ASSERT_EQ(c.parts[0].mounts.size(), 1u);
    EXPECT_EQ(c.parts[0].mounts[0].total, 100u);
    // Two filesystems on the point "D:": the later one wins.
    ASSERT_EQ(disks[1].parts.size(), 1u);
    EXPECT_EQ(disks[1].parts[0].mounts[0].device, "X:\\");
    EXPECT_TRUE(disks[2].parts.empty()); // several drives on one disk
    EXPECT_TRUE(disks[3].parts.empty());
    EXPECT_TRUE(disks[4].parts.empty());
}

TEST(BuildDiskTree, FallbackWithoutCounters) {
    std::vector<FsMount> fs = {{"/dev/sda1", "/", "ext4", 10, 100},
                               {"/dev/sdb1", "/data", "xfs", 5, 50}};
    std::vector<DiskTree> disks;
    buildDiskTree({}, fs, {}, disks);
    ASSERT_EQ(names(disks), (std::vector<std::string>{"/", "/data"}));
    for (size_t i = 0; i < 2; ++i) {
        // With no counters there is nothing to take a rate from, so each filesystem becomes a disk
        // with zero rates and a single partition of the same name.
        EXPECT_EQ(disks[i].readRate + disks[i].writeRate, 0.0);
        ASSERT_EQ(disks[i].parts.size(), 1u);
        EXPECT_EQ(disks[i].parts[0].name, fs[i].mount);
        EXPECT_EQ(disks[i].parts[0].mounts[0].device, fs[i].device);
    }
    // The vector still holds two disks from the call above, and empty input has to clear them.
    buildDiskTree({}, {}, {}, disks);
    EXPECT_TRUE(disks.empty());
}

// An order entry claims one disk not yet taken, a name without a disk is skipped, and unclaimed
// disks follow in their old order. So D:, X:, C: over C:, D:, E: gives D:, C:, E:.
TEST(ReorderDiskTree, Table) {
    struct Case {
        std::vector<std::string> disks, order, want;
    } cases[] = {
        {{"C:", "D:", "E:"}, {"D:", "X:", "C:"}, {"D:", "C:", "E:"}},
        {{"C:", "D:", "E:"}, {"E:", "D:", "C:"}, {"E:", "D:", "C:"}},
        {{"C:", "D:", "E:"}, {}, {"C:", "D:", "E:"}},
        {{"a", "b", "a"}, {"a", "a"}, {"a", "a", "b"}},
        {{"a", "b"}, {"b", "b"}, {"b", "a"}},
        {{}, {"a"}, {}},
    };
    for (const Case &c : cases) {
        SysMetrics m;
        for (size_t i = 0; i < c.disks.size(); ++i) {
            DiskTree d;
            d.name = c.disks[i];
            d.size = i; // tells equal names apart
            // Size and partition count are both i, so a move that carried one field without the
            // other would break the equality tested after the reorder.
            d.parts.resize(i);
            m.disks.push_back(d);
        }
        reorderDiskTree(m, c.order);
        EXPECT_EQ(names(m.disks), c.want);
        for (const DiskTree &d : m.disks) EXPECT_EQ(d.parts.size(), d.size);
    }
    // Names alone can't show which "a" came first, so the third disk is marked with size 7 and
    // must land at index 1, behind the unmarked one.
    SysMetrics m;
    m.disks.resize(3);
    m.disks[0].name = "a", m.disks[1].name = "b", m.disks[2].name = "a";
    m.disks[2].size = 7;
    reorderDiskTree(m, {"a", "a"});
    EXPECT_EQ(m.disks[1].size, 7u); // the second "a" moved second
}

// The columns are name, scsi, rot and expected kind. sdc has rot 1 like the hdd rows but comes out
// as "cd", so the scsi value outranks rotation. With rot -1, mmcblk0 gets an empty kind.
TEST(BlockTopology, KindsAndVirtualDevices) {
    struct Kind {
        const char *name;
        int64_t scsi, rot;
        const char *want;
    } kinds[] = {
        {"sr0", -1, 1, "cd"},    {"sdc", 5, 1, "cd"},  {"nvme0n1", -1, 0, "nvme"},
        {"sda", 0, 0, "ssd"},    {"sdb", 0, 1, "hdd"}, {"vda", -1, 1, "hdd"},
        {"mmcblk0", -1, -1, ""},
    };
    for (const Kind &k : kinds) EXPECT_EQ(diskKind(k.name, k.scsi, k.rot), k.want) << k.name;
    for (const char *v : {"loop0", "ram1", "zram0", "dm-3", "md127", "nbd0"})
        EXPECT_TRUE(isVirtualBlockDevice(v)) << v;
    // Several real disks end in a digit too, so a trailing number can't be what marks a device as
    // virtual.
    for (const char *v : {"sda", "nvme0n1", "vda", "sr0", "mmcblk0"})
        EXPECT_FALSE(isVirtualBlockDevice(v)) << v;
}

BlockTopology desktop() {
    BlockTopology t;
    // Sizes are in 512-byte sectors. vdb has no partitions, which makes it the whole-disk case.
    t.disks = {
        {"nvme0n1", "nvme", 1000, {{"nvme0n1p1", 100}, {"nvme0n1p2", 200}, {"nvme0n1p3", 700}}},
        {"sda", "ssd", 500, {{"sda1", 500}}},
        {"vdb", "hdd", 64, {}}};
    // Maps a device to the one below it: dm-1 leads to dm-0 and then nvme0n1p3. dm-9 has nothing
    // below, and dm-7 and dm-8 point at each other.
    t.below = {{"dm-0", "nvme0n1p3"}, {"dm-1", "dm-0"}, {"md0", "sda1"},
               {"dm-9", ""},          {"dm-7", "dm-8"}, {"dm-8", "dm-7"}};
    t.dmNames = {{"luks-1", "dm-0"}, {"vg-root", "dm-1"}};
    return t;
}

TEST(BlockTopology, SourcesResolveDownToTheirPartition) {
    BlockTopology t = desktop();
    struct Case {
        const char *source, *resolved, *kernel, *base;
    } cases[] = {
        {"/dev/nvme0n1p1", "", "nvme0n1p1", "nvme0n1p1"},
        {"/dev/mapper/vg-root", "", "dm-1", "nvme0n1p3"},
        {"/dev/mapper/vg-root", "/dev/dm-1", "dm-1", "nvme0n1p3"},
        {"/dev/disk/by-uuid/1234", "/dev/sda1", "sda1", "sda1"},
        {"/dev/md0", "", "md0", "sda1"},
        {"/dev/mapper/unknown", "", "unknown", "unknown"},
        {"/dev/dm-9", "", "dm-9", "dm-9"}, // no slaves: stays itself
        {"/dev/dm-7", "", "dm-7", "dm-7"}, // a cycle in bad input ends
        {"nas:/export", "", "", ""},
    };
    for (const Case &c : cases) {
        // A resolved path decides the name when there is one. Otherwise a mapper name goes through
        // dmNames, or stays as its last path part if unknown. A network source gives an empty
        // name.
        std::string k = sourceKernelName(c.source, c.resolved, t);
        EXPECT_EQ(k, c.kernel) << c.source;
        std::string_view b = baseDevice(k, t);
        // In a cycle neither member is the bottom, so either answer passes; what counts is that
        // the walk ends.
        if (std::string_view(c.source) == "/dev/dm-7") {
            EXPECT_TRUE(b == "dm-7" || b == "dm-8");
        } else {
            EXPECT_EQ(b, c.base) << c.source;
        }
    }
}

// The value runs to the newline or the end of the text. A missing key and an empty value both give
// an empty name.
TEST(BlockTopology, UeventDeviceName) {
    struct Case {
        const char *text, *want;
    } cases[] = {
        {"MAJOR=259\nMINOR=3\nDEVNAME=nvme0n1p3\nDEVTYPE=partition\n", "nvme0n1p3"},
        {"DEVNAME=vda", "vda"},
        {"MAJOR=8\nMINOR=0\n", ""},
        {"DEVNAME=\n", ""},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(ueventDevName(c.text), c.want) << c.text;
}

TEST(BlockTopology, TreeWithPartitionsWholeDiskAndStrays) {
    BlockTopology t = desktop();
    std::vector<FsMount> fs = {{"/dev/mapper/vg-root", "/", "ext4", 300, 600},
                               {"/dev/nvme0n1p1", "/boot/efi", "vfat", 1, 50},
                               {"/dev/md0", "/data", "ext4", 7, 70},
                               {"/dev/vdb", "/scratch", "ext4", 8, 32},
                               {"nas:/x", "/mnt/nas", "nfs4", 9, 99}};
    // Runs parallel to fs: entry i is the kernel name of filesystem i. "nas:" matches no device,
    // so that mount appears on no disk.
    std::vector<std::string> kernel = {"dm-1", "nvme0n1p1", "md0", "vdb", "nas:"};
    std::map<std::string, DiskStat> stats = {{"nvme0n1", {"nvme0n1", 1000, 2000}},
                                             {"nvme0n1p3", {"nvme0n1p3", 900, 1900}},
                                             {"dm-1", {"dm-1", 5, 5}}};
    // Five stale entries, while the topology has three disks, so the builder must shrink the list.
    std::vector<DiskTree> disks(5);
    TopologyBuffers bufs;
    buildTopologyTree(t, stats, fs, kernel, disks, bufs);
    ASSERT_EQ(names(disks), (std::vector<std::string>{"nvme0n1", "sda", "vdb"}));
    const DiskTree &n = disks[0];
    EXPECT_EQ(n.type, "nvme");
    EXPECT_EQ(n.size, 1000u * 512);
    EXPECT_DOUBLE_EQ(n.readRate, 1000);
    EXPECT_EQ(n.used + n.total, 0u); // the panel sums the partitions
    ASSERT_EQ(n.parts.size(), 3u);
    EXPECT_EQ(n.parts[0].size, 100u * 512);
    ASSERT_EQ(n.parts[0].mounts.size(), 1u);
    EXPECT_EQ(n.parts[0].mounts[0].mount, "/boot/efi");
    // A partition without a mount or a counter stays in the tree with zero rates.
    EXPECT_TRUE(n.parts[1].mounts.empty());
    EXPECT_EQ(n.parts[1].readRate, 0.0);
    ASSERT_EQ(n.parts[2].mounts.size(), 1u);
    EXPECT_EQ(n.parts[2].mounts[0].mount, "/");
    // dm-1 has its own counter with 5, but the partition shows the 1900 of nvme0n1p3: rates belong
    // to the partition, not to the layer mounted on it.
    EXPECT_DOUBLE_EQ(n.parts[2].writeRate, 1900);
    ASSERT_EQ(disks[1].parts[0].mounts.size(), 1u);
    EXPECT_EQ(disks[1].parts[0].mounts[0].mount, "/data");
    const DiskTree &v = disks[2];
    // With no partition to hang the mount on, the disk itself carries used and total.
    EXPECT_EQ(v.used, 8u);
    EXPECT_EQ(v.total, 32u);
    EXPECT_TRUE(v.parts.empty());
    // Buffers are reused, but nothing of an earlier tree survives.
    buildTopologyTree(t, {}, {}, {}, disks, bufs);
    EXPECT_TRUE(disks[0].parts[2].mounts.empty());
    EXPECT_EQ(disks[2].total, 0u);
}

} // namespace
