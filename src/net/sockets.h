// Non-blocking IPv4 TCP sockets: the platform seam of the network code (one
// implementation per platform under net/platform/<os>/) and the bounded
// waits built on it. Every wait is bounded (5 s) and sliced into 100 ms
// polls that watch a cancel flag, so a thread using them can always be
// stopped within about 100 ms.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kSockWaitBoundMs = 5000;
inline constexpr int kSockWaitSliceMs = 100;

// A platform socket descriptor; kNoSocket when there is none.
using SocketFd = int;
inline constexpr SocketFd kNoSocket = -1;

// Owns one socket and closes it when destroyed or reset.
class Socket {
public:
    Socket() = default;
    explicit Socket(SocketFd fd) : fd_(fd) {}
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    Socket(Socket &&other) noexcept : fd_(other.release()) {}
    Socket &operator=(Socket &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Socket() { reset(); }

    SocketFd get() const { return fd_; }
    bool valid() const { return fd_ != kNoSocket; }
    SocketFd release() {
        const SocketFd fd = fd_;
        fd_ = kNoSocket;
        return fd;
    }
    void reset(SocketFd fd = kNoSocket);

private:
    SocketFd fd_ = kNoSocket;
};

// One-time socket library start-up; true when sockets are usable.
bool ensureSockets();

// A new non-blocking, close-on-exec IPv4 TCP socket; invalid on failure.
Socket openTcpSocket();

// One send / receive of at most len bytes (an interrupted call is made
// again): the count moved, 0 from sockRecv when the peer has closed,
// kSockRetry when the call would block, -1 on any other failure. Sending
// never raises SIGPIPE.
inline constexpr long kSockRetry = -2;
long sockSend(SocketFd sock, const char *data, size_t len);
long sockRecv(SocketFd sock, char *buf, size_t len);
// One send of the pieces one after another (a gather write: one system
// call for a head and a body held apart), with sockSend's results. Empty
// pieces are skipped; at most kSendPieces are taken.
inline constexpr int kSendPieces = 4;
long sockSendPieces(SocketFd sock, const std::string_view *pieces, int count);
// Ends the sending direction; receiving goes on.
void sockShutdownWrite(SocketFd sock);
// Bytes received and not yet read; 0 when unknown.
size_t sockPendingBytes(SocketFd sock);
// Caps the bytes the system holds for sending on `sock` (its send buffer,
// which otherwise grows to megabytes for a peer that does not read).
void sockLimitSendBuffer(SocketFd sock, int bytes);

// Binds sock to bindAddr ("*" or a dotted IPv4 address other than the
// broadcast address) and port, and listens.
enum class ListenStatus { Ok, BadAddress, BindFailed, ListenFailed };
// On BindFailed and ListenFailed, `reason` (when given) receives the
// system's reason ("Address already in use", "port out of range").
ListenStatus sockListen(SocketFd sock, const std::string &bindAddr, int port, int backlog,
                        std::string *reason = nullptr);
// The local port the socket is bound to; 0 when unknown.
int sockLocalPort(SocketFd sock);
// The next pending connection, non-blocking and close-on-exec, and the
// peer's IPv4 address in network order (0 when not IPv4) into *peer. When
// none is returned, status says why: Retry (interrupted, or the connection
// was aborted before it was taken: try again), None (nothing pending, or
// another failure), OutOfResources (the process or system ran out of
// descriptors or memory; the connection stays queued).
enum class AcceptStatus { Accepted, Retry, None, OutOfResources };
Socket sockAccept(SocketFd listener, AcceptStatus &status, uint32_t *peer = nullptr);

// One wait on several descriptors (sockets, or a WakeEvent's), each for
// readability or writability. Afterwards `ready` tells that the descriptor
// has an event (readable / writable, or an error or hang-up that the next
// call will report) and `readable` that it can be read. Entries whose fd is
// kNoSocket are left out. timeoutMs < 0 waits without limit. Returns the
// number of ready entries, 0 on time-out or an interrupted wait, -1 on
// failure.
struct SockPoll {
    SocketFd fd = kNoSocket;
    bool forWrite = false;
    bool ready = false;
    bool readable = false;
};
int sockPollMany(std::vector<SockPoll> &entries, int timeoutMs);

// What a socket in a ReadySet is watched for.
enum class Interest { None, Read, Write };

// One socket found ready by ReadySet::wait: the key it was watched under,
// and whether it can be read (else it can be written, or has an error or
// hang-up that the next call on it reports).
struct ReadyEvent {
    uint64_t key = 0;
    bool readable = false;
};

// The sockets one thread waits on, each watched for reading or writing
// under a key of the caller's: on Linux an epoll set, so that a wait costs
// the sockets that are ready rather than all that are watched; elsewhere a
// poll over all of them. Used by one thread.
class ReadySet {
public:
    ReadySet();
    ~ReadySet();
    ReadySet(const ReadySet &) = delete;
    ReadySet &operator=(const ReadySet &) = delete;

