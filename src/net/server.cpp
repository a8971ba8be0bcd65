#include "net/server.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "base/log.h"
#include "net/host_routes.h"
#include "net/sockets.h"

namespace {

using Clock = HttpServer::Clock;
using Ms = std::chrono::milliseconds;

// Connections that arrive together wait here while the one thread accepts.
// A fleet pushing every second brings thousands a second: a short queue
// overflows, and the kernel then drops the handshakes silently, so that the
// pushes arrive a second or more late. The kernel caps it (somaxconn).
constexpr int kBacklog = 4096;
constexpr size_t kHeadChunk = 1024;  // the step the head bound is measured in
constexpr size_t kReadChunk = 16384; // one read of a request head (and what follows it)
constexpr size_t kBodyChunk = 65536; // one read of a push body
// A connection keeps a buffer up to this size from one request to the next;
// larger ones (a big push) are given back. Idle kept connections hold none:
// up to kSpareBuffers wait for the next requests instead.
constexpr size_t kKeptBuffer = 64u << 10;
constexpr size_t kSpareBuffers = 64;
constexpr size_t kWriteTurn = 256u << 10; // reply bytes sent to one connection per turn
// The system's send buffer of a connection (Linux doubles the figure):
// enough for a fast reader a few milliseconds away, while 256 readers that
// never read hold about 128 MiB in the system instead of a gigabyte, copied
// in by this thread.
constexpr int kSendBuffer = 256 << 10;
// After a reply, unread request bytes are drained for at most this long so
// that closing does not reset the connection before the client has read it.
constexpr int kLingerMs = 1000;
// Descriptors the rest of the process may need beside the connections (its
// files, the listening socket, the pusher's and the poller's connections).
constexpr int kOtherDescriptors = 128;
// How often the listen queue's length is looked at.
constexpr int kQueueLookMs = 100;
// Out of descriptors: accepting rests this long instead of spinning.
constexpr int kAcceptPauseMs = 100;
// Connections taken from the queue per wake-up before the open ones get
// their turn again.
constexpr int kAcceptBatch = 64;
ReplyText errorReply(int status, const char *body) {
    return std::make_shared<const std::string>(buildReply(status, body, false));
}

} // namespace

// One accepted connection on its way from the request head to the reply,
// and, when the client keeps it, on to its next request.
struct HttpServer::Connection {
    enum class Phase { Idle, Head, Body, Wait, Reply, Linger };

    Connection(Socket sock, uint32_t peer, Clock::time_point now)
        : owner(std::move(sock)), fd(owner.get()), addr(peer), accepted(now), requestStarted(now) {}
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Clock::time_point deadline() const {
        const auto d = std::min(idleUntil, phaseUntil);
        return phase == Phase::Body ? std::min(d, bodyDue) : d;
    }
    // Starts a phase bounded by `until` in all and 5 s between two steps.
    void enter(Phase p, Clock::time_point now, Clock::time_point until) {
        phase = p;
        phaseStarted = now;
        phaseUntil = until;
        idleUntil = std::min(until, now + Ms(kSockWaitBoundMs));
    }
    void progressed(Clock::time_point now) {
        idleUntil = std::min(phaseUntil, now + Ms(kSockWaitBoundMs));
    }

    const Socket owner; // closes the connection with the record
    const SocketFd fd;
    const uint32_t addr; // client IPv4 address, network order
    const Clock::time_point accepted;
    Clock::time_point requestStarted; // the first byte of the current request
    Phase phase = Phase::Head;
    Clock::time_point phaseUntil, idleUntil;
    Clock::time_point phaseStarted;
    // In the body: the moment the body falls below the minimum rate. Each
    // byte moves it on by 1/rate seconds, never further than the credit
    // bound ahead of the last read.
    Clock::time_point bodyDue;
    // The request bytes as they were received: head, body, and whatever the
    // client sent behind them (its next request). The body is read where it
    // lies; nothing is copied out of here.
    std::string in;
    size_t searched = 0;  // the head's end was looked for up to here
    size_t bodyStart = 0; // behind the head's blank line
    size_t held = 0;      // request bytes counted in bufferedBytes_
    Request req;
    const Route *route = nullptr;
    size_t length = 0; // push body length
    ReplyText reply;
    size_t sent = 0;
    // The reply goes out with "Connection: keep-alive" in place of its
    // "Connection: close" line, which starts at this offset (npos: as it is).
    size_t keptLine = std::string::npos;
    bool replyCounted = false; // `reply` is counted in the held reply bytes
    uint64_t ticket = 0;       // in Wait: the text or the sample it waits for
    bool forSample = false;    // in Wait: the ticket is a sample's
    bool keepAlive = false;    // the client may send another request after this one
    bool lingerAfter = false;  // the request's body was never read: close after the reply
    bool done = false;         // close and forget
    CloseReason why = CloseReason::Answered;
    // Where the server keeps it: its slot, and a number no other connection
    // in that slot had, so that a late readiness event finds no stranger.
    uint32_t slot = 0, generation = 0;
    Interest watched = Interest::None; // what the readiness set watches it for
    // The deadline it is filed under in the server's deadline heap (max:
    // none); a later deadline is filed when that one comes up.
    Clock::time_point filedDue = Clock::time_point::max();
    // What it is watched for in its phase.
    Interest interest() const {
        switch (phase) {
        case Phase::Wait:
            return Interest::None; // not read while its reply is made
        case Phase::Reply:
            return Interest::Write;
        default:
            return Interest::Read;
        }
    }
    // Why it ends when its time runs out in the phase it is in.
    CloseReason timeoutReason() const {
        switch (phase) {
        case Phase::Idle:
            return CloseReason::IdleTimeout;
        case Phase::Head:
            return CloseReason::HeadTimeout;
        case Phase::Body:
            return CloseReason::BodyTimeout;
        case Phase::Wait:
        case Phase::Reply:
            return CloseReason::ReplyTimeout;
        case Phase::Linger:
            break;
        }
        return CloseReason::Answered;
    }
};

