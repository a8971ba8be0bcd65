// The reader shells on small fixture trees: a desktop (two L3 domains,
// k10temp, RAPL, NVMe with LUKS+LVM at "/", SATA SSD, empty optical drive,
// ethernet, wifi, docker0, a veth pair, sit0) and a small VM.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "base/log.h"
#include "fixture_roots.h"
#include "metrics/sys_monitor.h"

namespace {

namespace fs = std::filesystem;

// Runs the Linux readers against fixture folders instead of the live machine and checks what they
// return, from single readings up to the disk tree and the whole sampler. A test first points the
// shared reader state at a set of roots, supplies filesystem space where needed, and then calls
// the readers on that state. The state remembers earlier readings, which matters for package power
// and for the tree kept between cycles, so some tests repeat a call or compare with a fresh state.
// Cases that need a real device number, symlinks or changing files build a temporary folder. The
// last tests cover absent sources and the log text.
std::vector<std::string> netNames(ReaderState &rs) {
    std::vector<std::string> r;
    for (const NetSample &s : readNetDev(rs)) r.push_back(s.name);
    return r;
}

// Keeps the reader's order, so comparisons made through it check order as well as content.
std::vector<std::string> mountPoints(const std::vector<FsMount> &mounts) {
    std::vector<std::string> r;
    for (const FsMount &m : mounts) r.push_back(m.mount);
    return r;
}

using Desktop = FixtureTest;

TEST_F(Desktop, CpuMemoryLoadUptime) {
    rs().setRoots(rootsFor("sys-amd-2ccd"));
    std::vector<CpuTimes> cpu = readCpuTimes(rs());
    // Index 0 is the total over all processors and the eight processors follow, so processor 7 is
    // at index 8.
    ASSERT_EQ(cpu.size(), 9u);
    EXPECT_EQ(cpu[0].user, 8000u);
    EXPECT_EQ(cpu[8].user, 1007u);
    EXPECT_EQ(cpu[8].softirq, 25u);

    std::vector<CpuGroup> groups = detectCcdGroups(rs());
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].label, "CCD0");
    // Members of a group need not be consecutive: processors 0, 1, 4 and 5 share one L3 cache.
    EXPECT_EQ(groups[0].cpus, (std::vector<uint32_t>{0, 1, 4, 5}));
    EXPECT_EQ(groups[1].label, "CCD1");
    EXPECT_EQ(groups[1].cpus, (std::vector<uint32_t>{2, 3, 6, 7}));

    MemInfo mem = readMemInfo(rs());
    EXPECT_EQ(mem.total, 32768000u);
    EXPECT_EQ(mem.avail, 20000000u);
    // Used is total minus available: 32768000 - 20000000 = 12768000.
    EXPECT_EQ(mem.used, 12768000u);
    EXPECT_EQ(mem.buffers, 500000u);
    // Cached is a sum of several figures, here 9600000, not one figure passed through.
    EXPECT_EQ(mem.cached, 10000000u + 300000 - 700000);
    EXPECT_EQ(mem.swapTotal, 8388604u);
    EXPECT_EQ(mem.swapFree, 8000000u);

    double l1 = 0, l5 = 0, l15 = 0;
    int32_t running = 0, total = 0;
    readLoadAvg(rs(), l1, l5, l15, running, total);
    EXPECT_DOUBLE_EQ(l1, 1.25);
    EXPECT_DOUBLE_EQ(l5, 0.80);
    EXPECT_DOUBLE_EQ(l15, 0.45);
    EXPECT_EQ(running, 3);
    EXPECT_EQ(total, 3); // the folders 1, 17 and 4242
    EXPECT_DOUBLE_EQ(readUptime(rs()), 86400.55);
}

TEST_F(Desktop, InterfacesLeaveOutLoopbackTunnelAndVethEnds) {
    rs().setRoots(rootsFor("sys-amd-2ccd"));
    EXPECT_EQ(netNames(rs()), (std::vector<std::string>{"enp5s0", "wlp6s0", "docker0"}));
    std::vector<NetSample> net = readNetDev(rs());
    // This count is above 4294967295, so a 32-bit counter on the way would cut it.
    EXPECT_EQ(net[0].rxBytes, 9876543210u);
    EXPECT_EQ(net[0].txBytes, 123456789u);
}