    // Changes what `fd` is watched for from `before` (None: not watched)
    // to `now` (None: no longer watched). False when the system refused.
    bool watch(SocketFd fd, uint64_t key, Interest now, Interest before);
    // `fd` is about to be closed (closing takes it out of an epoll set; the
    // poll form forgets it here).
    void closing(SocketFd fd);
    // Waits up to timeoutMs (negative: no limit) and puts up to `most`
    // ready sockets into `out` (replaced): their count, 0 on time-out or
    // an interrupted wait, -1 on failure.
    int wait(std::vector<ReadyEvent> &out, size_t most, int timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Connections a listening socket holds that are not accepted yet, and how
// many it can hold (beyond that the system drops new ones). False where the
// system does not tell.
bool sockListenQueue(SocketFd listener, int &queued, int &capacity);

// The most sockets one ReadySet watches at once (the poll form is bound by
// the platform's descriptor sets); beyond it a socket would never be seen.
int readySetCapacity();

// Raises the process's soft limit of open descriptors to its hard limit;
// the soft limit then in force, or -1 where sockets have no such limit.
int sockRaiseDescriptorLimit();

// One wait for readability / writability with a time-out of `ms`:
// positive when ready, 0 on time-out (or an interrupted wait), negative on
// error.
int sockWaitReadable(SocketFd sock, int ms);
int sockWaitWritable(SocketFd sock, int ms);

// Waits up to 5 000 ms in 100 ms slices: positive when ready, 0 when the time
// ran out, -1 when `cancel` was set or the wait failed.
int sockWaitFor(SocketFd sock, bool forWrite, const std::atomic<bool> &cancel);

// An IPv4 address and port, both in network order, as connect takes them.
struct SockAddress {
    uint32_t ip = 0;
    uint16_t port = 0;
};

// The address of host:port: a dotted IPv4 literal as it is (no lookup), a
// name through the system's resolver (its first IPv4 address). False when
// there is none or the port is outside 1..65535.
bool sockResolve(const std::string &host, int port, SockAddress &out);

// How a connect ended.
enum class ConnectStatus {
    Connected,
    Unresolved, // the host has no IPv4 address
    Refused,    // nobody listens there
    TimedOut,   // no answer within the bound
    Stopped,    // `cancel` was set
    Failed,     // any other failure (unreachable network, no route, ...)
};

// Connects the non-blocking socket `sock` to `addr`, waiting up to `boundMs`
// in 100 ms slices that watch `cancel`. The socket stays open.
ConnectStatus sockConnectTo(SocketFd sock, const SockAddress &addr, const std::atomic<bool> &cancel,
                            int boundMs = kSockWaitBoundMs);

// sockResolve, then sockConnectTo.
ConnectStatus sockConnect(SocketFd sock, const std::string &host, int port,
                          const std::atomic<bool> &cancel);

// Waits up to `boundMs` for `sock` to become readable (or writable), in
// 100 ms slices that watch `cancel`: 1 when ready, 0 when the time ran out,
// -1 on cancel or error.
int waitSocket(SocketFd sock, bool forWrite, const std::atomic<bool> &cancel, int boundMs);
// Sends all of `data`, waiting up to 5 s for writability whenever the send
// buffer is full: 1 when everything went out, 0 when a wait failed or
// `cancel` was set, -1 when a send failed.
int sendAll(SocketFd sock, std::string_view data, const std::atomic<bool> &cancel);
