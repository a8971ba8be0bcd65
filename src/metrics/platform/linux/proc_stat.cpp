// /proc/stat: per-CPU time counters (user nice system idle iowait irq softirq
// steal, in clock ticks; guest time is already inside user and nice) and the
// procs_running count, from one read of the file per sampling cycle.
#include <unistd.h>

#include "base/log.h"
#include "metrics/platform/linux/field_scan.h"
#include "metrics/platform/linux/kept_file.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/roots.h"
#include "metrics/platform/linux/sysfs_io.h"
#include "metrics/platform/readers.h"

namespace {

bool startsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// Parses "user nice system idle [iowait irq softirq steal ...]".
bool parseTimes(std::string_view rest, CpuTimes &t) {
    uint64_t v[8] = {};
    int n = 0;
    while (n < 8 && !noFieldLeft(rest)) {
        if (!takeU64(rest, v[n])) return false;
        ++n;
    }
    if (n < 4) return false;
    t = CpuTimes{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    return true;
}

} // namespace

bool parseProcStat(std::string_view text, std::vector<CpuTimes> &out,
                   std::vector<uint32_t> *cpuNumbers) {
    out.clear();
    if (cpuNumbers) cpuNumbers->clear();
    bool haveAll = false;
    auto fail = [&] {
        out.clear();
        if (cpuNumbers) cpuNumbers->clear();
        return false;
    };
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        if (!startsWith(line, "cpu")) continue;
        std::string_view rest = line;
        std::string_view tag = nextField(rest);
        CpuTimes t;
        if (tag == "cpu") {
            if (haveAll || !parseTimes(rest, t)) return fail();
            out.push_back(t);
            haveAll = true;
            continue;
        }
        uint64_t num = 0;
        if (!haveAll || !parseU64(tag.substr(3), num) || num > UINT32_MAX || !parseTimes(rest, t))
            return fail();
        out.push_back(t);
        if (cpuNumbers) cpuNumbers->push_back(static_cast<uint32_t>(num));
    }
    if (!haveAll || out.size() < 2) return fail();
    return true;
}

int32_t parseProcsRunning(std::string_view text) {
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        std::string_view rest = line;
        if (nextField(rest) != "procs_running") continue;
        int64_t v = 0;
        if (!parseI64(nextField(rest), v) || v < 0 || v > INT32_MAX) return 0;
        return static_cast<int32_t>(v);
    }
    return 0;
}

// Key of the failure line: written once per failure, again after a recovery.
constexpr char kCpuTimesLog[] = "readCpuTimes";

bool readProcStat(ReaderState &rs) {
    if (rs.statSample != 0 && rs.statSample == rs.sample()) return rs.statOk;
    rs.statOk = rs.statFile.read(joinPath(rs.path, rs.roots().proc, "/stat"), rs.statBuf,
                                 rs.roots().fixtureReads);
    rs.statSample = rs.sample();
    return rs.statOk;
}

void readCpuTimes(ReaderState &rs, std::vector<CpuTimes> &out) {
    if (!readProcStat(rs) || !parseProcStat(rs.statBuf, out)) {
        out.clear();
        diagOnChange(kCpuTimesLog, 1, "readCpuTimes: CPU perf query failed\n");
    } else {
        diagForget(kCpuTimesLog);
    }
}

uint64_t cpuTicksPerSecond() {
    // USER_HZ: the unit of the /proc/stat counters (100 on every common
    // configuration, but the kernel says what it is).
    const long hz = sysconf(_SC_CLK_TCK);
    return hz > 0 ? static_cast<uint64_t>(hz) : 0;
}

std::vector<CpuTimes> readCpuTimes(ReaderState &rs) {
    std::vector<CpuTimes> out;
    readCpuTimes(rs, out);
    return out;
}