TEST_F(Desktop, DiskCountersFilesystemsAndTree) {
    rs().setRoots(rootsFor("sys-amd-2ccd"));
    // Pairs are blocks and available blocks. /srv/data has figures too, so its absence from the
    // mounts below can't be put down to a failed space query; it shares them with /data.
    cannedSpace({{"/", {1000, 400}},
                 {"/boot", {100, 50}},
                 {"/boot/efi", {10, 9}},
                 {"/data", {2000, 1000}},
                 {"/mnt/media disk", {300, 0}},
                 {"/srv/data", {2000, 1000}},
                 {"/mnt/nas", {5000, 2500}}});
    std::vector<DiskSample> sectors = readDiskSectors(rs());
    std::vector<std::string> names;
    for (const DiskSample &s : sectors) names.push_back(s.name);
    // The loop device's line is skipped: no view shows one.
    EXPECT_EQ(names, (std::vector<std::string>{"dm-0", "dm-1", "nvme0n1", "nvme0n1p1", "nvme0n1p2",
                                               "nvme0n1p3", "sda", "sda1", "sda2", "sr0"}));
    // These are sector counts as read; turning them into rates is left to a later step.
    EXPECT_EQ(sectors[2].readSectors, 4000000u);
    EXPECT_EQ(sectors[2].writeSectors, 6000000u);

    std::vector<FsMount> mounts = readFsMounts(rs());
    // "/mnt/media disk" has to come out with a real space, although the kernel's mount table
    // writes a space in a path as an escape.
    EXPECT_EQ(mountPoints(mounts), (std::vector<std::string>{"/", "/boot", "/boot/efi", "/data",
                                                             "/mnt/media disk", "/mnt/nas"}));
    EXPECT_EQ(mounts[0].device, "/dev/mapper/vg-root");
    EXPECT_EQ(mounts[0].type, "ext4");
    EXPECT_EQ(mounts[0].total, 1000u * 4096);
    // Used is blocks minus available, times the block size: (1000 - 400) * 4096.
    EXPECT_EQ(mounts[0].used, 600u * 4096);
    EXPECT_EQ(mounts[5].type, "nfs4");

    // Rates are handed in ready-made, so the tree can be checked without two timed readings.
    std::map<std::string, DiskStat> stats = {{"nvme0n1", {"nvme0n1", 4096, 8192}},
                                             {"nvme0n1p3", {"nvme0n1p3", 1024, 2048}},
                                             {"sda2", {"sda2", 512, 0}}};
    std::vector<DiskTree> disks;
    buildPlatformDiskTree(rs(), stats, mounts, {}, disks);
    // The dm devices have counters but are no disks of their own, and the network mount sits on no
    // disk. That leaves nvme0n1, sda and sr0.
    ASSERT_EQ(disks.size(), 3u);
    const DiskTree &nvme = disks[0];
    EXPECT_EQ(nvme.name, "nvme0n1");
    EXPECT_EQ(nvme.type, "nvme");
    // The kernel gives block device sizes in units of 512 bytes, whatever the disk's real sector
    // size.
    EXPECT_EQ(nvme.size, 1953525168ull * 512);
    EXPECT_DOUBLE_EQ(nvme.writeRate, 8192);
    ASSERT_EQ(nvme.parts.size(), 3u);
    EXPECT_EQ(nvme.parts[0].name, "nvme0n1p1");
    EXPECT_EQ(mountPoints(nvme.parts[0].mounts), (std::vector<std::string>{"/boot/efi"}));
    EXPECT_EQ(mountPoints(nvme.parts[1].mounts), (std::vector<std::string>{"/boot"}));
    // "/" is on LVM inside LUKS: dm-1 -> dm-0 -> nvme0n1p3.
    EXPECT_EQ(mountPoints(nvme.parts[2].mounts), (std::vector<std::string>{"/"}));
    EXPECT_EQ(nvme.parts[2].size, 1950377984ull * 512);
    EXPECT_DOUBLE_EQ(nvme.parts[2].readRate, 1024);
    const DiskTree &sda = disks[1];
    EXPECT_EQ(sda.type, "ssd");
    ASSERT_EQ(sda.parts.size(), 2u);
    EXPECT_EQ(mountPoints(sda.parts[0].mounts), (std::vector<std::string>{"/data"}));
    EXPECT_EQ(mountPoints(sda.parts[1].mounts), (std::vector<std::string>{"/mnt/media disk"}));
    EXPECT_DOUBLE_EQ(sda.parts[1].readRate, 512);
    const DiskTree &cd = disks[2];
    EXPECT_EQ(cd.name, "sr0");
    EXPECT_EQ(cd.type, "cd");
    // An empty optical drive stays in the list, with size zero and no partitions.
    EXPECT_EQ(cd.size, 0u);
    EXPECT_TRUE(cd.parts.empty());
}

