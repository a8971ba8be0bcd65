// The socket seam on Winsock: WSAStartup 2.2 once, non-blocking IPv4 TCP
// through socket, ioctlsocket, connect, bind, listen, accept, send, recv and
// select. Socket handles are kernel handles, whose values fit in an int.
// select takes descriptor sets of this size (Winsock's default is 64).
#define FD_SETSIZE 1024
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "net/sockets.h"

namespace {

// Maps the seam's empty value to Winsock's, so a call made with no socket fails with an error
// instead of acting on some other handle.
SOCKET native(SocketFd fd) {
    return fd == kNoSocket ? INVALID_SOCKET : static_cast<SOCKET>(fd);
}

SocketFd wrap(SOCKET s) {
    return s == INVALID_SOCKET ? kNoSocket : static_cast<SocketFd>(s);
}

// For these errors the send and receive calls report kSockRetry, for the rest -1. The code must be
// read right after the failed call, before another Winsock call replaces it.
bool retryable(int err) {
    return err == WSAEWOULDBLOCK || err == WSAEINTR || err == WSAEINPROGRESS;
}

// The system's text for a Winsock error, without its line end.
std::string errorText(int err) {
    char buf[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(err), 0, buf, sizeof buf, nullptr);
    // Trims from the end one character at a time, so "Refused.\r\n" loses its line end first, then
    // the full stop.
    while (n > 0 &&
           (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ' || buf[n - 1] == '.')) {
        --n;
    }
    return n > 0 ? std::string(buf, n) : "error " + std::to_string(err);
}

bool makeNonBlocking(SOCKET s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

// select on one socket (Winsock's sets hold handles, not small numbers).
int selectOne(SocketFd sock, bool forWrite, int ms) {
    if (sock == kNoSocket) return -1;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(native(sock), &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(native(sock), &failed);
    // A negative time counts as 0 here, one look without waiting, whereas sockPollMany takes it as
    // no limit.
    ms = std::max(ms, 0);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    // A connect that failed shows in the exception set, not as writable.
    const int r = ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr,
                           forWrite ? &failed : nullptr, &tv);
    if (r == SOCKET_ERROR) return WSAGetLastError() == WSAEINTR ? 0 : -1;
    // Positive means ready or, when waiting to write, possibly failed: the exception set is
    // counted too, so a connect still has to be checked through SO_ERROR.
    return r;
}

} // namespace

// Takes ownership of `fd`, which must not be the handle already held, as that one is closed first.
// kNoSocket just closes.
void Socket::reset(SocketFd fd) {
    if (fd_ != kNoSocket) ::closesocket(native(fd_));
    fd_ = fd;
}

// Late callers wait in call_once for the first one's WSAStartup, then read its result. A failed
// start is remembered, not tried again.
bool ensureSockets() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        WSADATA data;
        // Started once and kept until the process ends.
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ok;
}

Socket openTcpSocket() {
    // Not inherited by child processes (the tool runner's).
    SOCKET s =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return Socket();
    // No Socket owns `s` yet, so this path has to close it itself.
    if (!makeNonBlocking(s)) {
        ::closesocket(s);
        return Socket();
    }
    return Socket(wrap(s));
}

long sockSend(SocketFd sock, const char *data, size_t len) {
    // send takes its length as an int, so one call offers at most 1 GiB: a 3 GiB buffer needs
    // several calls, the caller moving on by the count returned.
    const int chunk = len > (1u << 30) ? (1 << 30) : static_cast<int>(len);
    const int n = ::send(native(sock), data, chunk, 0);
    if (n == SOCKET_ERROR) return retryable(WSAGetLastError()) ? kSockRetry : -1;
    return n;
}

// Sends several pieces with one call, as if they were one buffer. The result counts bytes over all
// pieces and may end inside one, or before pieces that found no slot in `bufs`.
long sockSendPieces(SocketFd sock, const std::string_view *pieces, int count) {
    WSABUF bufs[kSendPieces];
    DWORD used = 0;
    for (int i = 0; i < count && used < kSendPieces; ++i) {
        if (pieces[i].empty()) continue;
        bufs[used].buf = const_cast<char *>(pieces[i].data());
        bufs[used].len =
            pieces[i].size() > (1u << 30) ? (1u << 30) : static_cast<ULONG>(pieces[i].size());
        ++used;
    }
    if (used == 0) return 0;
    DWORD sent = 0;
    if (::WSASend(native(sock), bufs, used, &sent, 0, nullptr, nullptr) == SOCKET_ERROR)
        return retryable(WSAGetLastError()) ? kSockRetry : -1;
    return static_cast<long>(sent);
}

long sockRecv(SocketFd sock, char *buf, size_t len) {
    const int chunk = len > (1u << 30) ? (1 << 30) : static_cast<int>(len);
    const int n = ::recv(native(sock), buf, chunk, 0);
    if (n == SOCKET_ERROR) return retryable(WSAGetLastError()) ? kSockRetry : -1;
    // 0 passes through: for a non-zero `len` the peer has closed its sending side, unlike
    // kSockRetry, where nothing has arrived yet.
    return n;
}

void sockShutdownWrite(SocketFd sock) {
    ::shutdown(native(sock), SD_SEND);
}

void sockLimitSendBuffer(SocketFd sock, int bytes) {
    ::setsockopt(native(sock), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes),
                 sizeof bytes);
}

