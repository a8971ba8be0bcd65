#include "net/sockets.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace {

// poll on one descriptor (select's descriptor set cannot hold numbers above
// FD_SETSIZE). An interrupted call counts as a time-out, so callers retry.
int pollOne(int sock, short events, int ms) {
    if (sock < 0) return -1;
    pollfd p{};
    p.fd = sock;
    p.events = events;
    const int r = ::poll(&p, 1, std::max(ms, 0));
    if (r < 0 && errno == EINTR) return 0;
    if (r > 0 && (p.revents & POLLNVAL)) return -1;
    return r;
}

} // namespace

bool ensureSockets() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        // A send on a connection the peer has closed must fail with EPIPE
        // instead of killing the process with SIGPIPE.
        ok = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    });
    return ok;
}

int sockWaitReadable(int sock, int ms) {
    return pollOne(sock, POLLIN, ms);
}

int sockWaitWritable(int sock, int ms) {
    return pollOne(sock, POLLOUT, ms);
}

int sockWaitFor(int sock, bool forWrite, const std::atomic<bool> &cancel) {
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

bool sockConnect(int sock, const std::string &host, int port, const std::atomic<bool> &cancel) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return false;
    if (!list) return false;

    bool ok = false;
    // Only the first address is tried.
    if (::connect(sock, list->ai_addr, list->ai_addrlen) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        if (sockWaitFor(sock, true, cancel) > 0) {
            int err = -1;
            socklen_t len = sizeof err;
            ok = ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    ::freeaddrinfo(list);
    return ok;
}