// Every figure of a tree, for comparing two of them whole.
std::string treeText(const std::vector<DiskTree> &disks) {
    std::string out;
    // Indentation marks the level, so a mount that moved to another partition changes the text
    // even when its own figures are the same.
    auto mount = [&out](const FsMount &m) {
        out += "    " + m.device + " " + m.mount + " " + m.type + " " + std::to_string(m.used) +
               "/" + std::to_string(m.total) + "\n";
    };
    for (const DiskTree &d : disks) {
        // std::to_string prints a double with six decimals, so smaller differences in a rate don't
        // show. Compare rates directly if that ever matters.
        out += d.name + " " + d.type + " " + d.role + " " + std::to_string(d.readRate) + " " +
               std::to_string(d.writeRate) + " " + std::to_string(d.size) + " " +
               std::to_string(d.used) + "/" + std::to_string(d.total) + "\n";
        for (const DiskPartition &p : d.parts) {
            out += "  " + p.name + " " + p.role + " " + std::to_string(p.readRate) + " " +
                   std::to_string(p.writeRate) + " " + std::to_string(p.size) + "\n";
            for (const FsMount &m : p.mounts) mount(m);
        }
    }
    return out;
}

// The tree a sampler keeps from cycle to cycle (rebuilt on changes, else
// refreshed in place) is the tree a fresh reader builds from the same input,
// through figures that move, counters and filesystems that come and go, and
// the periodic rescan.
TEST_F(Desktop, KeptTreeEqualsAFreshBuildThroughChanges) {
    const ReaderRoots roots = rootsFor("sys-amd-2ccd");
    rs().setRoots(roots);
    // Moving by zero freezes the clock of the kept state at the current time. From here it
    // advances by the steps alone, so a slow run can't trigger a rescan early.
    advanceMs(0);
    using Stats = std::map<std::string, DiskStat>;
    const Stats base = {{"nvme0n1", {"nvme0n1", 4096, 8192}},
                        {"nvme0n1p3", {"nvme0n1p3", 1024, 2048}},
                        {"sda2", {"sda2", 512, 0}}};
    const std::vector<FsMount> fs = {{"/dev/mapper/vg-root", "/", "ext4", 600, 1000},
                                     {"/dev/nvme0n1p2", "/boot", "ext4", 50, 100},
                                     {"/dev/nvme0n1p1", "/boot/efi", "vfat", 1, 10},
                                     {"/dev/sda1", "/data", "ext4", 1000, 2000},
                                     {"/dev/sda2", "/mnt/media disk", "ext4", 300, 300},
                                     {"nas:/share", "/mnt/nas", "nfs4", 2500, 5000}};
    struct Step {
        const char *what;
        Stats stats;
        std::vector<FsMount> fs;
        // Applied before the step's build, so it is the time since the previous step.
        int64_t advanceMs;
    };
    Stats faster = base;
    // Changes figures of counters that already exist, so the set of names stays the same and an
    // in-place refresh is possible.
    faster["nvme0n1"].readRate = 1e9;
    faster["sda2"].writeRate = 77;
    Stats withSdb = faster;
    // sda had no counter before, so this changes the set of names and not just a figure.
    withSdb["sda"] = {"sda", 5, 6};
    Stats fewer = {{"sda2", {"sda2", 1, 2}}};
    std::vector<FsMount> fuller = fs;
    fuller[0].used = 999;
    fuller[3].total = 4000;
    // The type changes while source and mount stay the same, so a refresh has to carry over more
    // than numbers.
    fuller[4].type = "ext2";
    // Keeps the first three entries, which drops both sda mounts and the network share.
    std::vector<FsMount> unmounted(fs.begin(), fs.begin() + 3);
    std::vector<FsMount> sameTwice = fs;
    // A second mount of /dev/sda1, so one partition has to hold two mounts.
    sameTwice.push_back({"/dev/sda1", "/srv/data", "ext4", 1000, 2000});
    const Step steps[] = {
        {"first", base, fs, 0},
        {"same again", base, fs, 250},
        {"rates move", faster, fs, 250},
        {"figures move", faster, fuller, 250},
        {"a counter comes", withSdb, fuller, 250},
        {"figures move again", withSdb, fs, 250},
        {"counters go", fewer, fs, 250},
        {"a filesystem goes", fewer, unmounted, 250},
        {"one source twice", base, sameTwice, 250},
        {"rescan", faster, sameTwice, kRescanMs},
        {"after the rescan", base, sameTwice, 250},
        {"no counters", {}, fs, 250},
        {"no filesystems", base, {}, 250},
        {"back", base, fs, 250},
    };
    std::vector<DiskTree> kept;
    for (const Step &st : steps) {
        advanceMs(st.advanceMs);
        // The same vector and reader state pass through all the steps, so an error left by one
        // step can show up in a later comparison.
        buildPlatformDiskTree(rs(), st.stats, st.fs, {}, kept);
        // Has no earlier tree to lean on, so what it builds comes from this step's input alone.
        ReaderState fresh(roots);
        std::vector<DiskTree> built;
        buildPlatformDiskTree(fresh, st.stats, st.fs, {}, built);
        EXPECT_EQ(treeText(kept), treeText(built)) << st.what;
        // Two empty trees would compare equal. Even the step without filesystems must list the
        // disks found in the topology.
        EXPECT_FALSE(kept.empty()) << st.what;
    }
    // A tree that is not the one the reader built is rebuilt whole.
    kept.pop_back();
    buildPlatformDiskTree(rs(), base, fs, {}, kept);
    std::vector<DiskTree> built;
    ReaderState fresh(roots);
    buildPlatformDiskTree(fresh, base, fs, {}, built);
    EXPECT_EQ(treeText(kept), treeText(built));
    // The counts of disks and partitions still match here and only a mount list inside differs, so
    // a check of the top level alone would miss it.
    kept[0].parts[0].mounts.clear();
    buildPlatformDiskTree(rs(), base, fs, {}, kept);
    EXPECT_EQ(treeText(kept), treeText(built));
}

