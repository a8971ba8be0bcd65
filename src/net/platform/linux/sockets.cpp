// The socket seam on POSIX sockets: non-blocking IPv4 TCP through socket,
// connect, bind, listen, accept4, send, recv and poll.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/process.h"
#include "net/sockets.h"

namespace {

// POSIX lets EAGAIN and EWOULDBLOCK be different numbers, so both are tested; either one means the
// call may succeed later.
bool wouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK;
}

// poll on one descriptor (select's descriptor set cannot hold numbers above
// FD_SETSIZE). An interrupted call counts as a time-out, so callers retry.
int pollOne(SocketFd sock, short events, int ms) {
    // poll skips a negative descriptor and would just sleep until the time-out, so it is reported
    // as an error here.
    if (sock < 0) return -1;
    pollfd p{};
    p.fd = sock;
    p.events = events;
    // A negative time would make poll wait without end; here it becomes a check that returns at
    // once.
    const int r = ::poll(&p, 1, std::max(ms, 0));
    if (r < 0 && errno == EINTR) return 0;
    // For a descriptor that is not open poll still returns 1, which callers would take for
    // readiness. POLLERR and POLLHUP do count as ready, so the caller's next socket call meets the
    // error itself.
    if (r > 0 && (p.revents & POLLNVAL)) return -1;
    return r;
}

} // namespace

void Socket::reset(SocketFd fd) {
    if (fd_ != kNoSocket) ::close(fd_);
    fd_ = fd;
}

// Callers that arrive together wait in call_once until the first has finished, so `ok` is settled
// before it is read. Later calls repeat the first result.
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

// Both flags are set in the creating call, so no other thread can fork and exec between creation
// and close-on-exec. sockConnectTo needs the non-blocking mode to keep its time bound.
Socket openTcpSocket() {
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// May take only part of the data: the count returned tells the caller where to go on. kSockRetry
// means that the send buffer is full, -1 that the send failed.
long sockSend(SocketFd sock, const char *data, size_t len) {
    for (;;) {
        const ssize_t n = ::send(sock, data, len, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return wouldBlock(errno) ? kSockRetry : -1;
    }
}

// Sends up to kSendPieces non-empty pieces in one call. The result counts bytes across them: with
// pieces of 200, 0 and 5000 bytes, a return of 1200 means the first went out whole and 1000 bytes
// of the third.
long sockSendPieces(SocketFd sock, const std::string_view *pieces, int count) {
    iovec iov[kSendPieces];
    msghdr msg{};
    size_t used = 0;
    for (int i = 0; i < count && used < kSendPieces; ++i) {
        if (pieces[i].empty()) continue;
        iov[used].iov_base = const_cast<char *>(pieces[i].data());
        iov[used].iov_len = pieces[i].size();
        ++used;
    }
    if (used == 0) return 0;
    msg.msg_iov = iov;
    msg.msg_iovlen = used;
    for (;;) {
        const ssize_t n = ::sendmsg(sock, &msg, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return wouldBlock(errno) ? kSockRetry : -1;
    }
}

// 0 means the peer has finished sending (or `len` was 0), which stays distinct from kSockRetry,
// when nothing has arrived yet.
long sockRecv(SocketFd sock, char *buf, size_t len) {
    for (;;) {
        const ssize_t n = ::recv(sock, buf, len, 0);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return wouldBlock(errno) ? kSockRetry : -1;
    }
}

void sockShutdownWrite(SocketFd sock) {
    ::shutdown(sock, SHUT_WR);
}

void sockLimitSendBuffer(SocketFd sock, int bytes) {
    ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

// Bytes received but not yet read. A failed query also gives 0, so 0 says nothing about the state
// of the connection.
size_t sockPendingBytes(SocketFd sock) {
    int pending = 0;
    if (::ioctl(sock, FIONREAD, &pending) != 0 || pending < 0) return 0;
    return static_cast<size_t>(pending);
}

ListenStatus sockListen(SocketFd sock, const std::string &bindAddr, int port, int backlog,
                        std::string *reason) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    if (bindAddr == "*") {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, bindAddr.c_str(), &addr.sin_addr) != 1 ||
               addr.sin_addr.s_addr == htonl(INADDR_BROADCAST)) {
        // inet_pton takes dotted decimal only, so host names and an empty text end here; `reason`
        // is left as it was.
        return ListenStatus::BadAddress;
    }
    // Lets the server be switched off and on again on the same port while
    // connections it closed are still in TIME_WAIT. On Linux this does not
    // allow a second listener on a port that is in use.
    int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A port outside 0..65535 would be cut to 16 bits and bind another port.
    if (port < 0 || port > 65535) {
        if (reason) *reason = "port out of range";
        return ListenStatus::BindFailed;
    }
    if (::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (reason) *reason = errorText(errno);
        return ListenStatus::BindFailed;
    }
    if (::listen(sock, backlog) != 0) {
        if (reason) *reason = errorText(errno);
        return ListenStatus::ListenFailed;
    }
    return ListenStatus::Ok;
}

// After a bind to port 0 this is how the port picked by the kernel is found; 0 is returned on
// failure.
int sockLocalPort(SocketFd sock) {
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(sock, reinterpret_cast<sockaddr *>(&bound), &len) != 0) return 0;
    return ntohs(bound.sin_port);
}

Socket sockAccept(SocketFd listener, AcceptStatus &status, uint32_t *peer) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int conn = ::accept4(listener, reinterpret_cast<sockaddr *>(&addr), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn >= 0) {
        status = AcceptStatus::Accepted;
        // The address stays in network byte order, and `peer` is written only for an accepted
        // connection.
        if (peer) *peer = addr.sin_family == AF_INET ? addr.sin_addr.s_addr : 0;
    } else if (errno == EINTR || errno == ECONNABORTED) {
        // The failure concerns this one call or connection; others may still be queued, so
        // accepting can go on at once.
        status = AcceptStatus::Retry;
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The connection stays queued and the listener stays readable, so a caller that retried at
        // once would spin.
        status = AcceptStatus::OutOfResources;
    } else {
        status = AcceptStatus::None;
    }
    return Socket(conn);
}

