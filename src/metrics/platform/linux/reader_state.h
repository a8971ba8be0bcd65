// Process-wide state of the Linux readers, reset together by resetReaderState.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

void resetSensorState();
// hwmonRoot() into a reused buffer.
void hwmonRootInto(std::string &out);
void resetMountState();
// Changes whenever setReaderRoots is called, so that a reader's cache of
// what rarely changes is dropped when the readers look elsewhere.
uint64_t readerRootsGeneration();

// The number of processes needs a scan of every entry of /proc, which costs
// as much as everything else a cycle reads together; a count at most this
// old is reused.
inline constexpr int kTaskCountMaxAgeMs = 2000;
void forgetTaskCount();

// Facts that change only when hardware or configuration does (interface
// types, the block topology, the sensor files) are kept between cycles and
// found again when their source shows a change, when a read fails, and at
// least every kRescanMs (a bound for changes no source signals, such as a
// resized disk).
inline constexpr int kRescanMs = 3000;
class RescanClock {
public:
    // True when the cache was never built, was built under other roots, is
    // older than kRescanMs or was invalidated.
    bool due() const {
        return !valid_ || roots_ != readerRootsGeneration() ||
               std::chrono::steady_clock::now() - at_ >= std::chrono::milliseconds(kRescanMs);
    }
    void built() {
        valid_ = true;
        roots_ = readerRootsGeneration();
        at_ = std::chrono::steady_clock::now();
    }
    void invalidate() { valid_ = false; }

private:
    bool valid_ = false;
    uint64_t roots_ = 0;
    std::chrono::steady_clock::time_point at_;
};

// procs_running comes from /proc/stat, which readCpuTimes has just read in
// the same cycle; generating that file is costly on machines with many
// interrupts, so the load reader takes the figure from a reading made in the
// last kRecentStatMs instead of reading the file a second time.
inline constexpr int kRecentStatMs = 50;
void rememberProcsRunning(int32_t running);
bool recentProcsRunning(int32_t &running);
void forgetProcsRunning();

// Free-space figures of one mounted filesystem (statvfs).
struct FsSpace {
    uint64_t blocks = 0;
    uint64_t bavail = 0;
    uint64_t frsize = 0;
};
// The call that asks a mount point for its free space; tests replace it (for
// example with one that blocks) to exercise the bounded network queries.
using FsStatFn = std::function<bool(const std::string &mount, FsSpace &space)>;
void setFsStatFn(FsStatFn fn); // empty: statvfs
// How long one sampling cycle waits for network filesystems, in ms.
inline constexpr int kNetFsWaitMs = 1000;