TEST_F(Desktop, SourcesThroughDeviceSymlinks) {
    // by-uuid links point at the kernel's node; made here, not committed.
    fs::path dev = fs::temp_directory_path() / ("tarn-dev-" + std::to_string(::getpid()));
    // The process id in the folder name keeps test runs at the same time apart.
    fs::create_directories(dev / "disk/by-uuid");
    // Writes one byte so that the link has an existing file to resolve to.
    std::ofstream(dev / "sda2").put('\n');
    // The target is relative to the link's own folder: two levels up from disk/by-uuid is the
    // device root.
    fs::create_symlink("../../sda2", dev / "disk/by-uuid/0b3e-77aa");
    ReaderRoots roots = rootsFor("sys-amd-2ccd");
    roots.dev = dev.string();
    rs().setRoots(roots);
    std::vector<DiskTree> disks;
    buildPlatformDiskTree(rs(), {}, {{"/dev/disk/by-uuid/0b3e-77aa", "/media", "ext4", 1, 2}}, {},
                          disks);
    // Cleanup comes before the ASSERT lines, because a failing ASSERT returns at once and would
    // leave the folder behind.
    fs::remove_all(dev);
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(mountPoints(disks[1].parts[1].mounts), (std::vector<std::string>{"/media"}));
}

TEST_F(Desktop, UnknownDeviceNodeFoundByDeviceNumber) {
    // "/dev/root" names no device here; the device number of the mounted
    // folder leads to the disk through /sys/dev/block/MAJ:MIN/uevent.
    fs::path sys = fs::temp_directory_path() / ("tarn-devnum-" + std::to_string(::getpid()));
    fs::create_directories(sys / "block/vdz");
    // A size is all this disk has. With no partition folders, it is treated as a whole-disk
    // filesystem below.
    std::ofstream(sys / "block/vdz/size") << "2048\n";
    struct stat st;
    // Takes the real device number of the temporary folder, which differs between machines and so
    // can't be part of a committed fixture.
    ASSERT_EQ(::stat(sys.c_str(), &st), 0);
    fs::path num = sys / "dev/block" /
                   (std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
    fs::create_directories(num);
    // MAJOR and MINOR here don't match the folder's name. The folder is found by the number from
    // stat, and DEVNAME supplies the disk.
    std::ofstream(num / "uevent") << "MAJOR=1\nMINOR=2\nDEVNAME=vdz\n";
    ReaderRoots roots = rootsFor("vm-virtio");
    roots.sys = sys.string();
    rs().setRoots(roots);
    std::vector<DiskTree> disks;
    // The mount point is the temporary folder itself, so the reader's own lookup arrives at the
    // number used above.
    buildPlatformDiskTree(rs(), {}, {{"/dev/root", sys.string(), "ext4", 3, 9}}, {}, disks);
    fs::remove_all(sys);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].name, "vdz");
    EXPECT_EQ(disks[0].total, 9u);
    EXPECT_EQ(disks[0].used, 3u);
}

