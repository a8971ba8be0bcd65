// /proc/diskstats: cumulative 512-byte sectors read (field 6) and written
// (field 10) of every disk and partition.
#include <algorithm>

#include "base/log.h"
#include "metrics/platform/linux/kept_file.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/roots.h"
#include "metrics/platform/linux/sysfs_io.h"
#include "metrics/platform/readers.h"

void parseDiskStats(std::string_view text, std::vector<DiskSample> &out) {
    size_t n = 0;
    while (!text.empty()) {
        std::string_view rest = nextLine(text);
        uint64_t major = 0, minor = 0;
        if (!parseU64(nextField(rest), major) || !parseU64(nextField(rest), minor)) continue;
        std::string_view name = nextField(rest);
        // reads, reads merged, sectors read, ms reading, writes, writes merged, sectors written
        uint64_t v[7] = {};
        int got = 0;
        for (; got < 7; ++got)
            if (!parseU64(nextField(rest), v[got])) break;
        if (name.empty() || got < 7) continue;
        DiskSample &s = reuseSlot(out, n);
        s.name.assign(name);
        s.readSectors = v[2];
        s.writeSectors = v[6];
    }
    out.resize(n);
    std::sort(out.begin(), out.end(),
              [](const DiskSample &a, const DiskSample &b) { return a.name < b.name; });
}

// Key of this reader's log line, written when its figures change.
constexpr char kDiskStatsLog[] = "readDiskSectors";

void readDiskSectors(std::vector<DiskSample> &out) {
    static thread_local std::string buf, path;
    static thread_local KeptFile file;
    bool opened = file.read(joinPath(path, readerRoots().proc, "/diskstats"), buf,
                            readerRoots().fixtureReads);
    if (opened)
        parseDiskStats(buf, out);
    else
        out.clear();
    diagOnChange(kDiskStatsLog, out.size() * 2 + (opened ? 1 : 0),
                 "readDiskSectors: %zu disks (pdh=%d)\n", out.size(), opened ? 1 : 0);
}

std::vector<DiskSample> readDiskSectors() {
    std::vector<DiskSample> out;
    readDiskSectors(out);
    return out;
}
