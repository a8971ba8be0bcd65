// Process-wide state of the Linux readers, reset together by resetReaderState.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

void resetSensorState();
void resetMountState();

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