TEST_F(Desktop, SensorsByChipNameAndLabel) {
    rs().setRoots(rootsFor("sys-amd-2ccd"));
    SensorInfo s = readCpuSensors(rs());
    EXPECT_TRUE(s.hasTemp);
    EXPECT_DOUBLE_EQ(s.tempC, 61.25); // k10temp Tdie, not the GPU's or Tctl
    EXPECT_TRUE(s.hasFan);
    EXPECT_EQ(s.fanRpm, 812); // the board's first spinning fan, not the GPU's
    EXPECT_FALSE(s.hasPower); // the package counter needs two readings
    s = readCpuSensors(rs());
    EXPECT_TRUE(s.hasPower);
    // Power is present but zero: two equal readings are a valid result, unlike a single reading.
    EXPECT_EQ(s.powerW, 0.0); // the fixture's counter does not move

    // Without an explicit root the environment variable names the hwmon folder.
    ReaderRoots roots = rootsFor("vm-virtio");
    // An empty hwmon root is what lets the environment variable take effect; a set root would win.
    roots.hwmon.clear();
    rs().setRoots(roots);
    EXPECT_FALSE(readCpuSensors(rs()).hasTemp);
    ::setenv("TARN_HWMON_PATH", rootsFor("sys-amd-2ccd").hwmon.c_str(), 1);
    std::string root;
    rs().hwmonRootInto(root);
    EXPECT_EQ(root, rootsFor("sys-amd-2ccd").hwmon);
    // The roots were not set again after the variable changed, so the reader picks it up at the
    // time of the call.
    EXPECT_DOUBLE_EQ(readCpuSensors(rs()).tempC, 61.25);
    ::unsetenv("TARN_HWMON_PATH");
}