void HttpServer::markHeld(Connection &c, size_t bytes) {
    c.held += bytes;
    bufferedBytes_ += bytes;
    auto it = perAddress_.find(c.addr);
    if (it != perAddress_.end()) it->second.held += bytes;
}

HttpServer::HttpServer(SnapshotStore *store, HostStore *hosts) : store_(store), hosts_(hosts) {}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start(const std::string &bindAddr, int listenPort, const std::string &token,
                       std::string &err) {
    if (active.load()) return true;
    if (!ensureSockets()) {
        err = "winsock init failed";
        return false;
    }
    bindAddr_ = bindAddr.empty() ? "0.0.0.0" : bindAddr;
    port = listenPort;
    token_ = token;
    stopRequested_.store(false);

    Socket sock = openTcpSocket();
    if (!sock.valid()) {
        err = "socket() failed";
        return false;
    }
    std::string reason;
    switch (sockListen(sock.get(), bindAddr_, port, kBacklog, &reason)) {
    case ListenStatus::Ok:
        break;
    case ListenStatus::BadAddress:
        err = "invalid bind address: " + bindAddr_;
        return false;
    case ListenStatus::BindFailed:
        err = "bind(" + bindAddr_ + ":" + std::to_string(port) + ") failed: " + reason;
        return false;
    case ListenStatus::ListenFailed:
        err = "listen() failed: " + reason;
        return false;
    }
    if (port == 0) {
        const int bound = sockLocalPort(sock.get());
        if (bound != 0) port = bound;
    }
    // Every kept agent holds a descriptor: take all the system allows, and
    // say so when that is fewer than the connections the server would keep.
    connectionLimit_ = std::max(maxConnections, 1);
    const int descriptors = sockRaiseDescriptorLimit();
    if (descriptors > 0 && descriptors - kOtherDescriptors < connectionLimit_) {
        connectionLimit_ = std::max(descriptors - kOtherDescriptors, 16);
        diag("server: at most %d connections at once: the process may open %d descriptors\n",
             connectionLimit_, descriptors);
    }
    // The listening socket and the wake-up descriptor are watched as well.
    if (readySetCapacity() - 2 < connectionLimit_) {
        connectionLimit_ = std::max(readySetCapacity() - 2, 16);
        diag("server: at most %d connections at once: the readiness wait watches no more\n",
             connectionLimit_);
    }
    stats.limit.store(connectionLimit_);
    wake_.drain();
    if (worker_.joinable()) worker_.join();
    listenSock_ = std::move(sock);
    diag("server: listening on %s:%d%s\n", bindAddr_.c_str(), port,
         token_.empty() ? "" : " (token required)");
    metrics_.start();
    worker_ = std::jthread(&HttpServer::run, this);
    while (!active.load() && !stopRequested_.load()) std::this_thread::yield();
    if (!active.load()) {
        err = "server thread exited";
        return false;
    }
    return true;
}

void HttpServer::stop() {
    stopRequested_.store(true);
    wake_.notify();
    if (worker_.joinable()) worker_.join();
    metrics_.stop();
}

void HttpServer::setPushKey(const crypto::Key &key, bool enabled) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    pushKey_ = key;
    pushEnabled_ = enabled;
}

bool HttpServer::currentPushKey(crypto::Key &key) const {
    std::lock_guard<std::mutex> lock(keyMutex_);
    key = pushKey_;
    return pushEnabled_;
}

namespace {

// Readiness keys besides the connections' (slot and generation).
constexpr uint64_t kWakeKey = ~0ull;
constexpr uint64_t kListenKey = ~0ull - 1;
// Readiness events taken in one wait.
constexpr size_t kEventBatch = 1024;

uint64_t keyOf(uint32_t slot, uint32_t generation) {
    return (static_cast<uint64_t>(generation) << 32) | slot;
}

} // namespace

HttpServer::Connection *HttpServer::byKey(uint64_t key) const {
    const auto slot = static_cast<uint32_t>(key & 0xFFFFFFFFu);
    if (slot >= slots_.size() || !slots_[slot]) return nullptr;
    Connection *c = slots_[slot].get();
    return c->generation == static_cast<uint32_t>(key >> 32) ? c : nullptr;
}

void HttpServer::settle(Connection &c) {
    if (c.done) return;
    const Interest want = c.interest();
    if (want != c.watched) {
        ready_->watch(c.fd, keyOf(c.slot, c.generation), want, c.watched);
        c.watched = want;
    }
    fileDeadline(c);
}

namespace {

struct DueLater {
    template <class D> bool operator()(const D &a, const D &b) const { return a.at > b.at; }
};

} // namespace