int sockPollMany(std::vector<SockPoll> &entries, int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(entries.size());
    for (const SockPoll &e : entries)
        fds.push_back({e.fd, static_cast<short>(e.forWrite ? POLLOUT : POLLIN), 0});
    const int r = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
    // Runs after a failed or timed-out poll too, so no flag survives from an earlier call. `ready`
    // includes errors and hang-ups, which poll reports unasked; `readable` needs POLLIN.
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].ready = r > 0 && fds[i].revents != 0;
        entries[i].readable = r > 0 && (fds[i].revents & POLLIN) != 0;
    }
    if (r < 0) return errno == EINTR ? 0 : -1;
    return r;
}

int sockWaitReadable(SocketFd sock, int ms) {
    return pollOne(sock, POLLIN, ms);
}

int sockWaitWritable(SocketFd sock, int ms) {
    return pollOne(sock, POLLOUT, ms);
}

// Fills `out` in network byte order. A dotted address skips the resolver; a name goes through
// getaddrinfo, which can block and has no time bound here.
bool sockResolve(const std::string &host, int port, SockAddress &out) {
    if (port < 1 || port > 65535) return false;
    out.port = htons(static_cast<uint16_t>(port));
    in_addr literal{};
    if (inet_pton(AF_INET, host.c_str(), &literal) == 1) {
        out.ip = literal.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return false;
    const bool found = list && list->ai_family == AF_INET;
    if (found) out.ip = reinterpret_cast<const sockaddr_in *>(list->ai_addr)->sin_addr.s_addr;
    if (list) ::freeaddrinfo(list);
    return found;
}

ConnectStatus sockConnectTo(SocketFd sock, const SockAddress &addr, const std::atomic<bool> &cancel,
                            int boundMs) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = addr.port;
    to.sin_addr.s_addr = addr.ip;
    int err = 0;
    if (::connect(sock, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
        return ConnectStatus::Connected;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        // An interrupted connect carries on in the background just like one in progress, so both
        // wait for the socket to become writable instead of calling connect again.
        const int ready = waitSocket(sock, true, cancel, boundMs);
        if (ready == 0) return ConnectStatus::TimedOut;
        if (ready < 0) return cancel.load() ? ConnectStatus::Stopped : ConnectStatus::Failed;
        socklen_t len = sizeof err;
        // Writable only means that the attempt has ended; SO_ERROR holds its outcome, 0 for
        // success.
        if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    } else {
        err = errno;
    }
    switch (err) {
    case 0:
        return ConnectStatus::Connected;
    case ECONNREFUSED:
        return ConnectStatus::Refused;
    case ETIMEDOUT:
        return ConnectStatus::TimedOut;
    default:
        return ConnectStatus::Failed;
    }
}

// The readiness set on epoll: a wait costs the sockets that are ready,
// however many are watched.
struct ReadySet::Impl {
    // Stays -1 if epoll_create1 fails; watch then returns false and wait returns -1.
    int ep = -1;
    std::vector<epoll_event> events;
};

ReadySet::ReadySet() : impl_(std::make_unique<Impl>()) {
    impl_->ep = ::epoll_create1(EPOLL_CLOEXEC);
}

ReadySet::~ReadySet() {
    if (impl_->ep >= 0) ::close(impl_->ep);
}

// `before` must match what the set holds for `fd`, since it picks the operation: None to Read
// adds, Read to Write modifies, Write to None deletes. A wrong one makes epoll_ctl fail. With
// `now` equal to `before` nothing is done, so a changed `key` is not stored.
bool ReadySet::watch(SocketFd fd, uint64_t key, Interest now, Interest before) {
    if (now == before) return true;
    epoll_event ev{};
    ev.events = now == Interest::Write ? EPOLLOUT : EPOLLIN;
    ev.data.u64 = key;
    int op = EPOLL_CTL_MOD;
    if (now == Interest::None)
        op = EPOLL_CTL_DEL;
    else if (before == Interest::None)
        op = EPOLL_CTL_ADD;
    return ::epoll_ctl(impl_->ep, op, fd, &ev) == 0;
}

// Nothing to do here: the kernel drops a descriptor from the set once its last copy is closed.
void ReadySet::closing(SocketFd) {}

// `most` must be at least 1, as epoll_wait rejects 0. Sockets beyond it are not lost: the set is
// level-triggered, so a later wait reports them.
int ReadySet::wait(std::vector<ReadyEvent> &out, size_t most, int timeoutMs) {
    out.clear();
    if (impl_->events.size() < most) impl_->events.resize(most);
    const int n = ::epoll_wait(impl_->ep, impl_->events.data(), static_cast<int>(most),
                               timeoutMs < 0 ? -1 : timeoutMs);
    if (n < 0) return errno == EINTR ? 0 : -1;
    for (int i = 0; i < n; ++i) {
        const epoll_event &e = impl_->events[static_cast<size_t>(i)];
        out.push_back({e.data.u64, (e.events & EPOLLIN) != 0});
    }
    return n;
}

bool sockListenQueue(SocketFd listener, int &queued, int &capacity) {
    // On a listening socket the kernel reports its accept queue here.
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        info.tcpi_state != TCP_LISTEN)
        return false;
    // For a listener these two fields hold the current queue length and its limit.
    queued = static_cast<int>(info.tcpi_unacked);
    capacity = static_cast<int>(info.tcpi_sacked);
    return true;
}

int readySetCapacity() {
    return INT_MAX; // an epoll set takes any number
}

int sockRaiseDescriptorLimit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return -1;
    // A process may raise its soft limit up to the hard one without privileges: soft 1024 and hard
    // 524288 give 524288. If raising fails, the old soft limit is returned.
    if (lim.rlim_cur < lim.rlim_max) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    // Capped at 2^30 so that an unlimited or huge value fits an int.
    return lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > (1u << 30)
               ? (1 << 30)
               : static_cast<int>(lim.rlim_cur);
}