TEST_F(Desktop, PackagePowerFromMovingEnergyCounter) {
    fs::path sys = fs::temp_directory_path() / ("tarn-rapl-" + std::to_string(::getpid()));
    fs::path zone = sys / "class/powercap/intel-rapl:0";
    fs::create_directories(zone);
    std::ofstream(zone / "name") << "package-0\n";
    // The counter starts again at this range, and the reader needs it to work out a difference
    // across the wrap.
    std::ofstream(zone / "max_energy_range_uj") << "1000000000\n";
    std::ofstream(zone / "energy_uj") << "999000000\n";
    ReaderRoots roots = rootsFor("vm-virtio");
    roots.sys = sys.string();
    rs().setRoots(roots);
    // The first reading has nothing to compare with and just stores the energy and the time.
    EXPECT_FALSE(readCpuSensors(rs()).hasPower);
    // 1000000 up to the range plus 4000000 after it makes 5000000 microjoules. A plain subtraction
    // would go negative.
    std::ofstream(zone / "energy_uj") << "4000000\n"; // wrapped: 5 J later
    SensorInfo s = readCpuSensors(rs());
    EXPECT_TRUE(s.hasPower);
    // Uses the real clock, so just a lower bound is tested: 5 J over less than a second is more
    // than 5 W.
    EXPECT_GT(s.powerW, 5.0); // 5 J in well under a second
    freshState(roots);        // nothing of the previous reading
    EXPECT_FALSE(readCpuSensors(rs()).hasPower);
    fs::remove_all(sys);
}

using Vm = FixtureTest;

TEST_F(Vm, WholeDiskFilesystemNoSensorsNoPartitions) {
    rs().setRoots(rootsFor("vm-virtio"));
    // /dev/shm gets figures as well, so its absence from the mounts below is the reader's choice
    // and not a failed space query.
    cannedSpace({{"/", {5000, 1000}}, {"/dev/shm", {10, 10}}});
    // The platform sampler over the fixture: two cycles.
    SysMonitor m(platformReaders(state()));
    // Groups are there before the first update, so a caller can lay out by them at once.
    ASSERT_EQ(m.metrics().groups.size(), 1u);
    EXPECT_EQ(m.metrics().groups[0].label, "");
    EXPECT_EQ(m.metrics().groups[0].cpus, (std::vector<uint32_t>{0, 1}));
    m.update();
    m.update();
    const SysMetrics &x = m.metrics();
    // The total line is left out of the sampler's list, so two processors give two entries.
    EXPECT_EQ(x.cpus.size(), 2u);
    EXPECT_EQ(x.mem.total, 2000000u);
    EXPECT_EQ(x.procsTotal, 1);
    EXPECT_DOUBLE_EQ(x.uptime, 120.0);
    ASSERT_EQ(x.net.size(), 1u);
    EXPECT_EQ(x.net[0].name, "eth0");
    EXPECT_FALSE(x.sensors.hasTemp || x.sensors.hasPower || x.sensors.hasFan);
    EXPECT_EQ(mountPoints(x.fs), (std::vector<std::string>{"/"}));
    ASSERT_EQ(x.disks.size(), 1u);
    const DiskTree &vda = x.disks[0];
    EXPECT_EQ(vda.name, "vda");
    EXPECT_EQ(vda.type, "hdd");
    EXPECT_EQ(vda.size, 41943040ull * 512);
    EXPECT_EQ(vda.total, 5000u * 4096);
    // 5000 blocks minus 1000 available leaves 4000 in use. They stand on the disk itself because
    // vda has no partitions.
    EXPECT_EQ(vda.used, 4000u * 4096);
    EXPECT_TRUE(vda.parts.empty());
}

TEST_F(Vm, WithoutBlockDevicesEachFilesystemIsADisk) {
    ReaderRoots roots = rootsFor("vm-virtio");
    // Replaces the sys root alone. The mounts still come from the VM's proc folder, so filesystems
    // exist without any block device to place them on.
    roots.sys = "/nonexistent-tarn-root";
    rs().setRoots(roots);
    cannedSpace({{"/", {5000, 1000}}});
    std::vector<FsMount> fs = readFsMounts(rs());
    ASSERT_EQ(mountPoints(fs), (std::vector<std::string>{"/"}));
    std::map<std::string, DiskStat> stats = {{"vda", {"vda", 512, 1024}}};
    std::vector<DiskTree> disks;
    buildPlatformDiskTree(rs(), stats, fs, {}, disks);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].name, "/");
    // A counter for vda is supplied but not used: the disk is named after its mount, and its rate
    // stays zero.
    EXPECT_EQ(disks[0].readRate, 0);
    ASSERT_EQ(disks[0].parts.size(), 1u);
    EXPECT_EQ(disks[0].parts[0].name, "/");
    ASSERT_EQ(disks[0].parts[0].mounts.size(), 1u);
    EXPECT_EQ(disks[0].parts[0].mounts[0].device, "/dev/vda");
    EXPECT_EQ(disks[0].parts[0].mounts[0].total, 5000u * 4096);
}