void HttpServer::fileDeadline(Connection &c) {
    // Deadlines mostly move later as a connection makes progress: the heap
    // keeps the earliest one filed and finds the later one when it comes up.
    const auto due = c.deadline();
    if (due >= c.filedDue) return;
    c.filedDue = due;
    dues_.push_back({due, c.slot, c.generation});
    std::push_heap(dues_.begin(), dues_.end(), DueLater{});
}

void HttpServer::expireDue(Clock::time_point now) {
    while (!dues_.empty() && dues_.front().at <= now) {
        const Due d = dues_.front();
        std::pop_heap(dues_.begin(), dues_.end(), DueLater{});
        dues_.pop_back();
        Connection *c = byKey(keyOf(d.slot, d.generation));
        if (!c || c->done || c->filedDue != d.at) continue; // gone, or filed again earlier
        c->filedDue = Clock::time_point::max();
        if (c->deadline() <= now) {
            const CloseReason why = c->timeoutReason();
            // A kept connection left unused is no fault of anyone's.
            if (why != CloseReason::IdleTimeout && why != CloseReason::Answered)
                noteRefusal(std::string("connection closed at its bound: ") +
                            kCloseReasonNames[static_cast<size_t>(why)]);
            endConnection(*c, why);
        } else
            fileDeadline(*c);
    }
    // Entries left behind by deadlines that moved earlier: once they
    // outnumber the connections, the heap is made anew from them.
    if (dues_.size() > 2 * static_cast<size_t>(live_) + 64) {
        dues_.clear();
        for (const auto &owned : slots_) {
            if (!owned || owned->done) continue;
            owned->filedDue = Clock::time_point::max();
            fileDeadline(*owned);
        }
    }
}

void HttpServer::run() {
    active.store(true);
    ReadySet ready;
    ready_ = &ready;
    if (wake_.fd() >= 0) ready.watch(wake_.fd(), kWakeKey, Interest::Read, Interest::None);
    Interest listenWatched = Interest::None;
    Clock::time_point acceptResumes{};
    while (!stopRequested_.load()) {
        const auto now = clock();
        // The listening socket is left out while accepting rests.
        const Interest listenWant = now >= acceptResumes ? Interest::Read : Interest::None;
        ready.watch(listenSock_.get(), kListenKey, listenWant, listenWatched);
        listenWatched = listenWant;
        auto nearest = listenWant == Interest::None ? acceptResumes : Clock::time_point::max();
        if (!dues_.empty()) nearest = std::min(nearest, dues_.front().at);
        // No connection and nothing pending: sleep until a client or a stop
        // arrives (without a wake-up descriptor, look at the stop flag
        // every 100 ms).
        int timeout = -1;
        if (nearest != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<Ms>(nearest - now).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        }
        if (wake_.fd() < 0 && (timeout < 0 || timeout > kSockWaitSliceMs))
            timeout = kSockWaitSliceMs;
        if (!runnable_.empty()) timeout = 0;
        const int ready_n = ready.wait(events_, kEventBatch, timeout);
        if (ready_n < 0) {
            std::this_thread::sleep_for(Ms(kSockWaitSliceMs));
            continue;
        }
        bool listenReady = false;
        // Requests already buffered behind the previous one get one turn
        // each, like those that just arrived.
        std::vector<Connection *> &buffered = runnableNow_;
        buffered.clear();
        buffered.swap(runnable_);
        for (const ReadyEvent &e : events_) {
            if (e.key == kWakeKey) {
                wake_.drain();
            } else if (e.key == kListenKey) {
                listenReady = e.readable;
            } else if (Connection *c = byKey(e.key); c && !c->done) {
                advance(*c);
                settle(*c);
            }
        }
        if (stopRequested_.load()) break;
        for (Connection *c : buffered) {
            if (c->done || c->phase != Connection::Phase::Idle) continue;
            advance(*c);
            settle(*c);
        }
        if (waiting_ > 0) serveWaiting();
        expireDue(clock());
        // Finished connections leave before new ones are counted against
        // the caps.
        dropFinished();
        if (listenReady) acceptPending(acceptResumes);
        dropFinished();
        lookAtListenQueue();
    }
    for (const auto &c : slots_)
        if (c) stats.count(c->done ? c->why : CloseReason::Stopped);
    runnable_.clear();
    runnableNow_.clear();
    waitingConns_.clear();
    finished_.clear();
    slots_.clear();
    freeSlots_.clear();
    perAddress_.clear();
    dues_.clear();
    answeredQueue_ = ShedQueue();
    headQueue_ = ShedQueue();
    live_ = 0;
    stats.open.store(0);
    spareBuffers_.clear();
    waiting_ = 0;
    bufferedBytes_ = 0;
    heldReplies_.clear();
    replyBytes_ = 0;
    largeReplies_ = 0;
    listenSock_.reset();
    ready_ = nullptr;
    diag("server: stopped\n");
    active.store(false);
}

void HttpServer::noteRefusal(const std::string &why) const {
    // Once per reason, compared by value: a client that keeps knocking
    // does not fill the log. What a reason says in parentheses (the
    // sequence numbers of one push) does not make it another reason. The
    // reasons come from a short fixed list, but the set is bounded all the
    // same.
    std::string kind = why.substr(0, why.find(" ("));
    if (refusalsLogged_.count(kind) || refusalsLogged_.size() >= 64) return;
    uint64_t heldBack = 0;
    if (!logBudget_.allow(clock(), heldBack)) return;
    refusalsLogged_.insert(std::move(kind));
    diag("server: refused a client: %s (further ones are not logged)\n", why.c_str());
}

