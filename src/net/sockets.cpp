// The bounded, cancellable wait built on the socket seam.
#include "net/sockets.h"

#include <algorithm>
#include <chrono>

int sockWaitFor(SocketFd sock, bool forWrite, const std::atomic<bool> &cancel) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSockWaitBoundMs);
    while (!cancel.load()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return 0;
        const int slice = static_cast<int>(std::min<long long>(left, kSockWaitSliceMs));
        const int r = forWrite ? sockWaitWritable(sock, slice) : sockWaitReadable(sock, slice);
        if (r != 0) return r > 0 ? r : -1;
    }
    return -1;
}
