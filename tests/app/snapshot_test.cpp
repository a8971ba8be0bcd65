// buildLocalSnapshot over a sampler fed by a fixed set of readings.
#include <gtest/gtest.h>

#include <chrono>

#include "app/snapshot.h"
#include "gpu/gpu_monitor.h"
#include "metrics/host.h"
#include "metrics/sys_monitor.h"
#include "net/json_document.h"
#include "net/json_test_snapshots.h"
#include "net/store.h"
#include "ui/view_state.h"

namespace {

DiskTree disk(const std::string &name) {
    DiskTree d;
    d.name = name;
    return d;
}

// Readers that report two CPUs, some memory, one interface and two disks.
ReaderSet fixedReaders() {
    ReaderSet r;
    r.monotonicNs = [] { return int64_t{1'000'000'000}; };
    r.cpuTimes = [](std::vector<CpuTimes> &out) { out.assign(3, CpuTimes{10, 0, 5, 100}); };
    r.ccdGroups = [] { return std::vector<CpuGroup>{{"", {0, 1}}}; };
    r.memInfo = [] {
        MemInfo m;
        m.total = 1000;
        m.used = 400;
        m.avail = 600;
        return m;
    };
    r.loadAvg = [](double &a, double &b, double &c, int32_t &run, int32_t &total) {
        a = 0.5, b = 0.25, c = 0.125, run = 2, total = 99;
    };
    r.uptime = [] { return 3600.0; };
    r.netDev = [](std::vector<NetSample> &out) { out = {{"eth0", 5000, 7000}}; };
    r.diskSectors = [](std::vector<DiskSample> &out) { out = {{"sda", 10, 20}, {"sdb", 30, 40}}; };
    r.fsMounts = [](std::vector<FsMount> &out) { out = {{"/dev/sda1", "/", "ext4", 1, 2}}; };
    r.diskTree = [](const std::map<std::string, DiskStat> &, const std::vector<FsMount> &,
                    const std::vector<ZfsPool> &, std::vector<DiskTree> &disks) {
        disks = {disk("sda"), disk("sdb")};
    };
    r.cpuSensors = [] { return SensorInfo{}; };
    return r;
}

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(BuildLocalSnapshot, CopiesTheSampleAndStampsIt) {
    ViewState view;
    SysMonitor monitor(fixedReaders());
    GpuMonitor gpu;
    monitor.update();

    int64_t before = nowNs();
    MetricsSnapshot snap = buildLocalSnapshot(monitor, gpu, view);
    int64_t after = nowNs();

    // First cycle: no CPU usage and no rates yet, but real memory and tasks.
    EXPECT_TRUE(snap.sys.cpus.empty());
    EXPECT_EQ(snap.sys.agg.user, 0);
    EXPECT_EQ(snap.sys.mem.total, 1000u);
    EXPECT_EQ(snap.sys.procsTotal, 99);
    EXPECT_EQ(snap.sys.uptime, 3600.0);
    ASSERT_EQ(snap.sys.net.size(), 1u);
    EXPECT_EQ(snap.sys.net[0].rxRate, 0);
    EXPECT_EQ(snap.sys.net[0].rxTotal, 0u);
    ASSERT_EQ(snap.sys.groups.size(), 1u);
    EXPECT_TRUE(snap.gpus.empty());

    EXPECT_EQ(snap.host, hostname());
    EXPECT_EQ(snap.version, "0.10.2");
    EXPECT_TRUE(snap.ok);
    EXPECT_EQ(snap.error, "");
    EXPECT_GE(snap.time, before);
    EXPECT_LE(snap.time, after);
}

TEST(BuildLocalSnapshot, AppliesTheUserDiskOrderToTheCopyOnly) {
    ViewState view;
    view.diskOrder = {"sdb", "sda"};
    SysMonitor monitor(fixedReaders());
    GpuMonitor gpu;
    monitor.update();

    MetricsSnapshot snap = buildLocalSnapshot(monitor, gpu, view);
    ASSERT_EQ(snap.sys.disks.size(), 2u);
    EXPECT_EQ(snap.sys.disks[0].name, "sdb");
    EXPECT_EQ(snap.sys.disks[1].name, "sda");
    // The sampler keeps its own order.
    ASSERT_EQ(monitor.metrics().disks.size(), 2u);
    EXPECT_EQ(monitor.metrics().disks[0].name, "sda");
}

// The headless loop builds each sample into the snapshot the store handed
// back, which may be a remote's document: nothing of it survives, and the
// store holds the new sample without a copy.
TEST(BuildLocalSnapshot, IntoAReusedSnapshotAndSwappedIntoTheStore) {
    ViewState view;
    SysMonitor monitor(fixedReaders());
    GpuMonitor gpu;
    monitor.update();

    MetricsSnapshot remote;
    remote.host = "far-away";
    remote.version = "0.9.0";
    remote.ok = false;
    remote.error = "remote unavailable";
    remote.procs.resize(3);
    remote.gpus.resize(2);
    remote.sys.net.resize(5);
    SnapshotStore store;
    store.publish(remote);
    const uint64_t generation = store.generation();

    MetricsSnapshot local;
    buildLocalSnapshot(monitor, gpu, view, local);
    store.publishSwap(local);
    EXPECT_EQ(store.generation(), generation + 1);
    EXPECT_EQ(local.host, "far-away"); // the replaced snapshot comes back

    buildLocalSnapshot(monitor, gpu, view, local);
    EXPECT_EQ(local.host, hostname());
    EXPECT_EQ(local.version, "0.10.2");
    EXPECT_TRUE(local.ok);
    EXPECT_EQ(local.error, "");
    EXPECT_TRUE(local.procs.empty());
    EXPECT_TRUE(local.gpus.empty());
    EXPECT_EQ(local.sys.net.size(), 1u);
    const MetricsSnapshot held = store.get();
    EXPECT_EQ(held.host, hostname());
    EXPECT_EQ(held.sys.net.size(), 1u);
}

// The headless loop builds each sample in the store itself, over whatever
// the store held (a remote's document too): nothing of that survives.
TEST(BuildLocalSnapshot, InPlaceInTheStore) {
    ViewState view;
    SysMonitor monitor(fixedReaders());
    GpuMonitor gpu;
    monitor.update();
    MetricsSnapshot remote = richSnapshot();
    remote.host = "far-away";
    remote.procs.resize(3);
    SnapshotStore store;
    store.publish(remote);
    const uint64_t generation = store.generation();
    store.publishInPlace(
        [&](MetricsSnapshot &latest) { buildLocalSnapshot(monitor, gpu, view, latest); });
    EXPECT_EQ(store.generation(), generation + 1);
    MetricsSnapshot fresh;
    buildLocalSnapshot(monitor, gpu, view, fresh);
    MetricsSnapshot held = store.get();
    held.time = fresh.time; // the wall clock moved between the two builds
    EXPECT_EQ(snapshotToJson(held), snapshotToJson(fresh));
    EXPECT_EQ(held.host, hostname());
    EXPECT_TRUE(held.ok);
    EXPECT_TRUE(held.procs.empty());
    EXPECT_TRUE(held.gpus.empty());
    EXPECT_TRUE(held.sys.zfs.empty());
}

// The store's publish exchanges the two snapshots whole: every member of
// each ends up in the other (the document shows the members it carries; the
// rest are checked one by one).
TEST(SnapshotStore, PublishSwapExchangesEveryMember) {
    MetricsSnapshot rich = richSnapshot();
    rich.sys.cut.net = 3;
    rich.sys.counters.cpuMs = {{1, 2, 3, 4, 5, 6, 7, 8}};
    rich.sys.counters.disks = {{"sda", 1, 2, 3, 4}};
    rich.sys.counters.net = {{"eth0", 5, 6}};
    ProcInfo proc;
    proc.pid = 42;
    rich.procs = {proc};
    MetricsSnapshot plain;
    plain.host = "plain";
    plain.sys.net = {{"lo", 1, 2, 3, 4}};
    const std::string richJson = snapshotToJson(rich), plainJson = snapshotToJson(plain);
    ASSERT_NE(richJson, plainJson);

    SnapshotStore store;
    store.publish(plain);
    MetricsSnapshot mine = rich;
    store.publishSwap(mine);
    const MetricsSnapshot held = store.get();
    EXPECT_EQ(snapshotToJson(held), richJson);
    EXPECT_EQ(snapshotToJson(mine), plainJson);
    EXPECT_EQ(held.sys.cut.net, 3u);
    EXPECT_EQ(held.sys.counters.cpuMs, rich.sys.counters.cpuMs);
    ASSERT_EQ(held.sys.counters.disks.size(), 1u);
    EXPECT_EQ(held.sys.counters.disks[0].writes, 4u);
    ASSERT_EQ(held.sys.counters.net.size(), 1u);
    EXPECT_EQ(held.sys.counters.net[0].txBytes, 6u);
    ASSERT_EQ(held.procs.size(), 1u);
    EXPECT_EQ(held.procs[0].pid, 42);
    EXPECT_EQ(mine.sys.cut.net, 0u);
    EXPECT_TRUE(mine.sys.counters.cpuMs.empty() && mine.sys.counters.disks.empty() &&
                mine.sys.counters.net.empty() && mine.procs.empty());
}

} // namespace