void HttpServer::unhold(Connection &c, size_t bytes) {
    bytes = std::min(bytes, c.held);
    c.held -= bytes;
    bufferedBytes_ -= bytes;
    auto it = perAddress_.find(c.addr);
    if (it != perAddress_.end()) it->second.held -= std::min(bytes, it->second.held);
}

void HttpServer::release(Connection &c) {
    unhold(c, c.held);
    if (c.phase == Connection::Phase::Wait && c.ticket != 0) {
        --waiting_;
        c.ticket = 0;
    }
    if (c.replyCounted) {
        auto it = heldReplies_.find(c.reply.get());
        if (it != heldReplies_.end() && --it->second == 0) {
            replyBytes_ -= it->first->size();
            heldReplies_.erase(it);
        }
        --largeReplies_;
        c.replyCounted = false;
    }
}

void HttpServer::endConnection(Connection &c, CloseReason why) {
    if (c.done) return;
    release(c);
    c.done = true;
    c.why = why;
    --live_;
    auto it = perAddress_.find(c.addr);
    if (it != perAddress_.end()) {
        std::vector<uint32_t> &own = it->second.slots;
        const auto at = std::find(own.begin(), own.end(), c.slot);
        if (at != own.end()) {
            *at = own.back();
            own.pop_back();
        }
        if (--it->second.open <= 0) perAddress_.erase(it);
    }
    finished_.push_back(c.slot);
}

void HttpServer::shed(Connection &c, CloseReason why) {
    endConnection(c, why);
}

void HttpServer::dropFinished() {
    stats.open.store(live_, std::memory_order_relaxed);
    if (finished_.empty()) return;
    std::erase_if(runnable_, [](const Connection *c) { return c->done; });
    std::erase_if(waitingConns_, [](const Connection *c) { return c->done; });
    runnableNow_.clear();
    for (const uint32_t slot : finished_) {
        std::unique_ptr<Connection> &c = slots_[slot];
        if (!c) continue;
        stats.count(c->why);
        ready_->closing(c->fd);
        // Its request buffer serves the next connection (a fleet that
        // closes after each push would take and give back one per push).
        if (c->in.capacity() >= kReadChunk && c->in.capacity() <= kKeptBuffer &&
            spareBuffers_.size() < kSpareBuffers) {
            c->in.clear();
            spareBuffers_.push_back(std::move(c->in));
        }
        c.reset(); // closes the socket
        freeSlots_.push_back(slot);
    }
    finished_.clear();
}

namespace {

// Which connection has made the least progress, as a rank: lower goes first.
// For a connection slot: one kept open for a next request, or lingering,
// has its answer already; then the
// oldest still in its head; then the body furthest behind its rate; then
// the oldest reply. For request bytes: the one that would be closed first
// anyway (the earliest deadline of its head or of its body rate).
struct ShedRank {
    int phase;
    Clock::time_point since;
    bool operator<(const ShedRank &o) const {
        return phase != o.phase ? phase < o.phase : since < o.since;
    }
};

} // namespace

HttpServer::Connection *
HttpServer::leastProgress(bool (*eligible)(const Connection &, const void *), const void *ctx,
                          bool byDue, const std::vector<uint32_t> *among) const {
    Connection *best = nullptr;
    ShedRank bestRank{};
    const size_t count = among ? among->size() : slots_.size();
    for (size_t i = 0; i < count; ++i) {
        const auto &owned = slots_[among ? (*among)[i] : i];
        if (!owned) continue;
        Connection &c = *owned;
        if (c.done || !eligible(c, ctx)) continue;
        ShedRank r{};
        if (byDue) {
            r = {0, c.phase == Connection::Phase::Body ? c.bodyDue : c.phaseUntil};
            if (!best || r < bestRank) {
                best = &c;
                bestRank = r;
            }
            continue;
        }
        switch (c.phase) {
        case Connection::Phase::Idle:
        case Connection::Phase::Linger:
            r = {0, c.phaseStarted};
            break;
        case Connection::Phase::Head:
            r = {1, c.requestStarted};
            break;
        case Connection::Phase::Body:
            r = {2, c.bodyDue};
            break;
        case Connection::Phase::Wait:
        case Connection::Phase::Reply:
            r = {3, c.phaseStarted};
            break;
        }
        if (!best || r < bestRank) {
            best = &c;
            bestRank = r;
        }
    }
    return best;
}

void HttpServer::enqueue(ShedQueue &q, const Connection &c, Clock::time_point since) {
    q.entries.push_back({since, c.slot, c.generation});
    // Entries of connections that moved on are dropped as they come to the
    // front; once they outnumber the connections, the queue is made anew.
    if (q.entries.size() - q.front > 2 * static_cast<size_t>(live_) + 64) {
        const bool heads = &q == &headQueue_;
        std::vector<ShedQueue::Entry> kept;
        for (size_t i = q.front; i < q.entries.size(); ++i)
            if (queuedStill(q.entries[i], heads)) kept.push_back(q.entries[i]);
        q.entries.swap(kept);
        q.front = 0;
    } else if (q.front > 1024 && q.front > q.entries.size() / 2) {
        q.entries.erase(q.entries.begin(), q.entries.begin() + static_cast<long>(q.front));
        q.front = 0;
    }
}

