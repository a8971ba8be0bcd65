// /proc/meminfo: MemTotal, MemAvailable (else MemFree + Buffers + Cached),
// SwapTotal, SwapFree, Buffers, Cached, SReclaimable, Shmem; all KiB.
#include "base/log.h"
#include "metrics/platform/linux/field_scan.h"
#include "metrics/platform/linux/kept_file.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/sysfs_io.h"
#include "metrics/platform/readers.h"

bool parseMemInfo(std::string_view text, MemInfo &out) {
    out = MemInfo{};
    uint64_t total = 0, avail = 0, memFree = 0, buffers = 0, cached = 0, reclaimable = 0, shmem = 0;
    uint64_t swapTotal = 0, swapFree = 0;
    bool haveTotal = false, haveAvail = false;
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = line.substr(0, colon);
        // Only the kept keys have their value parsed.
        uint64_t *slot = nullptr;
        bool *seen = nullptr;
        if (key == "MemTotal") {
            slot = &total;
            seen = &haveTotal;
        } else if (key == "MemAvailable") {
            slot = &avail;
            seen = &haveAvail;
        } else if (key == "MemFree") {
            slot = &memFree;
        } else if (key == "Buffers") {
            slot = &buffers;
        } else if (key == "Cached") {
            slot = &cached;
        } else if (key == "SReclaimable") {
            slot = &reclaimable;
        } else if (key == "Shmem") {
            slot = &shmem;
        } else if (key == "SwapTotal") {
            slot = &swapTotal;
        } else if (key == "SwapFree") {
            slot = &swapFree;
        } else {
            continue;
        }
        std::string_view rest = line.substr(colon + 1);
        uint64_t v = 0;
        if (!takeU64(rest, v)) continue;
        *slot = v;
        if (seen) *seen = true;
    }
    if (!haveTotal) return false;
    // Kernels before 3.14 have no MemAvailable: estimate it from the free
    // memory and the caches the kernel can drop.
    if (!haveAvail) avail = memFree + buffers + cached;
    out.total = total;
    out.avail = avail;
    // Inside containers the host's figures can make avail exceed total.
    out.used = avail < total ? total - avail : 0;
    out.swapTotal = swapTotal;
    out.swapFree = swapFree;
    out.buffers = buffers;
    // Shared memory (tmpfs, shm segments) is counted in Cached but cannot be
    // dropped, while reclaimable slab can: report what behaves like cache.
    uint64_t cache = cached + reclaimable;
    out.cached = cache > shmem ? cache - shmem : 0;
    return true;
}

// Key of the failure line: written once per failure, again after a recovery.
constexpr char kMemInfoLog[] = "readMemInfo";

MemInfo readMemInfo(ReaderState &rs) {
    MemInfo mem;
    if (!rs.memFile.read(joinPath(rs.path, rs.roots().proc, "/meminfo"), rs.memBuf,
                         rs.roots().fixtureReads) ||
        !parseMemInfo(rs.memBuf, mem))
        diagOnChange(kMemInfoLog, 1, "readMemInfo: /proc/meminfo unreadable\n");
    else
        diagForget(kMemInfoLog);
    return mem;
}
