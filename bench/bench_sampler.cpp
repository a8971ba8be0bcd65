// Cost of one sampling cycle on this machine against the floor: the same
// system calls with no parsing at all (floor_plan.h). Also counts the heap
// allocations of one steady-state cycle.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "floor_plan.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/roots.h"
#include "metrics/sys_monitor.h"

namespace {
std::atomic<uint64_t> g_allocs{0};
} // namespace

// The replacement pair below is matched; GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Primed updates of one sampler, counting the allocations each one makes.
void timeUpdates(benchmark::State &state, const ReaderRoots &roots = {}) {
    SysMonitor m(platformReaders(std::make_shared<ReaderState>(roots)));
    m.update();
    m.update();
    uint64_t allocs = 0, ticks = 0;
    for (auto _ : state) {
        uint64_t before = g_allocs.load(std::memory_order_relaxed);
        m.update();
        allocs += g_allocs.load(std::memory_order_relaxed) - before;
        ++ticks;
        benchmark::DoNotOptimize(m.metrics().cpus.data());
        benchmark::DoNotOptimize(m.metrics().disks.data());
    }
    state.counters["allocs/update"] = static_cast<double>(allocs) / static_cast<double>(ticks);
}

void BM_SysMonitorUpdate(benchmark::State &state) {
    timeUpdates(state);
}
BENCHMARK(BM_SysMonitorUpdate)->Unit(benchmark::kMicrosecond);

// The same cycle on the desktop fixture tree, which has what this machine
// lacks: sensor chips, package energy counters, partitions, dm devices.
void BM_SysMonitorUpdateDesktopFixture(benchmark::State &state) {
    std::string base = std::string(TARN_FIXTURES_DIR) + "/sys-amd-2ccd";
    ReaderRoots roots;
    roots.proc = base + "/proc";
    roots.sys = base + "/sys";
    roots.dev = base + "/dev";
    roots.hwmon = base + "/sys/class/hwmon";
    timeUpdates(state, roots);
}
BENCHMARK(BM_SysMonitorUpdateDesktopFixture)->Unit(benchmark::kMicrosecond);

// The floor: the system calls of one cycle with no parsing (floor_plan.h).
void BM_ReadFloor(benchmark::State &state) {
    FloorCycle floor(planFloor());
    for (auto _ : state) floor.run();
    const FloorPlan &p = floor.plan();
    state.counters["files"] = static_cast<double>(p.kept.size() + p.tick.files.size());
    state.counters["rescan"] = static_cast<double>(p.rescan.files.size() + p.rescan.dirs.size());
    state.counters["statvfs"] = static_cast<double>(p.statfs.size());
}
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMicrosecond);

// What the process count costs: one listing of /proc (the sampler takes it
// at most once per kTaskCountMaxAgeMs), against one steady-state read of the
// six /proc files every cycle reads, each by one pread.
void BM_ProcListing(benchmark::State &state) {
    int64_t entries = 0;
    for (auto _ : state) {
        DIR *dir = ::opendir("/proc");
        if (!dir) break;
        entries = 0;
        while (struct dirent *e = ::readdir(dir))
            entries += e->d_name[0] >= '0' && e->d_name[0] <= '9';
        ::closedir(dir);
    }
    state.counters["processes"] = static_cast<double>(entries);
}
BENCHMARK(BM_ProcListing)->Unit(benchmark::kMicrosecond);

void BM_CycleFilesOneReadEach(benchmark::State &state) {
    const char *files[] = {"/proc/stat",   "/proc/meminfo", "/proc/loadavg",
                           "/proc/uptime", "/proc/net/dev", "/proc/diskstats"};
    std::vector<int> fds;
    for (const char *f : files) fds.push_back(::open(f, O_RDONLY | O_CLOEXEC));
    static char buf[1 << 16];
    for (auto _ : state)
        for (int fd : fds) benchmark::DoNotOptimize(::pread(fd, buf, sizeof buf, 0));
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}
BENCHMARK(BM_CycleFilesOneReadEach)->Unit(benchmark::kMicrosecond);

} // namespace