HttpServer::Connection *HttpServer::queuedStill(const ShedQueue::Entry &e, bool heads) const {
    Connection *c = byKey(keyOf(e.slot, e.generation));
    if (!c || c->done) return nullptr;
    if (heads)
        return c->phase == Connection::Phase::Head && c->requestStarted == e.since ? c : nullptr;
    const bool answered =
        c->phase == Connection::Phase::Idle || c->phase == Connection::Phase::Linger;
    return answered && c->phaseStarted == e.since ? c : nullptr;
}

HttpServer::Connection *HttpServer::oldestQueued(ShedQueue &q, bool heads) {
    // Entries go in as connections enter the phase, so the first one still
    // true is the one that entered it first.
    while (q.front < q.entries.size()) {
        if (Connection *c = queuedStill(q.entries[q.front], heads)) return c;
        ++q.front;
    }
    q.entries.clear();
    q.front = 0;
    return nullptr;
}

bool HttpServer::admit(uint32_t addr, Clock::time_point now) {
    // Connections accepted in this batch that are already answered (done)
    // do not count.
    int open = live_;
    const auto use = perAddress_.find(addr);
    const int fromAddr = use == perAddress_.end() ? 0 : use->second.open;
    if (fromAddr >= maxPerAddress) {
        // Room among the address's own connections: one that is lingering,
        // or has sat in its head past the grace. One that has sent its
        // whole head is never closed for a newcomer; young ones (a burst)
        // let the newcomer in beside them, up to four times the cap.
        struct Ctx {
            uint32_t addr;
            Clock::time_point graceEnd;
        } ctx{addr, now - Ms(addressGraceMs)};
        Connection *victim = leastProgress(
            [](const Connection &c, const void *p) {
                const Ctx &x = *static_cast<const Ctx *>(p);
                if (c.addr != x.addr) return false;
                return c.phase == Connection::Phase::Idle || c.phase == Connection::Phase::Linger ||
                       (c.phase == Connection::Phase::Head && c.requestStarted <= x.graceEnd);
            },
            &ctx, false, &use->second.slots);
        if (victim) {
            shed(*victim, CloseReason::ShedAddress);
            --open;
        } else {
            bool youngHeads = false;
            for (const uint32_t slot : use->second.slots)
                if (slots_[slot] && slots_[slot]->phase == Connection::Phase::Head)
                    youngHeads = true;
            if (!youngHeads || fromAddr >= 4 * maxPerAddress) {
                noteRefusal("too many connections from one address");
                stats.count(CloseReason::RefusedAddress);
                return false;
            }
        }
    }
    if (open >= connectionLimit_) {
        // Full: the connection that has made the least progress of all
        // makes way, so that an attacker's idle connections cannot lock
        // everyone else out.
        // The first two ranks come from their queues; only when every open
        // connection is past its head is the whole set looked through.
        Connection *victim = oldestQueued(answeredQueue_, false);
        if (!victim) victim = oldestQueued(headQueue_, true);
        if (!victim)
            victim = leastProgress([](const Connection &, const void *) { return true; }, nullptr);
        if (!victim) {
            stats.count(CloseReason::RefusedFull);
            return false;
        }
        noteRefusal("connection limit reached; the least advanced connection was closed");
        shed(*victim, CloseReason::ShedFull);
    }
    return true;
}

bool HttpServer::makeRoom(Connection &reader, size_t bytes) {
    // Room in the bounds of the request bytes, taken from the connections
    // that hold request bytes and are furthest behind: the oldest heads,
    // the bodies behind their rate. The reader itself may be that one.
    struct Ctx {
        uint32_t addr;
        bool sameAddr;
    };
    auto addrHeld = [this](uint32_t addr) {
        const auto it = perAddress_.find(addr);
        return it == perAddress_.end() ? size_t{0} : it->second.held;
    };
    for (;;) {
        const bool totalFull = bufferedBytes_ + bytes > bufferedLimit;
        const bool addrFull = addrHeld(reader.addr) + bytes > addressBufferedLimit;
        if (!totalFull && !addrFull) return true;
        Ctx ctx{reader.addr, addrFull};
        Connection *victim = leastProgress(
            [](const Connection &c, const void *p) {
                const Ctx &x = *static_cast<const Ctx *>(p);
                if (c.held == 0 && c.phase != Connection::Phase::Head &&
                    c.phase != Connection::Phase::Body)
                    return false;
                return !x.sameAddr || c.addr == x.addr;
            },
            &ctx, true);
        if (!victim) victim = &reader;
        noteRefusal(addrFull ? "request bytes of one address over the bound"
                             : "request bytes over the bound");
        shed(*victim, CloseReason::ShedBytes);
        if (victim == &reader) return false;
    }
}

void HttpServer::lookAtListenQueue() {
    // A full queue drops handshakes without a word (the clients retry a
    // second later): look now and then, count it and say so.
    const auto now = clock();
    if (now < nextQueueLook_) return;
    nextQueueLook_ = now + Ms(kQueueLookMs);
    int queued = 0, capacity = 0;
    if (!sockListenQueue(listenSock_.get(), queued, capacity)) return;
    stats.queued.store(queued, std::memory_order_relaxed);
    stats.queueCapacity.store(capacity, std::memory_order_relaxed);
    if (capacity > 0 && queued >= capacity) {
        stats.queueFull.fetch_add(1, std::memory_order_relaxed);
        noteRefusal("listen queue full: the system drops connections that arrive");
    }
}

