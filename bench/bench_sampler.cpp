// Cost of one sampling cycle on this machine against the floor: reading the
// same kernel files once each with no parsing at all. Also counts the heap
// allocations of one steady-state cycle.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/roots.h"
#include "metrics/platform/linux/sysfs_io.h"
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

// The files, folders and statvfs calls of one cycle, found once up front.
// Like the sampler, the floor lists the process folders of /proc at most once
// per kTaskCountMaxAgeMs, and reads what the readers keep between cycles
// (interface types, the block topology, the sensor files) once per kRescanMs. The /proc files
// of every cycle stay open and are re-read from their start, and the mount
// table is read again only when the kernel signals a change of it.
struct FloorPlan {
    struct Set {
        std::vector<std::string> files, dirs;
    };
    std::vector<std::string> kept; // /proc files re-read every cycle
    std::string mounts = "/proc/self/mounts";
    Set tick, rescan;
    std::vector<std::string> statfs;
    std::string procDir = "/proc";
};

FloorPlan planFloor() {
    FloorPlan p;
    p.kept = {"/proc/stat",   "/proc/meminfo", "/proc/loadavg",
              "/proc/uptime", "/proc/net/dev", "/proc/diskstats"};
    // Sensors: the folders, names and labels are found again per rescan; the
    // value files are read every cycle.
    p.rescan.dirs = {"/sys/class/hwmon", "/sys/class/thermal", "/sys/class/powercap"};
    std::vector<std::string> chips, chipFiles;
    listDir("/sys/class/hwmon", chips);
    for (const std::string &c : chips) {
        std::string d = "/sys/class/hwmon/" + c;
        p.rescan.files.push_back(d + "/name");
        p.rescan.dirs.push_back(d);
        listDir(d, chipFiles);
        for (const std::string &f : chipFiles) {
            bool value =
                f.find("_input") != std::string::npos &&
                (f.rfind("temp", 0) == 0 || f.rfind("fan", 0) == 0 || f.rfind("power", 0) == 0);
            if (value) p.tick.files.push_back(d + "/" + f);
            if (f.find("_label") != std::string::npos) p.rescan.files.push_back(d + "/" + f);
        }
    }
    std::vector<std::string> zones;
    listDir("/sys/class/powercap", zones);
    for (const std::string &z : zones) {
        if (z.rfind("intel-rapl:", 0) != 0 || z.find(':', 11) != std::string::npos) continue;
        p.rescan.files.push_back("/sys/class/powercap/" + z + "/name");
        p.tick.files.push_back("/sys/class/powercap/" + z + "/energy_uj");
    }
    std::string buf;
    std::vector<NetSample> net;
    readFileInto("/proc/net/dev", buf);
    parseNetDev(buf, net);
    for (const NetSample &s : net) p.rescan.files.push_back("/sys/class/net/" + s.name + "/type");
    std::vector<MountEntry> mounts;
    readFileInto("/proc/self/mounts", buf);
    parseMounts(buf, mounts);
    for (const MountEntry &m : mounts) p.statfs.push_back(m.mount);
    std::vector<std::string> blocks;
    p.rescan.dirs.push_back("/sys/block");
    listDir("/sys/block", blocks);
    for (const std::string &b : blocks) {
        std::string d = "/sys/block/" + b;
        if (b.rfind("dm-", 0) == 0 || b.rfind("md", 0) == 0) {
            p.rescan.dirs.push_back(d + "/slaves");
            p.rescan.files.push_back(d + "/dm/name");
            continue;
        }
        if (b.rfind("loop", 0) == 0 || b.rfind("ram", 0) == 0 || b.rfind("zram", 0) == 0 ||
            b.rfind("nbd", 0) == 0)
            continue;
        p.rescan.files.push_back(d + "/size");
        p.rescan.files.push_back(d + "/queue/rotational");
        p.rescan.files.push_back(d + "/device/type");
        p.rescan.dirs.push_back(d);
        std::vector<std::string> entries;
        listDir(d, entries);
        for (const std::string &e : entries)
            if (e.rfind(b, 0) == 0 && e != b && pathExists(d + "/" + e + "/partition"))
                p.rescan.files.push_back(d + "/" + e + "/size");
    }
    return p;
}

void BM_ReadFloor(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    FloorPlan p = planFloor();
    static char buf[1 << 16];
    auto drain = [](const std::string &d) {
        DIR *dir = ::opendir(d.c_str());
        if (!dir) return;
        while (struct dirent *e = ::readdir(dir)) benchmark::DoNotOptimize(e);
        ::closedir(dir);
    };
    auto readSet = [&](const FloorPlan::Set &set) {
        for (const std::string &f : set.files) {
            int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            while (::read(fd, buf, sizeof buf) > 0) {
            }
            ::close(fd);
        }
        for (const std::string &d : set.dirs) drain(d);
    };
    std::vector<int> kept;
    for (const std::string &f : p.kept) kept.push_back(::open(f.c_str(), O_RDONLY | O_CLOEXEC));
    const int mounts = ::open(p.mounts.c_str(), O_RDONLY | O_CLOEXEC);
    auto lastProcScan = Clock::time_point{}, lastRescan = Clock::time_point{};
    for (auto _ : state) {
        for (int fd : kept) {
            off_t at = 0;
            for (ssize_t got; (got = ::pread(fd, buf, sizeof buf, at)) > 0;) at += got;
        }
        struct pollfd pm = {mounts, POLLPRI, 0};
        if (::poll(&pm, 1, 0) > 0 && (pm.revents & (POLLPRI | POLLERR))) {
            off_t at = 0;
            for (ssize_t got; (got = ::pread(mounts, buf, sizeof buf, at)) > 0;) at += got;
        }
        const auto now = Clock::now();
        if (now - lastProcScan >= std::chrono::milliseconds(kTaskCountMaxAgeMs)) {
            drain(p.procDir);
            lastProcScan = now;
        }
        if (now - lastRescan >= std::chrono::milliseconds(kRescanMs)) {
            readSet(p.rescan);
            lastRescan = now;
        }
        readSet(p.tick);
        for (const std::string &m : p.statfs) {
            struct statvfs st;
            benchmark::DoNotOptimize(::statvfs(m.c_str(), &st));
        }
    }
    for (int fd : kept)
        if (fd >= 0) ::close(fd);
    if (mounts >= 0) ::close(mounts);
    state.counters["files"] = static_cast<double>(p.kept.size() + p.tick.files.size());
    state.counters["dirs"] = static_cast<double>(p.tick.dirs.size());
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