TEST_F(Vm, MissingSourcesGiveEmptyResults) {
    ReaderRoots roots;
    roots.proc = roots.sys = roots.dev = roots.hwmon = "/nonexistent-tarn-root";
    rs().setRoots(roots);
    EXPECT_TRUE(readCpuTimes(rs()).empty());
    // Missing topology still gives one group, with no processors in it, so code that takes the
    // first group finds one.
    EXPECT_EQ(detectCcdGroups(rs()).size(), 1u);
    EXPECT_TRUE(detectCcdGroups(rs())[0].cpus.empty());
    EXPECT_EQ(readMemInfo(rs()).total, 0u);
    // Starting at 9 shows that the reader writes zeros on failure and doesn't leave the caller's
    // values alone.
    double l1 = 9, l5 = 9, l15 = 9;
    int32_t running = 9, total = 9;
    readLoadAvg(rs(), l1, l5, l15, running, total);
    EXPECT_EQ(l1 + l5 + l15, 0.0);
    EXPECT_EQ(running + total, 0);
    EXPECT_EQ(readUptime(rs()), 0.0);
    EXPECT_TRUE(readNetDev(rs()).empty());
    EXPECT_TRUE(readDiskSectors(rs()).empty());
    EXPECT_TRUE(readFsMounts(rs()).empty());
    // The stale disk must go even when there is nothing to put in its place.
    std::vector<DiskTree> disks(1);
    buildPlatformDiskTree(rs(), {}, {}, {}, disks);
    EXPECT_TRUE(disks.empty());
    SensorInfo s = readCpuSensors(rs());
    EXPECT_FALSE(s.hasTemp || s.hasPower || s.hasFan);
}

// Everything the readers write to the debug log while f runs.
template <class F> std::string logOf(F f) {
    // The log stream is a global, so it is put back at the end or later tests would write to a
    // closed file.
    FILE *saved = g_diag;
    g_diag = std::tmpfile();
    f();
    std::string text;
    // C requires a repositioning call between writing to a stream and reading from it; this one
    // also goes back to the start.
    std::rewind(g_diag);
    // c is an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(g_diag)) != EOF;) text.push_back(static_cast<char>(c));
    // Closing a file from tmpfile also deletes it, so no cleanup is needed.
    std::fclose(g_diag);
    g_diag = saved;
    return text;
}

TEST_F(Vm, LogLinesCarryTheCounts) {
    rs().setRoots(rootsFor("vm-virtio"));
    cannedSpace({{"/", {5000, 1000}}});
    std::string log = logOf([&] {
        readNetDev(rs());
        readDiskSectors(rs());
        readFsMounts(rs());
        readCpuSensors(rs());
    });
    // The text starts at the closing bracket of the line's prefix, so what stands inside the
    // brackets may vary.
    for (const char *line :
         {"] readNetDev: 1 interfaces\n", "] readDiskSectors: 1 disks (pdh=1)\n",
          "] readFsMounts: 1 mounts\n", "] readCpuSensors: temp=0 (hasTemp=0)\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;

    rs().setRoots(rootsFor("sys-amd-2ccd"));
    // 61.25 degrees is logged as 61, without decimals.
    EXPECT_NE(logOf([&] { readCpuSensors(rs()); }).find("readCpuSensors: temp=61 (hasTemp=1)\n"),
              std::string::npos);

    // Only proc is set, since the three readers called below take their input from there.
    ReaderRoots gone;
    gone.proc = "/nonexistent-tarn-root";
    rs().setRoots(gone);
    log = logOf([&] {
        readCpuTimes(rs());
        readNetDev(rs());
        readDiskSectors(rs());
    });
    // A failed read still logs a line, so an empty result can be told from a reader that did not
    // run.
    for (const char *line :
         {"readCpuTimes: CPU perf query failed\n", "readNetDev: /proc/net/dev failed\n",
          "readDiskSectors: 0 disks (pdh=0)\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}

} // namespace
