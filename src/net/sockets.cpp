// The bounded, cancellable wait built on the socket seam.
#include "net/sockets.h"

#include <algorithm>
#include <chrono>

// A cancel set before the call gives -1 without polling, even on a ready socket.
int sockWaitFor(SocketFd sock, bool forWrite, const std::atomic<bool> &cancel) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSockWaitBoundMs);
    while (!cancel.load()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return 0;
        // The last slice shrinks to what is left: with 250 ms to go the polls last at most 100,
        // 100 and 50 ms.
        const int slice = static_cast<int>(std::min<long long>(left, kSockWaitSliceMs));
        const int r = forWrite ? sockWaitWritable(sock, slice) : sockWaitReadable(sock, slice);
        // A slice's 0 may be an interrupted wait, so only the deadline decides that time ran out.
        if (r != 0) return r > 0 ? r : -1;
    }
    return -1;
}

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Part milliseconds are cut off, so 0.9 ms left counts as 0 and ends the wait.
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

// A boundMs of 0 or less returns 0 without polling the socket.
int waitSocket(SocketFd sock, bool forWrite, const std::atomic<bool> &cancel, int boundMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!cancel.load()) {
        int left = msLeft(deadline);
        if (left <= 0) return 0;
        const int slice = left < kSockWaitSliceMs ? left : kSockWaitSliceMs;
        const int r = forWrite ? sockWaitWritable(sock, slice) : sockWaitReadable(sock, slice);
        if (r > 0) return 1;
        if (r < 0) return -1;
    }
    return -1;
}

// Empty data gives 1 even when cancel is set. After 0 or -1 part of the data may already be sent,
// and the count is not reported.
int sendAll(SocketFd sock, std::string_view data, const std::atomic<bool> &cancel) {
    size_t sent = 0;
    while (sent < data.size()) {
        // A socket with room takes the bytes at once; the wait is only for
        // a full send buffer.
        if (cancel.load()) return 0;
        const long n = sockSend(sock, data.data() + sent, data.size() - sent);
        // Tested before the check for n < 0, since kSockRetry is itself negative (-2).
        if (n == kSockRetry) {
            // The bound starts anew at each full buffer, so it limits one stall, not the whole
            // send.
            if (waitSocket(sock, true, cancel, kSockWaitBoundMs) <= 0) return 0;
            continue;
        }
        if (n < 0) return -1;
        sent += static_cast<size_t>(n);
    }
    return 1;
}

ConnectStatus sockConnect(SocketFd sock, const std::string &host, int port,
                          const std::atomic<bool> &cancel) {
    SockAddress addr;
    // The lookup does not receive cancel; the flag is watched only while connecting.
    if (!sockResolve(host, port, addr)) return ConnectStatus::Unresolved;
    return sockConnectTo(sock, addr, cancel);
}
