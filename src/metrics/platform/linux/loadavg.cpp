// /proc/loadavg (the kernel's 1, 5 and 15 minute run-queue averages),
// procs_running of /proc/stat, the number of process folders in /proc, and
// the first field of /proc/uptime.
#include <chrono>
#include <dirent.h>

#include "base/log.h"
#include "metrics/platform/linux/kept_file.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/roots.h"
#include "metrics/platform/linux/sysfs_io.h"
#include "metrics/platform/readers.h"

bool parseLoadAvg(std::string_view text, double load[3]) {
    for (int i = 0; i < 3; ++i) {
        if (!parseDouble(nextField(text), load[i]) || load[i] < 0) {
            load[0] = load[1] = load[2] = 0;
            return false;
        }
    }
    return true;
}

bool isPidName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

bool parseUptime(std::string_view text, double &seconds) {
    if (!parseDouble(nextField(text), seconds) || seconds < 0) {
        seconds = 0;
        return false;
    }
    return true;
}

namespace {

int32_t countProcesses(const std::string &procRoot) {
    DIR *dir = ::opendir(procRoot.c_str());
    if (!dir) return 0;
    int32_t n = 0;
    while (struct dirent *e = ::readdir(dir))
        if (isPidName(e->d_name)) ++n;
    ::closedir(dir);
    return n;
}

// The last count, taken at `at` under the roots of generation `roots`.
struct TaskCount {
    bool valid = false;
    uint64_t roots = 0;
    std::chrono::steady_clock::time_point at;
    int32_t total = 0;
};
TaskCount g_taskCount;

// The process count, scanning /proc again when the last count is older than
// kTaskCountMaxAgeMs: the scan costs more than everything else a cycle reads.
int32_t taskCount(const std::string &procRoot) {
    const auto now = std::chrono::steady_clock::now();
    TaskCount &c = g_taskCount;
    if (!c.valid || c.roots != readerRootsGeneration() ||
        now - c.at >= std::chrono::milliseconds(kTaskCountMaxAgeMs)) {
        c.total = countProcesses(procRoot);
        c.at = now;
        c.roots = readerRootsGeneration();
        c.valid = true;
    }
    return c.total;
}

} // namespace

void forgetTaskCount() {
    g_taskCount.valid = false;
}

// Keys of the failure lines: written once per failure, again after a recovery.
constexpr char kLoadAvgLog[] = "readLoadAvg";
constexpr char kUptimeLog[] = "readUptime";

void readLoadAvg(double &load1, double &load5, double &load15, int32_t &running, int32_t &total) {
    static thread_local std::string buf, path;
    static thread_local KeptFile file;
    const std::string &proc = readerRoots().proc;
    double load[3] = {0, 0, 0};
    if (!file.read(joinPath(path, proc, "/loadavg"), buf, readerRoots().fixtureReads) ||
        !parseLoadAvg(buf, load))
        diagOnChange(kLoadAvgLog, 1, "readLoadAvg: /proc/loadavg unreadable\n");
    else
        diagForget(kLoadAvgLog);
    load1 = load[0];
    load5 = load[1];
    load15 = load[2];
    if (!recentProcsRunning(running))
        running = readFileInto(joinPath(path, proc, "/stat"), buf) ? parseProcsRunning(buf) : 0;
    total = taskCount(proc);
}

double readUptime() {
    static thread_local std::string buf, path;
    static thread_local KeptFile file;
    double up = 0;
    if (!file.read(joinPath(path, readerRoots().proc, "/uptime"), buf,
                   readerRoots().fixtureReads) ||
        !parseUptime(buf, up))
        diagOnChange(kUptimeLog, 1, "readUptime: /proc/uptime unreadable\n");
    else
        diagForget(kUptimeLog);
    return up;
}
