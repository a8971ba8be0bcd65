// What the Linux readers keep between sampling cycles: where they look, the
// clock their caches age by, the kernel files kept open, and what each reader
// remembers. One record per sampler (platformReaders makes one); tests make
// their own, pointed at a fixture tree and with a clock they move.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metrics/platform/linux/dir_listing.h"
#include "metrics/platform/linux/kept_file.h"
#include "metrics/platform/linux/roots.h"

// Free-space figures of one mounted filesystem (statvfs).
struct FsSpace {
    uint64_t blocks = 0;
    uint64_t bavail = 0;
    uint64_t frsize = 0;
};
// The call that asks a mount point for its free space; tests replace it (for
// example with one that blocks) to exercise the bounded network queries.
using FsStatFn = std::function<bool(const std::string &mount, FsSpace &space)>;
// How long one sampling cycle waits for network filesystems, in ms.
inline constexpr int kNetFsWaitMs = 1000;
// The mount table is parsed again at most this often while it keeps
// changing; a change after a quiet period is parsed in the next cycle.
inline constexpr int kMountReparseMs = 1000;

// Facts that change only when hardware or configuration does (interface
// types, the block topology, the sensor files) are kept between cycles and
// found again when their source shows a change, when a read fails, and at
// least every kRescanMs (a bound for changes no source signals, such as a
// resized disk).
inline constexpr int kRescanMs = 3000;

// The process count needs a listing of /proc, which costs as much as
// everything else a cycle reads together. On the kernel's /proc the link
// count of the folder is the number of processes plus a fixed number (its
// other folders and 2): a listing that finds exactly that lets every cycle
// take the count from one fstat, and the listing is repeated every
// kTaskListMaxAgeMs to check it. Where it does not hold (a /proc of a child
// pid namespace counts the host's processes in its link count), /proc is
// listed again only when /proc/loadavg shows that a task began or ended (its
// thread count or last process id moved), and then at most every
// kTaskCountMaxAgeMs; a listing the process table made of the same /proc
// since counts as one (noteTaskListing), so while the table is read at
// least that often /proc is not listed twice.
inline constexpr int kTaskCountMaxAgeMs = 2000;
inline constexpr int kTaskListMaxAgeMs = 30000;

struct ReaderState;
// The process table listed `total` processes under root ageNs ago: the load
// reader counts that as a listing of its own when root is its proc folder,
// it lists that folder itself (no link count) and the listing is newer than
// its last one.
void noteTaskListing(ReaderState &rs, const std::string &root, int32_t total, int64_t ageNs);

// The state of each reader, defined in the reader's own file.
struct IfaceCache;
struct SensorState;
struct MountState;
struct TreeCache;
struct ReaderPartsDeleter {
    void operator()(IfaceCache *) const;
    void operator()(SensorState *) const;
    void operator()(MountState *) const;
    void operator()(TreeCache *) const;
};
template <class T> using ReaderPart = std::unique_ptr<T, ReaderPartsDeleter>;

struct ReaderState {
    using Clock = std::function<int64_t()>; // monotonic ns

    ReaderState();
    explicit ReaderState(ReaderRoots where, Clock clock = {});
    ReaderState(const ReaderState &) = delete;
    ReaderState &operator=(const ReaderState &) = delete;
    ~ReaderState();

    // Looks elsewhere: every cache of what rarely changes is dropped.
    void setRoots(const ReaderRoots &where);
    const ReaderRoots &roots() const { return roots_; }
    // Changes with every setRoots.
    uint64_t rootsGeneration() const { return generation_; }
    int64_t nowNs() const { return clock_(); }
    // Marks the start of one sampling cycle: the readers that share a source
    // (/proc/stat for the CPU times and the running count) read it once in it.
    // The change signals of the mount table and the host name are asked for
    // together here.
    void beginSample();
    uint64_t sample() const { return sample_; }

    // The hwmon folder in force (override, $TARN_HWMON_PATH, else under sys).
    void hwmonRootInto(std::string &out) const;

    // statvfs unless a test set another call.
    FsStatFn fsStat;

    // Kernel files kept open, with their reused buffers.
    KeptFile statFile{KernelRecords::One}, memFile{KernelRecords::One},
        loadFile{KernelRecords::One}, uptimeFile{KernelRecords::One};
    KeptFile netFile{KernelRecords::ShortLines};
    KeptFile diskFile; // one record per disk: all its partitions' lines
    std::string statBuf, memBuf, loadBuf, uptimeBuf, netBuf, diskBuf, path;
    uint64_t statSample = 0; // the cycle statBuf was read in; 0: none
    bool statOk = false;

    // The process count of the last listing and what /proc/loadavg said then.
    struct TaskCount {
        TaskCount() = default;
        TaskCount(const TaskCount &) = delete;
        TaskCount &operator=(const TaskCount &) = delete;
        ~TaskCount() { closeDir(); }
        void closeDir();

        bool valid = false;
        uint64_t roots = 0;
        int64_t atNs = 0; // the last listing
        int32_t total = 0;
        std::string mark; // threads/last-pid fields of /proc/loadavg
        int dir = -1;     // the proc root, kept open while it is the kernel's
        DirListing listing;
        bool kernelProc = false;
        int64_t linkOffset = -1; // link count minus the process count; -1: not usable
    } tasks;

    // The mount table, read again when the kernel signals a change of it.
    KeptFile mountsFile;
    // The host name, looked up again when the kernel signals a change of it.
    KeptFile hostFile;
    std::string hostPath;
    std::string host;
    bool haveHost = false;

    ReaderPart<IfaceCache> iface;
    ReaderPart<SensorState> sensors;
    ReaderPart<MountState> mounts;
    ReaderPart<TreeCache> tree;

private:
    ReaderRoots roots_;
    uint64_t generation_ = 1;
    uint64_t sample_ = 0;
    Clock clock_;
};

// A cache of what rarely changes: due when never built, built under other
// roots, older than kRescanMs or invalidated.
class RescanClock {
public:
    bool due(const ReaderState &rs) const {
        return !valid_ || roots_ != rs.rootsGeneration() ||
               rs.nowNs() - atNs_ >= int64_t{kRescanMs} * 1000000;
    }
    void built(const ReaderState &rs) {
        valid_ = true;
        roots_ = rs.rootsGeneration();
        atNs_ = rs.nowNs();
    }
    void invalidate() { valid_ = false; }

private:
    bool valid_ = false;
    uint64_t roots_ = 0;
    int64_t atNs_ = 0;
};

// /proc/stat into rs.statBuf, read once per sampling cycle (every call
// outside one); false when it cannot be read.
bool readProcStat(ReaderState &rs);

// The steady clock in ns, the readers' clock by default.
int64_t steadyNowNs();
