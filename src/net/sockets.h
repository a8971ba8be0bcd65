// Non-blocking IPv4 TCP socket helpers. Every wait is bounded (5 s) and
// sliced into 100 ms selects that watch a cancel flag, so a thread using
// them can always be stopped within about 100 ms.
#pragma once

#include <atomic>
#include <string>

inline constexpr int kSockWaitBoundMs = 5000;
inline constexpr int kSockWaitSliceMs = 100;

// One-time socket library start-up; true when sockets are usable.
bool ensureSockets();

// One select for readability / writability with a time-out of `ms`:
// positive when ready, 0 on time-out, negative on error.
int sockWaitReadable(int sock, int ms);
int sockWaitWritable(int sock, int ms);

// Waits up to 5 000 ms in 100 ms slices: positive when ready, 0 when the time
// ran out, -1 when `cancel` was set or select failed.
int sockWaitFor(int sock, bool forWrite, const std::atomic<bool> &cancel);

// Resolves `host` (IPv4) and connects the non-blocking socket `sock` to its
// first address, waiting as sockWaitFor does. The socket stays open.
bool sockConnect(int sock, const std::string &host, int port, const std::atomic<bool> &cancel);