void HttpServer::acceptPending(Clock::time_point &acceptResumes) {
    for (int i = 0; i < kAcceptBatch; ++i) {
        AcceptStatus status = AcceptStatus::None;
        uint32_t addr = 0;
        Socket conn = sockAccept(listenSock_.get(), status, &addr);
        if (status == AcceptStatus::Retry) continue;
        if (status != AcceptStatus::Accepted) {
            // Out of descriptors or memory: the pending connection stays
            // queued and the listening socket stays readable, so rest
            // instead of spinning until the shortage ends.
            if (status == AcceptStatus::OutOfResources) {
                acceptResumes = clock() + Ms(kAcceptPauseMs);
                stats.acceptFailed.fetch_add(1, std::memory_order_relaxed);
                noteRefusal("out of descriptors or memory: accepting rests");
            }
            return;
        }
        stats.accepted.fetch_add(1, std::memory_order_relaxed);
        const auto now = clock();
        if (!admit(addr, now)) continue; // no room: closed at once, never queued
        sockLimitSendBuffer(conn.get(), kSendBuffer);
        uint32_t slot = 0;
        if (!freeSlots_.empty()) {
            slot = freeSlots_.back();
            freeSlots_.pop_back();
        } else {
            slot = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        slots_[slot] = std::make_unique<Connection>(std::move(conn), addr, now);
        Connection &c = *slots_[slot];
        c.slot = slot;
        c.generation = ++generations_;
        ++live_;
        AddressUse &use = perAddress_[addr];
        ++use.open;
        use.slots.push_back(slot);
        c.enter(Connection::Phase::Head, now, now + Ms(headDeadlineMs));
        enqueue(headQueue_, c, now);
        // The request often arrives with the connection: read it now
        // rather than after another wait.
        advance(c);
        settle(c);
    }
}

void HttpServer::advance(Connection &c) {
    switch (c.phase) {
    case Connection::Phase::Idle:
        startRequest(c);
        break;
    case Connection::Phase::Head:
        readHead(c);
        break;
    case Connection::Phase::Body:
        readBody(c);
        break;
    case Connection::Phase::Wait:
        break; // not polled
    case Connection::Phase::Reply:
        writeReply(c);
        break;
    case Connection::Phase::Linger:
        drainRest(c);
        break;
    }
}

long HttpServer::receive(Connection &c, size_t want) {
    // Straight into the connection's buffer, which keeps its room between
    // requests (or takes a spare one), so a request is read without a copy.
    if (c.in.capacity() < kReadChunk && !spareBuffers_.empty()) {
        c.in = std::move(spareBuffers_.back());
        spareBuffers_.pop_back();
    }
    const size_t old = c.in.size();
    c.in.resize(old + want);
    const long n = sockRecv(c.fd, c.in.data() + old, want);
    c.in.resize(old + static_cast<size_t>(std::max(n, 0L)));
    if (n == kSockRetry) return n;
    if (n <= 0) {
        endConnection(c, CloseReason::ClientClosed); // closed or failed: no reply
        return n;
    }
    // Over a memory bound, and the one furthest behind: no reply.
    if (!makeRoom(c, static_cast<size_t>(n))) return -1;
    markHeld(c, static_cast<size_t>(n));
    c.progressed(clock());
    return n;
}

void HttpServer::startRequest(Connection &c) {
    const auto now = clock();
    c.requestStarted = now;
    c.enter(Connection::Phase::Head, now, now + Ms(headDeadlineMs));
    enqueue(headQueue_, c, now);
    readHead(c);
}

void HttpServer::readHead(Connection &c) {
    for (;;) {
        size_t bodyStart = 0;
        const size_t end = findHeadEnd(c.in, c.searched, bodyStart);
        if (end != std::string::npos) {
            headComplete(c, end, bodyStart);
            return;
        }
        c.searched = c.in.size() >= 2 ? c.in.size() - 2 : 0;
        if (c.in.size() >= kHeadLimit) break;
        if (receive(c, kReadChunk) <= 0) return;
    }
    headTooLong(c);
}

void HttpServer::headTooLong(Connection &c) {
    // A full head buffer without a blank line: say so, and read no more.
    c.lingerAfter = true;
    c.reply = errorReply(431, "{\"error\":\"head too long\"}");
    startReply(c);
}

void HttpServer::headComplete(Connection &c, size_t end, size_t bodyStart) {
    // The blank line must lie where a head read in steps of kHeadChunk
    // bytes, with no step begun at or above kHeadLimit, would have found it.
    if (bodyStart > kHeadLimit + kHeadChunk - 1) {
        headTooLong(c);
        return;
    }
    if (!parseRequestHead(std::string_view(c.in).substr(0, end), c.req.head)) {
        endConnection(c, CloseReason::Malformed);
        return;
    }
    c.bodyStart = bodyStart;
    c.searched = 0;
    c.length = 0;
    c.keepAlive = c.req.head.keepAlive;
    c.route = findRoute(c.req.head);
    const bool get = c.req.head.method == "GET" || c.req.head.method == "HEAD";
    if (c.req.head.rejectStatus != 0) {
        // Framing that two readers could take in two ways (two lengths,
        // a length and a transfer coding) is refused, never guessed at.
        c.lingerAfter = true;
        c.reply = errorReply(c.req.head.rejectStatus, "{\"error\":\"bad request\"}");
        startReply(c);
    } else if (!c.route || !c.route->takesBody) {
        // A body nobody reads would be taken for the next request: such a
        // connection closes after the reply.
        if (c.req.head.contentLength > 0 || (!c.route && !get)) c.lingerAfter = true;
        if (c.route) {
            respond(c);
        } else {
            c.reply = get ? errorReply(404, "{\"error\":\"not found\"}")
                          : errorReply(400, "{\"error\":\"bad request\"}");
            startReply(c);
        }
    } else if (static_cast<unsigned long long>(c.req.head.contentLength) > kPushBodyLimit) {
        // Includes a missing length (-1).
        noteRefusal("push without a length or over the size limit");
        c.lingerAfter = true;
        c.reply = errorReply(400, "{\"error\":\"bad push\"}");
        startReply(c);
    } else {
        c.length = static_cast<size_t>(c.req.head.contentLength);
        const auto now = clock();
        c.enter(Connection::Phase::Body, now, c.requestStarted + Ms(pushBodyDeadlineMs));
        c.bodyDue = now + Ms(kBodyGraceMs);
        const size_t early = std::min(c.in.size() - c.bodyStart, c.length);
        creditBody(c, early, now);
        if (early < c.length && c.req.head.expectContinue) sendContinue(c);
        readBody(c);
    }
}

void HttpServer::sendContinue(Connection &c) {
    // The client holds the body back until it sees this (or its own time-out
    // runs out). It is the first thing written, so it fits the empty send
    // buffer; a failure only leaves the client to that time-out.
    [[maybe_unused]] long n = sockSend(c.fd, kContinueReply, sizeof kContinueReply - 1);
}

void HttpServer::readBody(Connection &c) {
    const size_t whole = c.bodyStart + c.length;
    while (c.in.size() < whole) {
        const size_t before = c.in.size();
        const long n = receive(c, std::min(whole - before, kBodyChunk));
        if (n <= 0) return; // an incomplete push gets no reply
        creditBody(c, static_cast<size_t>(n), clock());
    }
    respond(c);
}

void HttpServer::respond(Connection &c) {
    if (c.route->takesBody) c.req.body = std::string_view(c.in).substr(c.bodyStart, c.length);
    sampleTicket_ = 0;
    c.reply = (this->*(c.route->handler))(c.req);
    c.req.body = {};
    if (!c.reply) {
        if (sampleTicket_ != 0)
            waitForSample(c);
        else
            waitForMetrics(c);
        return;
    }
    startReply(c);
}

void HttpServer::consumeRequest(Connection &c) {
    // What the next request may need stays: the bytes behind this one on a
    // connection that is kept. Everything else goes.
    const bool keep = c.keepAlive && !c.lingerAfter;
    const size_t used = keep ? std::min(c.in.size(), c.bodyStart + c.length) : c.in.size();
    c.in.erase(0, used);
    if (c.in.capacity() > kKeptBuffer) c.in.shrink_to_fit();
    bufferedBytes_ -= std::min(used, c.held);
    c.held -= std::min(used, c.held);
    c.bodyStart = 0;
    c.searched = 0;
    c.length = 0;
}

void HttpServer::waitForMetrics(Connection &c) {
    // The request's bytes are no longer needed while it waits.
    consumeRequest(c);
    const auto now = clock();
    c.enter(Connection::Phase::Wait, now, now + Ms(replyDeadlineMs));
    c.ticket = metrics_.ask(c.req.head);
    ++waiting_;
    waitingConns_.push_back(&c);
}

void HttpServer::waitForSample(Connection &c) {
    consumeRequest(c);
    const auto now = clock();
    c.enter(Connection::Phase::Wait, now, now + Ms(replyDeadlineMs));
    c.ticket = sampleTicket_;
    c.forSample = true;
    ++waiting_;
    waitingConns_.push_back(&c);
}

void HttpServer::serveWaiting() {
    // Those served leave the list; one that goes on waiting (a sample's
    // reader that now waits for the /metrics text) is on it again.
    std::vector<Connection *> &list = waitingNow_;
    list.clear();
    list.swap(waitingConns_);
    for (Connection *c : list) {
        if (c->done || c->phase != Connection::Phase::Wait || c->ticket == 0) continue;
        if (c->forSample) {
            if (!demand.arrived(c->ticket)) {
                waitingConns_.push_back(c);
                continue;
            }
            --waiting_;
            c->ticket = 0;
            c->forSample = false;
            respond(*c); // answers now, or waits for the /metrics text
            settle(*c);
            continue;
        }
        const ReplyText full = metrics_.ready(c->ticket, c->req.head);
        if (!full) {
            waitingConns_.push_back(c);
            continue;
        }
        --waiting_;
        c->ticket = 0;
        c->reply = metricsAnswer(full, c->req);
        startReply(*c);
        settle(*c);
    }
}

void HttpServer::creditBody(Connection &c, size_t bytes, Clock::time_point now) const {
    if (minBodyRate == 0) {
        c.bodyDue = Clock::time_point::max();
        return;
    }
    const auto credit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        static_cast<double>(bytes) / static_cast<double>(minBodyRate)));
    c.bodyDue = std::min(c.bodyDue + credit, now + Ms(kBodyCreditMs));
}