size_t sockPendingBytes(SocketFd sock) {
    u_long pending = 0;
    if (ioctlsocket(native(sock), FIONREAD, &pending) != 0) return 0;
    return static_cast<size_t>(pending);
}

// The address is checked before the port, so a bad address wins when both are wrong. `reason` may
// be null; it is filled for BindFailed and ListenFailed, not for BadAddress.
ListenStatus sockListen(SocketFd sock, const std::string &bindAddr, int port, int backlog,
                        std::string *reason) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The mask would turn 65616 into 80, but the range check below returns before bind could use
    // such a port.
    addr.sin_port = htons(static_cast<u_short>(port & 0xFFFF));
    if (bindAddr == "*") {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, bindAddr.c_str(), &addr.sin_addr) != 1 ||
               addr.sin_addr.s_addr == htonl(INADDR_BROADCAST)) {
        return ListenStatus::BadAddress;
    }
    // SO_REUSEADDR on Windows would let a second program take a port in
    // use; exclusive use is the safe choice, and a listener closed a moment
    // ago does not block a new bind here.
    BOOL one = TRUE;
    ::setsockopt(native(sock), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char *>(&one), sizeof one);
    // 0 is allowed: the system picks a free port, which sockLocalPort then tells.
    if (port < 0 || port > 65535) {
        if (reason) *reason = "port out of range";
        return ListenStatus::BindFailed;
    }
    if (::bind(native(sock), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (reason) *reason = errorText(WSAGetLastError());
        return ListenStatus::BindFailed;
    }
    if (::listen(native(sock), backlog) != 0) {
        if (reason) *reason = errorText(WSAGetLastError());
        return ListenStatus::ListenFailed;
    }
    return ListenStatus::Ok;
}

int sockLocalPort(SocketFd sock) {
    sockaddr_in bound{};
    int len = sizeof bound;
    if (::getsockname(native(sock), reinterpret_cast<sockaddr *>(&bound), &len) != 0) return 0;
    return ntohs(bound.sin_port);
}

Socket sockAccept(SocketFd listener, AcceptStatus &status, uint32_t *peer) {
    sockaddr_in addr{};
    int len = sizeof addr;
    SOCKET conn = ::accept(native(listener), reinterpret_cast<sockaddr *>(&addr), &len);
    if (conn == INVALID_SOCKET) {
        const int err = WSAGetLastError();
        // The waiting connection is gone or the call was interrupted; the listener can be asked
        // again. None covers the empty queue (WSAEWOULDBLOCK) and also every error not listed
        // here.
        if (err == WSAEINTR || err == WSAECONNRESET || err == WSAECONNABORTED)
            status = AcceptStatus::Retry;
        else if (err == WSAEMFILE || err == WSAENOBUFS)
            status = AcceptStatus::OutOfResources;
        else
            status = AcceptStatus::None;
        return Socket();
    }
    status = AcceptStatus::Accepted;
    if (peer) *peer = addr.sin_family == AF_INET ? addr.sin_addr.s_addr : 0;
    // An accepted socket takes the listener's non-blocking mode; make sure
    // of it, and keep it out of child processes.
    makeNonBlocking(conn);
    SetHandleInformation(reinterpret_cast<HANDLE>(conn), HANDLE_FLAG_INHERIT, 0);
    return Socket(wrap(conn));
}

int sockPollMany(std::vector<SockPoll> &entries, int timeoutMs) {
    fd_set readSet, writeSet, failSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&failSet);
    size_t used = 0;
    for (const SockPoll &e : entries) {
        // Sockets past the set's capacity are left out of this call, since FD_SET has no room for
        // them.
        if (e.fd == kNoSocket || used >= FD_SETSIZE) continue;
        FD_SET(native(e.fd), e.forWrite ? &writeSet : &readSet);
        FD_SET(native(e.fd), &failSet);
        ++used;
    }
    // Cleared before the wait, so the early returns below leave no flags from the last call.
    for (SockPoll &e : entries) e.ready = e.readable = false;
    if (used == 0) {
        // select refuses empty sets here: only the time passes.
        if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
        return 0;
    }
    // 2500 ms becomes 2 s and 500000 microseconds; a negative timeout passes nullptr instead and
    // waits without limit.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int r = ::select(0, &readSet, &writeSet, &failSet, timeoutMs < 0 ? nullptr : &tv);
    if (r == SOCKET_ERROR) return WSAGetLastError() == WSAEINTR ? 0 : -1;
    int ready = 0;
    // select has cut the sets down to the handles with something to report. A socket found only in
    // failSet is ready but not readable, so its owner still gets to see the error.
    for (SockPoll &e : entries) {
        if (e.fd == kNoSocket) continue;
        const SOCKET s = native(e.fd);
        const bool failed = FD_ISSET(s, &failSet) != 0;
        const bool hit = FD_ISSET(s, e.forWrite ? &writeSet : &readSet) != 0;
        e.readable = !e.forWrite && hit;
        e.ready = hit || failed;
        ready += e.ready ? 1 : 0;
    }
    return ready;
}

