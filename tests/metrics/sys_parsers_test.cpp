// Parsers of the mount table, CPU lists and L3 groups, sensor choice, the
// energy counter, and the text helpers they share.
#include <gtest/gtest.h>

#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/sysfs_io.h"

namespace {

// A plain copy of the three fields under test, so that the expected rows can be written as brace
// lists and compared and printed with the operators below.
struct M {
    std::string device, mount, type;
};

std::vector<M> mounts(const char *text) {
    std::vector<MountEntry> out(3); // stale entries must go
    parseMounts(text, out);
    std::vector<M> r;
    for (auto &e : out) r.push_back({e.device, e.mount, e.type});
    return r;
}

bool operator==(const M &a, const M &b) {
    return a.device == b.device && a.mount == b.mount && a.type == b.type;
}
// Found by argument-dependent lookup when a vector comparison fails, so the message shows readable
// mounts and not raw bytes.
std::ostream &operator<<(std::ostream &os, const M &m) {
    return os << "{" << m.device << " " << m.mount << " " << m.type << "}";
}

// The rows fix how the rules combine. The last mount on a point decides, even if it is virtual and
// so leaves nothing listed there. Of several visible points of one device the first is kept.
// Hiding must come before that choice: with /dev/sda1 covered at /mnt, picking its first point too
// early would lose /other as well.
TEST(Mounts, Table) {
    struct Case {
        const char *name;
        // Raw mount table text, in which device, point and type are required: "/dev/sda1 /boot" is
        // dropped, while "/dev/sda3 /y ext4" counts even without options or a final newline. An
        // escape needs three octal digits, so \040 becomes a space, but \04 stays as written, and
        // so does \000.
        const char *text;
        // Order matters in the comparison. A replaced mount takes the place of the later line, so
        // /srv comes before the remounted /data.
        std::vector<M> want;
    } cases[] = {
        {"virtual filesystems are left out",
         "proc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\ntmpfs /run tmpfs rw 0 0\n"
         "overlay / overlay rw 0 0\n/dev/sda1 /boot ext4 rw 0 0\n",
         {{"/dev/sda1", "/boot", "ext4"}}},
        {"real types without a device path",
         "nas:/vol /mnt/nas nfs4 rw 0 0\n//srv/share /mnt/s cifs rw 0 0\npool/home /home zfs rw 0 "
         "0\n"
         "hostshare /mnt/h 9p rw 0 0\nmyfs /mnt/v virtiofs rw 0 0\n/dev/fuse /mnt/f fuseblk rw 0 "
         "0\n"
         "sshfs#x /mnt/x fuse.sshfs rw 0 0\n",
         {{"nas:/vol", "/mnt/nas", "nfs4"},
          {"//srv/share", "/mnt/s", "cifs"},
          {"pool/home", "/home", "zfs"},
          {"hostshare", "/mnt/h", "9p"},
          {"myfs", "/mnt/v", "virtiofs"},
          {"/dev/fuse", "/mnt/f", "fuseblk"}}},
        {"escapes in points and sources",
         "/dev/sdb1 /media/My\\040Disk\\011x ext4 rw 0 0\n/dev/sdc1 /a\\134b vfat rw 0 0\n"
         "/dev/sdd1 /bad\\04 ext4 rw 0 0\n/dev/sde1 /nul\\000 ext4 rw 0 0\n",
         {{"/dev/sdb1", "/media/My Disk\tx", "ext4"},
          {"/dev/sdc1", "/a\\b", "vfat"},
          {"/dev/sdd1", "/bad\\04", "ext4"},
          {"/dev/sde1", "/nul\\000", "ext4"}}},
        {"a later mount on the same point wins",
         "/dev/sda1 /data ext4 rw 0 0\n/dev/sda2 /srv ext4 rw 0 0\n/dev/sdb1 /data xfs rw 0 0\n",
         {{"/dev/sda2", "/srv", "ext4"}, {"/dev/sdb1", "/data", "xfs"}}},
        {"a virtual filesystem mounted over a real one hides it",
         "/dev/sda1 /mnt ext4 rw 0 0\ntmpfs /mnt tmpfs rw 0 0\n/dev/sda2 /srv ext4 rw 0 0\n"
         "/dev/sdb1 /data xfs rw 0 0\ntmpfs /data tmpfs rw 0 0\n/dev/sdc1 /data ext4 rw 0 0\n",
         {{"/dev/sda2", "/srv", "ext4"}, {"/dev/sdc1", "/data", "ext4"}}},
        {"a covered filesystem is listed at its other mount point",
         "/dev/sda1 /mnt ext4 rw 0 0\ntmpfs /mnt tmpfs rw 0 0\n/dev/sda1 /other ext4 rw 0 0\n",
         {{"/dev/sda1", "/other", "ext4"}}},
        {"bind mounts of a listed filesystem are left out",
         "/dev/vda / ext4 rw 0 0\n/dev/vda /etc/hosts ext4 rw 0 0\n/dev/vda /home ext4 rw 0 0\n",
         {{"/dev/vda", "/", "ext4"}}},
        {"truncated and short lines",
         "/dev/sda1 /boot\n/dev/sda2\n\n/dev/ /x ext4 rw 0 0\n/dev/sda3 /y ext4",
         {{"/dev/sda3", "/y", "ext4"}}},
        {"empty", "", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(mounts(c.text), c.want) << c.name;
}

TEST(Mounts, NetworkTypesAndUsage) {
    for (const char *t : {"nfs", "nfs4", "cifs", "smb3"}) EXPECT_TRUE(isNetworkFsType(t)) << t;
    // "nfsd" is here to rule out matching by prefix: it begins like a network type but isn't one.
    for (const char *t : {"ext4", "btrfs", "9p", "virtiofs", "nfsd", ""})
        EXPECT_FALSE(isNetworkFsType(t)) << t;
    // Used space is the blocks not available, times the fragment size: (1000 - 250) * 4096 =
    // 3072000 bytes. When more blocks are available than exist, the unsigned subtraction would
    // wrap, so used is held at 0 while the total stays 100 * 512.
    struct Case {
        uint64_t blocks, bavail, frsize, used, total;
    } cases[] = {
        {1000, 250, 4096, 750 * 4096ull, 1000 * 4096ull},
        {1000, 1000, 1024, 0, 1024000},
        {0, 0, 4096, 0, 0},
        {100, 200, 512, 0, 51200}, // bavail above blocks: never negative
    };
    for (const Case &c : cases) {
        // Starting from 1 shows that zero results are really written and not just left over.
        uint64_t used = 1, total = 1;
        fsUsage(c.blocks, c.bavail, c.frsize, used, total);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(total, c.total);
    }
}

// Accepted lists come out sorted and without duplicates: "8-9,0" gives 0, 8, 9. One bad part
// rejects the whole text, so "0,,1" doesn't yield a partial list. A range as wide as 0-4294967295
// is refused and not expanded into billions of entries.
TEST(CpuList, Table) {
    struct Case {
        const char *text;
        bool ok;
        std::vector<uint32_t> want;
    } cases[] = {
        {"0-3\n", true, {0, 1, 2, 3}},
        {"0-1,4-5", true, {0, 1, 4, 5}},
        {"7", true, {7}},
        {"8-9,0", true, {0, 8, 9}},
        {"1,1,0-1", true, {0, 1}},
        {"", false, {}},
        {"3-1", false, {}},
        {"0-", false, {}},
        {"a-b", false, {}},
        {"0,,1", false, {}},
        {"0-4294967295", false, {}},
    };
    for (const Case &c : cases) {
        // The stale 42 must disappear on failure too, since rejected texts are expected to leave
        // an empty list.
        std::vector<uint32_t> out{42};
        EXPECT_EQ(parseCpuList(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.want) << c.text;
    }
}

TEST(CpuGroups, Table) {
    struct G {
        std::string label;
        std::vector<uint32_t> cpus;
    };
    struct Case {
        const char *name;
        // The CPU numbers of the records, in record order. The groups returned hold positions in
        // this list: with CPU 1 offline the numbers are 0, 2, 3, so the cache list "2-3" becomes
        // positions 1 and 2, and the absent CPU 1 is skipped.
        std::vector<uint32_t> numbers;
        std::vector<CpuCacheInfo> caches;
        // Labels appear only when there are at least two groups. A single domain or absent cache
        // data gives one unlabelled group with all CPUs, and even an empty CPU list gives one
        // empty group.
        std::vector<G> want;
    } cases[] = {
        {"two domains with SMT siblings apart",
         {0, 1, 2, 3, 4, 5, 6, 7},
         {{0, "0-1,4-5"},
          {1, "0-1,4-5"},
          {2, "2-3,6-7"},
          {3, "2-3,6-7"},
          {4, "0-1,4-5"},
          {5, "0-1,4-5"},
          {6, "2-3,6-7"},
          {7, "2-3,6-7"}},
         {{"CCD0", {0, 1, 4, 5}}, {"CCD1", {2, 3, 6, 7}}}},
        {"one domain", {0, 1, 2}, {{0, "0-2"}, {1, "0-2"}, {2, "0-2"}}, {{"", {0, 1, 2}}}},
        {"no cache information", {0, 1}, {}, {{"", {0, 1}}}},
        {"no CPUs", {}, {}, {{"", {}}}},
        {"offline CPU: indices follow the records, not the numbers",
         {0, 2, 3},
         {{0, "0-1"}, {2, "2-3"}, {3, "2-3"}},
         {{"CCD0", {0}}, {"CCD1", {1, 2}}}},
        {"groups ordered by lowest CPU",
         {0, 1, 2, 3},
         {{0, "1,3"}, {1, "0,2"}, {2, "1,3"}, {3, "0,2"}},
         {{"CCD0", {0, 2}}, {"CCD1", {1, 3}}}},
    };
    for (const Case &c : cases) {
        std::vector<CpuGroup> got = groupByL3(c.numbers, c.caches);
        // A size mismatch must stop the test, because the loop below indexes the expected list by
        // the result's positions.
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].label, c.want[i].label) << c.name;
            EXPECT_EQ(got[i].cpus, c.want[i].cpus) << c.name;
        }
    }
}

// Each temperature is given as its input number, its label and its value in thousandths of a
// degree; power and fans are left for the caller to set.
HwmonChip chip(std::string name, std::vector<HwmonTemp> temps, bool gpu = false) {
    HwmonChip c;
    c.name = std::move(name);
    c.temps = std::move(temps);
    c.gpu = gpu;
    return c;
}

// The choice goes by chip name before label, and list order doesn't let acpitz beat k10temp.
// k10temp and coretemp fall back to an input without a preferred label, but zenpower without Tdie
// or Tctl is passed over. Chips marked as GPU are skipped even if their name matches. A value of
// 65500 becomes 65.5 degrees.
TEST(Sensors, TemperatureChoice) {
    struct Case {
        const char *name;
        std::vector<HwmonChip> chips;
        bool has;
        double want;
    } cases[] = {
        {"k10temp Tdie over Tctl",
         {chip("k10temp", {{1, "Tctl", 70000}, {2, "Tdie", 60000}})},
         true,
         60.0},
        {"k10temp Tctl", {chip("k10temp", {{3, "Tccd1", 50000}, {1, "Tctl", 65500}})}, true, 65.5},
        {"k10temp without labels: temp1",
         {chip("k10temp", {{2, "", 40000}, {1, "", 45000}})},
         true,
         45.0},
        {"k10temp ahead of acpitz in any order",
         {chip("acpitz", {{1, "", 27800}}), chip("k10temp", {{1, "Tctl", 50000}})},
         true,
         50.0},
        {"zenpower Tdie", {chip("zenpower", {{1, "Tdie", 55000}, {2, "Tctl", 60000}})}, true, 55.0},
        {"zenpower without Tdie/Tctl falls through to acpitz",
         {chip("zenpower", {{1, "SVI2_Core", 1000}}), chip("acpitz", {{1, "", 30000}})},
         true,
         30.0},
        {"coretemp package",
         {chip("coretemp", {{2, "Core 0", 51000}, {1, "Package id 0", 58000}})},
         true,
         58.0},
        {"coretemp first when no package label",
         {chip("coretemp", {{2, "Core 0", 51000}})},
         true,
         51.0},
        {"cpu_thermal before soc_thermal",
         {chip("soc_thermal", {{1, "", 44000}}), chip("cpu_thermal", {{1, "", 42000}})},
         true,
         42.0},
        {"acpitz as last resort",
         {chip("nvme", {{1, "Composite", 35000}}), chip("acpitz", {{1, "", 27800}})},
         true,
         27.8},
        {"a GPU's k10temp-named chip never counts",
         {chip("k10temp", {{1, "Tctl", 90000}}, true), chip("acpitz", {{1, "", 20000}})},
         true,
         20.0},
        {"unknown chips only", {chip("nvme", {{1, "Composite", 35000}})}, false, 0},
        {"none", {}, false, 0},
    };
    for (const Case &c : cases) {
        double t = 0;
        EXPECT_EQ(pickCpuTemp(c.chips, t), c.has) << c.name;
        // The temperature is checked only on success; what a failed pick leaves in it is not laid
        // down here.
        if (c.has) {
            EXPECT_DOUBLE_EQ(t, c.want) << c.name;
        }
    }
}

TEST(Sensors, PowerAndFanChoice) {
    // The GPU comes first in the lists below and has both power and a fan, so a pick that merely
    // took the first reading would fail.
    HwmonChip gpu = chip("amdgpu", {}, true);
    gpu.hasPower = true;
    gpu.powerUw = 90000000;
    gpu.fans = {1800};
    HwmonChip zen = chip("zenpower", {});
    zen.hasPower = true;
    zen.powerUw = 45500000;
    HwmonChip board = chip("nct6798", {});
    // Zero speeds are skipped, and the first turning fan is taken, not the fastest: 812 and not
    // 900.
    board.fans = {0, 0, 812, 900};
    HwmonChip boardPower = chip("nct6798", {});
    boardPower.hasPower = true;
    boardPower.powerUw = 1;

    double w = 0;
    // Power is chosen by chip and not by who has a reading: the board's is passed over as well.
    // Microwatts become watts, 45500000 giving 45.5.
    EXPECT_TRUE(pickCpuPower({gpu, boardPower, zen}, w));
    EXPECT_DOUBLE_EQ(w, 45.5);
    EXPECT_FALSE(pickCpuPower({gpu, boardPower}, w));
    int32_t rpm = 0;
    EXPECT_TRUE(pickFan({gpu, board}, rpm));
    EXPECT_EQ(rpm, 812);
    EXPECT_FALSE(pickFan({gpu, zen}, rpm));

    // A smaller current value means the counter wrapped, so the delta is the rest of the range
    // plus the new value: (100000 - 99000) + 1000 = 2000. That needs a previous value within the
    // range; for 200000 the subtraction would underflow, so the result is 0.
    struct Case {
        uint64_t prev, cur, range, want;
    } cases[] = {
        {1000, 6000, 100000, 5000},
        {99000, 1000, 100000, 2000}, // wrapped at the range
        {5000, 4000, 0, 0},          // wrapped, range unknown
        {200000, 10, 100000, 0},     // previous beyond the range: no figure
        {7, 7, 100, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(energyDeltaUj(c.prev, c.cur, c.range), c.want) << c.prev << " " << c.cur;
}

// Digit runs compare by value, so sda2 comes before sda10. When values are equal but the texts
// differ, as with x01 and x1, a tie-break still orders them one way only, and equal names are not
// less than each other, as sorting requires.
TEST(TextHelpers, NaturalOrderAndNumbers) {
    struct Case {
        const char *a, *b;
        bool less;
    } cases[] = {
        {"sda2", "sda10", true},     {"sda10", "sda2", false}, {"nvme0n1p2", "nvme0n1p10", true},
        {"sda", "sda1", true},       {"sda1", "sda", false},   {"sda1", "sdb1", true},
        {"hwmon9", "hwmon10", true}, {"a", "a", false},        {"x01", "x1", true},
        {"x1", "x01", false},
    };
    for (const Case &c : cases) EXPECT_EQ(naturalLess(c.a, c.b), c.less) << c.a << " " << c.b;

    uint64_t u = 0;
    EXPECT_TRUE(parseU64(" 42\n", u));
    EXPECT_EQ(u, 42u);
    // Whitespace around the number is accepted, but not inside it, and the last entry is 2^64, one
    // more than the type can hold.
    for (const char *bad : {"", " ", "-1", "4 2", "0x10", "18446744073709551616"})
        EXPECT_FALSE(parseU64(bad, u)) << bad;
}

} // namespace