void HttpServer::holdReply(Connection &c) {
    // Error texts and push replies are small and made for each reply; what
    // counts are the documents a client leaves unread.
    constexpr size_t kAlwaysSent = 4096;
    const size_t size = c.reply->size();
    if (size <= kAlwaysSent) return;
    // Each connection sending one also fills its send buffer in the
    // system with a copy: their number is bounded too.
    if (largeReplies_ >= maxLargeReplies) {
        noteRefusal("large replies under way to slow readers over the bound");
        c.reply = errorReply(503, "{\"error\":\"busy\"}");
        return;
    }
    auto it = heldReplies_.find(c.reply.get());
    if (it == heldReplies_.end()) {
        if (replyBytes_ + size > replyBytesLimit) {
            noteRefusal("reply bytes held for slow readers over the bound");
            c.reply = errorReply(503, "{\"error\":\"busy\"}");
            return;
        }
        it = heldReplies_.emplace(c.reply.get(), 0).first;
        replyBytes_ += size;
    }
    ++it->second;
    ++largeReplies_;
    c.replyCounted = true;
}

namespace {

constexpr std::string_view kCloseLine = "Connection: close\r\n\r\n";
constexpr std::string_view kKeepLine = "Connection: keep-alive\r\n\r\n";

// Where the "Connection: close" line that ends a reply's head starts; npos
// when the head has none.
size_t closeLineAt(const std::string &text) {
    const std::string_view head = std::string_view(text).substr(0, 4096);
    const size_t end = head.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::string_view::npos;
    const size_t at = end + 4 - kCloseLine.size();
    return end + 4 >= kCloseLine.size() && head.substr(at, kCloseLine.size()) == kCloseLine
               ? at
               : std::string_view::npos;
}

} // namespace