int sockWaitReadable(SocketFd sock, int ms) {
    return selectOne(sock, false, ms);
}

int sockWaitWritable(SocketFd sock, int ms) {
    return selectOne(sock, true, ms);
}

bool sockResolve(const std::string &host, int port, SockAddress &out) {
    if (port < 1 || port > 65535) return false;
    // Kept in network byte order, as sockConnectTo copies it unchanged. It is written even when
    // the lookup then fails, so `out` counts only on true.
    out.port = htons(static_cast<u_short>(port));
    in_addr literal{};
    if (inet_pton(AF_INET, host.c_str(), &literal) == 1) {
        out.ip = literal.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    // getaddrinfo takes an empty name for the local machine, so that is refused first.
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return false;
    const bool found = list && list->ai_family == AF_INET;
    if (found) out.ip = reinterpret_cast<const sockaddr_in *>(list->ai_addr)->sin_addr.s_addr;
    if (list) ::freeaddrinfo(list);
    return found;
}

// `boundMs` and `cancel` count only on a non-blocking socket: connect then returns at once with
// WSAEWOULDBLOCK and waitSocket does the waiting.
ConnectStatus sockConnectTo(SocketFd sock, const SockAddress &addr, const std::atomic<bool> &cancel,
                            int boundMs) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = addr.port;
    to.sin_addr.s_addr = addr.ip;
    int err = 0;
    if (::connect(native(sock), reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
        return ConnectStatus::Connected;
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        // A refused connect shows as ready too; its error tells it apart.
        const int ready = waitSocket(sock, true, cancel, boundMs);
        if (ready == 0) return ConnectStatus::TimedOut;
        // A negative result covers both a cancel and a failed wait; the flag tells which.
        if (ready < 0) return cancel.load() ? ConnectStatus::Stopped : ConnectStatus::Failed;
        int len = sizeof err;
        if (::getsockopt(native(sock), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&err),
                         &len) != 0)
            err = WSAGetLastError();
    } else {
        err = WSAGetLastError();
    }
    switch (err) {
    case 0:
        return ConnectStatus::Connected;
    case WSAECONNREFUSED:
        return ConnectStatus::Refused;
    case WSAETIMEDOUT:
        return ConnectStatus::TimedOut;
    default:
        return ConnectStatus::Failed;
    }
}

// The readiness set on the poll of the socket seam: each wait passes every
// watched socket (the platform's select takes no more at once anyway).
struct ReadySet::Impl {
    std::vector<SockPoll> polls;
    // Runs parallel to `polls`: keys[i] belongs to polls[i], so each change is made to both.
    std::vector<uint64_t> keys;
    std::vector<ReadyEvent> none;
};

ReadySet::ReadySet() : impl_(std::make_unique<Impl>()) {}

ReadySet::~ReadySet() = default;

// `before` serves only to spot a call that changes nothing; the entry is found by its descriptor.
// It holds one direction, so going from Read to Write overwrites it.
bool ReadySet::watch(SocketFd fd, uint64_t key, Interest now, Interest before) {
    if (now == before) return true;
    std::vector<SockPoll> &polls = impl_->polls;
    size_t at = 0;
    while (at < polls.size() && polls[at].fd != fd) ++at;
    if (now == Interest::None) {
        if (at == polls.size()) return true;
        // The last entry fills the gap: removing A from A, B, C leaves C, B, so order is not kept.
        polls[at] = polls.back();
        impl_->keys[at] = impl_->keys.back();
        polls.pop_back();
        impl_->keys.pop_back();
        return true;
    }
    if (at == polls.size()) {
        polls.push_back({});
        impl_->keys.push_back(key);
    }
    polls[at].fd = fd;
    polls[at].forWrite = now == Interest::Write;
    impl_->keys[at] = key;
    return true;
}

void ReadySet::closing(SocketFd fd) {
    // Read need not be the real interest: it only has to differ from None, so that watch does not
    // return early. A closed handle left in the table would make select fail for the whole set.
    watch(fd, 0, Interest::None, Interest::Read);
}

int ReadySet::wait(std::vector<ReadyEvent> &out, size_t most, int timeoutMs) {
    out.clear();
    const int r = sockPollMany(impl_->polls, timeoutMs);
    if (r <= 0) return r;
    // Sockets left over at `most` are found by a later wait if still ready, as select tells the
    // present state, not changes.
    for (size_t i = 0; i < impl_->polls.size() && out.size() < most; ++i)
        if (impl_->polls[i].ready) out.push_back({impl_->keys[i], impl_->polls[i].readable});
    return static_cast<int>(out.size());
}

bool sockListenQueue(SocketFd, int &, int &) {
    return false; // Winsock does not tell
}

int readySetCapacity() {
    return FD_SETSIZE;
}

int sockRaiseDescriptorLimit() {
    return -1; // no such limit on sockets here
}
