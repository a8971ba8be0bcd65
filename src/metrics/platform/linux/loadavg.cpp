// /proc/loadavg (the kernel's 1, 5 and 15 minute run-queue averages),
// procs_running of /proc/stat, the number of process folders in /proc (or
// of the process table's own listing of it), and the first field of
// /proc/uptime.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "base/log.h"
#include "metrics/platform/linux/field_scan.h"
#include "metrics/platform/linux/kept_file.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/sysfs_io.h"
#include "metrics/platform/readers.h"

bool parseLoadAvg(std::string_view text, double load[3]) {
    for (int i = 0; i < 3; ++i) {
        if (!takeDouble(text, load[i]) || load[i] < 0) {
            load[0] = load[1] = load[2] = 0;
            return false;
        }
    }
    return true;
}

std::string_view loadAvgTaskMark(std::string_view text) {
    for (int i = 0; i < 3; ++i) nextField(text);
    std::string_view tasks = nextField(text);
    std::string_view last = nextField(text);
    size_t slash = tasks.find('/');
    uint64_t v = 0;
    if (slash == std::string_view::npos || !parseU64(tasks.substr(0, slash), v) ||
        !parseU64(tasks.substr(slash + 1), v) || !parseU64(last, v))
        return {};
    // From the thread count to the end of the last id, as one span.
    const char *from = tasks.data() + slash + 1;
    return std::string_view(from, static_cast<size_t>(last.data() + last.size() - from));
}

bool isPidName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

bool parseUptime(std::string_view text, double &seconds) {
    if (!takeDouble(text, seconds) || seconds < 0) {
        seconds = 0;
        return false;
    }
    return true;
}

namespace {

// The link count of the kept proc root; false when it cannot be had.
bool procLinks(ReaderState::TaskCount &c, uint64_t &links) {
    struct stat st;
    if (c.dir < 0 || ::fstat(c.dir, &st) != 0) return false;
    links = static_cast<uint64_t>(st.st_nlink);
    return true;
}

// Lists the proc root: the number of process folders, and whether the link
// count around the listing is that number plus the other folders and 2 (then
// c.linkOffset is set, else cleared).
int32_t listProcesses(ReaderState &rs, ReaderState::TaskCount &c) {
    if (c.dir < 0) {
        c.dir = ::open(rs.roots().proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct statfs fs;
        c.kernelProc = c.dir >= 0 && ::fstatfs(c.dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
    }
    c.linkOffset = -1;
    if (c.dir < 0) return 0;
    uint64_t before = 0, after = 0;
    const bool links = c.kernelProc && procLinks(c, before);
    int32_t n = 0;
    int64_t others = 0;
    const bool listed = c.listing.list(c.dir, [&](std::string_view name, unsigned char type) {
        if (isPidName(name))
            ++n;
        else if (type == DT_DIR && name != "." && name != "..")
            ++others;
    });
    if (!listed) n = 0;
    if (listed && links && procLinks(c, after) && before == after &&
        before == static_cast<uint64_t>(n) + static_cast<uint64_t>(others) + 2)
        c.linkOffset = others + 2;
    // Only the kernel's proc stays open (a fixture tree may be replaced).
    if (!c.kernelProc) c.closeDir();
    return n;
}

// The process count: from the link count of /proc while it holds, else from
// a listing of /proc taken when the task mark of /proc/loadavg moved (or
// cannot be had) and the last listing is at least kTaskCountMaxAgeMs old;
// at once under other roots.
int32_t taskCount(ReaderState &rs, std::string_view mark) {
    ReaderState::TaskCount &c = rs.tasks;
    const int64_t now = rs.nowNs();
    if (c.roots != rs.rootsGeneration()) {
        c.closeDir();
        c.valid = false;
    }
    uint64_t links = 0;
    if (c.valid && c.linkOffset >= 0 && now - c.atNs < int64_t{kTaskListMaxAgeMs} * 1000000 &&
        procLinks(c, links) && links >= static_cast<uint64_t>(c.linkOffset) &&
        links - static_cast<uint64_t>(c.linkOffset) <= INT32_MAX) {
        c.total = static_cast<int32_t>(links - static_cast<uint64_t>(c.linkOffset));
        return c.total;
    }
    const bool moved = mark.empty() || mark != c.mark;
    if (!c.valid || c.linkOffset >= 0 ||
        (moved && now - c.atNs >= int64_t{kTaskCountMaxAgeMs} * 1000000)) {
        c.total = listProcesses(rs, c);
        c.atNs = now;
        c.roots = rs.rootsGeneration();
        c.mark.assign(mark);
        c.valid = true;
    }
    return c.total;
}

} // namespace

// Keys of the failure lines: written once per failure, again after a recovery.
constexpr char kLoadAvgLog[] = "readLoadAvg";
constexpr char kUptimeLog[] = "readUptime";

void readLoadAvg(ReaderState &rs, double &load1, double &load5, double &load15, int32_t &running,
                 int32_t &total) {
    const ReaderRoots &roots = rs.roots();
    double load[3] = {0, 0, 0};
    bool loadRead =
        rs.loadFile.read(joinPath(rs.path, roots.proc, "/loadavg"), rs.loadBuf, roots.fixtureReads);
    if (!loadRead || !parseLoadAvg(rs.loadBuf, load))
        diagOnChange(kLoadAvgLog, 1, "readLoadAvg: /proc/loadavg unreadable\n");
    else
        diagForget(kLoadAvgLog);
    load1 = load[0];
    load5 = load[1];
    load15 = load[2];
    running = readProcStat(rs) ? parseProcsRunning(rs.statBuf) : 0;
    total = taskCount(rs, loadRead ? loadAvgTaskMark(rs.loadBuf) : std::string_view());
}

void noteTaskListing(ReaderState &rs, const std::string &root, int32_t total, int64_t ageNs) {
    ReaderState::TaskCount &c = rs.tasks;
    // Only a count the reader lists for itself, of the same folder; the
    // link count, where it holds, is fresher than any listing.
    if (!c.valid || c.roots != rs.rootsGeneration() || c.linkOffset >= 0 || root.empty() ||
        root != rs.roots().proc || total < 0 || ageNs < 0)
        return;
    const int64_t at = rs.nowNs() - ageNs;
    if (at <= c.atNs) return;
    // The mark stays the one of the reader's own listing: what /proc/loadavg
    // said when this listing was made is not known, and an older mark only
    // makes the next listing come sooner.
    c.total = total;
    c.atNs = at;
}

double readUptime(ReaderState &rs) {
    double up = 0;
    if (!rs.uptimeFile.read(joinPath(rs.path, rs.roots().proc, "/uptime"), rs.uptimeBuf,
                            rs.roots().fixtureReads) ||
        !parseUptime(rs.uptimeBuf, up))
        diagOnChange(kUptimeLog, 1, "readUptime: /proc/uptime unreadable\n");
    else
        diagForget(kUptimeLog);
    return up;
}