void HttpServer::startReply(Connection &c) {
    stats.requests.fetch_add(1, std::memory_order_relaxed);
    consumeRequest(c);
    holdReply(c);
    const auto now = clock();
    c.enter(Connection::Phase::Reply, now, now + Ms(replyDeadlineMs));
    c.sent = 0;
    c.keptLine = c.keepAlive && !c.lingerAfter ? closeLineAt(*c.reply) : std::string::npos;
    writeReply(c);
}

void HttpServer::writeReply(Connection &c) {
    const std::string_view text = *c.reply;
    // The text as sent: as it is, or with the keep-alive line in place of
    // the close line.
    const bool kept = c.keptLine != std::string::npos;
    const std::string_view whole[3] = {
        kept ? text.substr(0, c.keptLine) : text, kept ? kKeepLine : std::string_view(),
        kept ? text.substr(c.keptLine + kCloseLine.size()) : std::string_view()};
    const size_t total = whole[0].size() + whole[1].size() + whole[2].size();
    // One turn gives a connection at most kWriteTurn bytes: the kernel takes
    // megabytes at once into a socket's buffer, and a few hundred readers of
    // a large text would otherwise hold everyone else up while it copies.
    size_t turn = 0;
    while (c.sent < total) {
        if (turn >= kWriteTurn) return; // the socket is still writable: next turn
        std::string_view rest[3];
        size_t skip = c.sent, budget = kWriteTurn - turn;
        for (int i = 0; i < 3; ++i) {
            std::string_view p = whole[i];
            const size_t cut = std::min(skip, p.size());
            p.remove_prefix(cut);
            skip -= cut;
            rest[i] = p.substr(0, budget);
            budget -= rest[i].size();
        }
        const long n = sockSendPieces(c.fd, rest, 3);
        if (n == kSockRetry) return; // the client reads slowly: wait until it can take more
        if (n < 0) {
            endConnection(c, CloseReason::ClientClosed);
            return;
        }
        c.sent += static_cast<size_t>(n);
        turn += static_cast<size_t>(n);
        c.progressed(clock());
    }
    release(c);
    c.reply.reset();
    if (kept) {
        keepOpen(c);
    } else if (c.lingerAfter || sockPendingBytes(c.fd) > 0) {
        sockShutdownWrite(c.fd);
        const auto now = clock();
        c.enter(Connection::Phase::Linger, now, now + Ms(kLingerMs));
        enqueue(answeredQueue_, c, now);
        drainRest(c);
    } else {
        endConnection(c, CloseReason::Answered);
    }
}

void HttpServer::keepOpen(Connection &c) {
    // Waits for the client's next request, which may be here already.
    const auto now = clock();
    c.enter(Connection::Phase::Idle, now, now + Ms(keepIdleMs));
    enqueue(answeredQueue_, c, now);
    c.idleUntil = c.phaseUntil;
    c.keptLine = std::string::npos;
    c.keepAlive = c.lingerAfter = false;
    c.route = nullptr;
    if (!c.in.empty()) {
        runnable_.push_back(&c);
    } else if (c.in.capacity() >= kReadChunk) {
        // An idle connection holds no buffer: a few are kept for the next
        // requests, the rest go back to the system.
        if (spareBuffers_.size() < kSpareBuffers) spareBuffers_.push_back(std::move(c.in));
        c.in = std::string();
    }
}

void HttpServer::drainRest(Connection &c) {
    char scratch[4096];
    for (;;) {
        const long n = sockRecv(c.fd, scratch, sizeof scratch);
        if (n == kSockRetry) return;
        if (n <= 0) {
            endConnection(c, CloseReason::Answered);
            return;
        }
    }
}
