// /proc/diskstats: cumulative 512-byte sectors read (field 6) and written
// (field 10), and reads (field 4) and writes (field 8) completed, of every
// disk and partition that a view can show.
#include <algorithm>
#include <array>

#include "base/log.h"
#include "metrics/platform/linux/field_scan.h"
#include "metrics/platform/linux/kept_file.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/sysfs_io.h"
#include "metrics/platform/readers.h"

namespace {

// Devices no view shows (loop and RAM disks, network block devices): their
// lines are skipped before their counters are parsed. Device-mapper and md
// devices stay, since their coming and going changes the disk tree.
constexpr std::array<std::string_view, 4> kUnshownPrefixes = {"loop", "ram", "zram", "nbd"};

bool unshownDevice(std::string_view name) {
    for (std::string_view p : kUnshownPrefixes)
        if (name.substr(0, p.size()) == p) return true;
    return false;
}

} // namespace

void parseDiskStats(std::string_view text, std::vector<DiskSample> &out) {
    size_t n = 0;
    while (!text.empty()) {
        std::string_view rest = nextLine(text);
        uint64_t major = 0, minor = 0;
        if (!takeU64(rest, major) || !takeU64(rest, minor)) continue;
        std::string_view name = nextField(rest);
        if (name.empty() || unshownDevice(name)) continue;
        // reads, reads merged, sectors read, ms reading, writes, writes merged, sectors written
        uint64_t v[7] = {};
        int got = 0;
        for (; got < 7; ++got)
            if (!takeU64(rest, v[got])) break;
        if (got < 7) continue;
        DiskSample &s = reuseSlot(out, n);
        s.name.assign(name);
        s.readSectors = v[2];
        s.writeSectors = v[6];
        s.reads = v[0];
        s.writes = v[4];
    }
    out.resize(n);
    // The kernel lists most devices in name order already.
    auto byName = [](const DiskSample &a, const DiskSample &b) { return a.name < b.name; };
    if (!std::is_sorted(out.begin(), out.end(), byName)) std::sort(out.begin(), out.end(), byName);
}

// Key of this reader's log line, written when its figures change.
constexpr char kDiskStatsLog[] = "readDiskSectors";

void readDiskSectors(ReaderState &rs, std::vector<DiskSample> &out) {
    bool opened = rs.diskFile.read(joinPath(rs.path, rs.roots().proc, "/diskstats"), rs.diskBuf,
                                   rs.roots().fixtureReads);
    if (opened)
        parseDiskStats(rs.diskBuf, out);
    else
        out.clear();
    diagOnChange(kDiskStatsLog, out.size() * 2 + (opened ? 1 : 0),
                 "readDiskSectors: %zu disks (pdh=%d)\n", out.size(), opened ? 1 : 0);
}

std::vector<DiskSample> readDiskSectors(ReaderState &rs) {
    std::vector<DiskSample> out;
    readDiskSectors(rs, out);
    return out;
}
