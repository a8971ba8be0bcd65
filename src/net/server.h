// The JSON metrics API over HTTP/1.1 and the ingestion of sealed snapshots
// pushed by other instances. One thread serves every connection at once: it
// sleeps in poll on the listening socket, the open connections and a wake-up
// descriptor, and no client can hold up another.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "crypto/seal.h"
#include "net/connection_stats.h"
#include "net/gzip.h"
#include "net/host_store.h"
#include "net/metrics_maker.h"
#include "net/push_freshness.h"
#include "net/request_head.h"
#include "net/sample_demand.h"
#include "net/sockets.h"
#include "net/store.h"
#include "net/wake_event.h"

// Limits of one connection.
inline constexpr size_t kHeadLimit = 16384;         // no further head read at or above this
inline constexpr size_t kPushBodyLimit = 0x1000000; // largest accepted push body
inline constexpr int kHeadDeadlineMs = 10000;       // whole request head, from accept
inline constexpr int kPushBodyDeadlineMs = 30000;   // whole push body, from accept
inline constexpr int kReplyDeadlineMs = 10000;      // whole reply, from its first byte
// A connection the client keeps open after a reply waits this long for its
// next request (an agent pushing every minute keeps its connection).
inline constexpr int kKeepIdleMs = 65000;
// Open connections at once, in all and from one client address. A newcomer
// beyond either takes the place of the connection that has made the least
// progress (see HttpServer::admit).
inline constexpr int kMaxConnections = 16384;
inline constexpr int kMaxPerAddress = 16;
// A connection younger than this in its head is not closed to make room for
// another one from the same address: a burst of clients behind one address
// (a scraper, an office behind NAT) all get their turn.
inline constexpr int kAddressGraceMs = 250;
// A push body must arrive at this rate once its first second has passed;
// bytes sent early count for at most kBodyCreditMs of later silence.
inline constexpr size_t kMinBodyRate = 1024; // bytes per second
inline constexpr int kBodyGraceMs = 1000;
inline constexpr int kBodyCreditMs = 5000;
// Request bytes held by all connections together, and by those of one client
// address (one full push body and the heads of its connections).
inline constexpr size_t kBufferedLimit = 4 * kPushBodyLimit;
inline constexpr size_t kAddressBufferedLimit = kPushBodyLimit + 16 * (kHeadLimit + 1024);
// Reply bytes held for clients that read slowly (a text shared by several
// connections counts once); a request past it is answered 503.
inline constexpr size_t kReplyBytesLimit = 128u << 20;
// Connections sending a reply of more than a few KiB at once: each holds up
// to its send buffer in the system beside the text (256 of them about
// 128 MiB); a request past it is answered 503.
inline constexpr int kMaxLargeReplies = 256;

// The whole text of one reply; shared between the connections that send the
// same cached document.
using ReplyText = std::shared_ptr<const std::string>;

// A reply: status line, the fixed header lines (with "WWW-Authenticate:
// Bearer" on a 401), the body.
std::string buildReply(int status, std::string_view body, bool gzipped,
                       const char *contentType = "application/json");
// The same made of `body` in place (for texts of many megabytes: no second
// copy of them is held).
void wrapInReply(std::string &body, int status, bool gzipped,
                 const char *contentType = "application/json");

class HttpServer {
public:
    using Clock = std::chrono::steady_clock;

    HttpServer(SnapshotStore *store, HostStore *hosts);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds, listens and starts the thread. True at once when already running
    // (arguments ignored). An empty address means every interface; port 0
    // lets the system choose, and `port` then holds the chosen one.
    bool start(const std::string &bindAddr, int port, const std::string &token, std::string &err);
    // Asks the thread to stop and joins it; harmless when not running.
    void stop();
    // Key for opening pushed frames and sealing replies; pushes are refused
    // while `enabled` is false.
    void setPushKey(const crypto::Key &key, bool enabled);
    // Forgets the pushes seen so far (tests).
    void forgetPushes() { freshness_.clear(); }

    // Bounds of one connection, read by the thread, so set them before start
    // (tests shorten or widen them).
    int headDeadlineMs = kHeadDeadlineMs;
    int pushBodyDeadlineMs = kPushBodyDeadlineMs;
    int replyDeadlineMs = kReplyDeadlineMs;
    int keepIdleMs = kKeepIdleMs;
    int maxConnections = kMaxConnections;
    int maxPerAddress = kMaxPerAddress;
    int addressGraceMs = kAddressGraceMs;
    size_t minBodyRate = kMinBodyRate;
    size_t bufferedLimit = kBufferedLimit;
    size_t addressBufferedLimit = kAddressBufferedLimit;
    size_t replyBytesLimit = kReplyBytesLimit;
    int maxLargeReplies = kMaxLargeReplies;
    // The time every bound is measured on (tests put a clock they move in
    // its place; the server then sees no time pass but theirs).
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    // Pushed snapshots also replace the store's latest one. A process that
    // samples or polls for itself clears this, so that its own figures stay
    // what /api serves; every push is kept in the host store either way.
    std::atomic<bool> pushesReplaceLatest{true};
    // The port listened on (after a start with port 0, the chosen one).
    int port = 7331;
    // The server thread's loop is running.
    std::atomic<bool> active{false};
    // What became of the connections so far (kept across restarts).
    ConnectionStats stats;

    // A request as its handler sees it.
    struct Request {
        RequestHead head;
        std::string_view body; // push bodies only, where they were received
    };

private:
    struct Connection;
    // One line of the route table (the table and the handlers are in
    // server_routes.cpp): requests are matched in table order. An entry for
    // GET answers HEAD as well (the body is then left out).
    struct Route {
        const char *method;
        const char *path;
        bool prefix;    // `path` followed by anything fits as well
        bool takesBody; // the body (Content-Length bytes) is read before the handler runs
        ReplyText (HttpServer::*handler)(const Request &);
    };
    static const Route kRoutes[];

    void run();
    Connection *byKey(uint64_t key) const;
    // After a connection moved on: what it is watched for, and its deadline.
    void settle(Connection &c);
    void fileDeadline(Connection &c);
    // Closes every connection whose time has run out.
    void expireDue(Clock::time_point now);
    void endConnection(Connection &c, CloseReason why);
    void unhold(Connection &c, size_t bytes);
    void acceptPending(Clock::time_point &acceptResumes);
    void lookAtListenQueue();
    bool admit(uint32_t addr, Clock::time_point now);
    // Looks through every connection, or those in the slots `among`.
    Connection *leastProgress(bool (*eligible)(const Connection &, const void *), const void *ctx,
                              bool byDue = false,
                              const std::vector<uint32_t> *among = nullptr) const;
    // Connections in the order they entered a phase: those answered (kept
    // for a next request, or lingering) and those in their request head.
    struct ShedQueue {
        struct Entry {
            Clock::time_point since;
            uint32_t slot, generation;
        };
        std::vector<Entry> entries;
        size_t front = 0;
    };
    void enqueue(ShedQueue &q, const Connection &c, Clock::time_point since);
    Connection *queuedStill(const ShedQueue::Entry &e, bool heads) const;
    Connection *oldestQueued(ShedQueue &q, bool heads);
    bool makeRoom(Connection &reader, size_t bytes);
    void shed(Connection &c, CloseReason why);
    void release(Connection &c);
    void holdReply(Connection &c);
    void creditBody(Connection &c, size_t bytes, Clock::time_point now) const;
    void dropFinished();
    void advance(Connection &c);
    // One read into the connection's buffer, within the byte bounds: the
    // count, kSockRetry, or 0 / -1 when the connection is done.
    long receive(Connection &c, size_t want);
    void startRequest(Connection &c);
    void readHead(Connection &c);
    void headComplete(Connection &c, size_t end, size_t bodyStart);
    void headTooLong(Connection &c);
    // Drops the bytes of the request just read (keeping what came behind
    // it on a kept connection).
    void consumeRequest(Connection &c);
    void keepOpen(Connection &c);
    void sendContinue(Connection &c);
    void readBody(Connection &c);
    void respond(Connection &c);
    void startReply(Connection &c);
    void writeReply(Connection &c);
    void drainRest(Connection &c);
    void markHeld(Connection &c, size_t bytes);
    const Route *findRoute(const RequestHead &head) const;
    bool currentPushKey(crypto::Key &key) const;
    bool readAllowed(const Request &req) const;
    // Logs a refused client once per reason, within the log budget.
    void noteRefusal(const std::string &why) const;

    // Route handlers.
    ReplyText answerDocument(const Request &req);
    ReplyText answerPush(const Request &req);
    ReplyText answerHosts(const Request &req);

    // The reply texts of the current snapshot, made at most once per
    // published snapshot (on the first request that needs them).
    const ReplyText &documentReply(bool gzip);
    // A request for /metrics, /api/hosts or /api/fleet waits (without
    // holding up anyone else) for the text being made, and gets it when it
    // is done.
    void waitForMetrics(Connection &c);
    // A read of the own sample while the sampler slowed down waits (without
    // holding up anyone else) for the sample it is taking now.
    bool awaitSample();
    void waitForSample(Connection &c);
    void serveWaiting();
    // The reply to `req` made of the reply `full` of a route the maker
    // makes (HEAD: no body).
    static ReplyText metricsAnswer(const ReplyText &full, const Request &req);

    SnapshotStore *store_;
    HostStore *hosts_;
    std::string bindAddr_;
    std::string token_;
    mutable std::mutex keyMutex_;                  // key and flag change as one unit
    mutable std::set<std::string> refusalsLogged_; // server thread only
    mutable LogBudget logBudget_;                  // lines a peer makes the server write
    crypto::Key pushKey_{};
    bool pushEnabled_ = false;
    PushFreshness freshness_; // nonces and sequence numbers of accepted pushes
    // The push being opened (server thread only): a kept inflate stream and
    // buffers, so that a push allocates none of them.
    GzipInflater pushInflater_;
    std::string pushGz_, pushJson_;
    std::jthread worker_; // joined by stop(), at the latest on destruction
    std::atomic<bool> stopRequested_{false};
    WakeEvent wake_;
    Socket listenSock_;
    // The open connections by slot (empty slots are reused), and the slots
    // of those that are done and close at the end of this turn.
    std::vector<std::unique_ptr<Connection>> slots_;
    std::vector<uint32_t> freeSlots_, finished_;
    uint32_t generations_ = 0;
    int live_ = 0;                          // connections open and not done
    int connectionLimit_ = kMaxConnections; // maxConnections within the descriptor limit
    ShedQueue answeredQueue_, headQueue_;
    struct AddressUse {
        int open = 0;                // connections not done
        size_t held = 0;             // their request bytes
        std::vector<uint32_t> slots; // theirs
    };
    std::unordered_map<uint32_t, AddressUse> perAddress_;
    struct Due {
        Clock::time_point at;
        uint32_t slot, generation;
    };
    std::vector<Due> dues_;     // a heap, earliest first
    ReadySet *ready_ = nullptr; // the server thread's, while it runs
    std::vector<ReadyEvent> events_;
    std::vector<Connection *> waitingConns_, waitingNow_; // in Wait
    Clock::time_point nextQueueLook_{};
    // Kept connections whose next request is already buffered: served on
    // the next turn without waiting for readiness.
    std::vector<Connection *> runnable_, runnableNow_;
    std::vector<std::string> spareBuffers_; // request buffers of idle connections
    size_t bufferedBytes_ = 0;              // request bytes held by all connections
    // Reply texts held by connections, each counted once: text → holders.
    std::map<const std::string *, int> heldReplies_;
    size_t replyBytes_ = 0;
    int largeReplies_ = 0; // connections holding a counted reply

    uint64_t docGeneration_ = 0;
    bool docValid_ = false;
    std::string docJson_;
    ReplyText docReply_, gzReply_;
    GzipCompressor docGz_; // makes gzReply_

    // Made on its own thread; constructed after everything it reads.
    MetricsMaker metrics_{store_, hosts_, clock, wake_, &stats};
    int waiting_ = 0; // connections waiting for a text of the maker or a sample
    // Set by a handler whose reply waits for a sample: the one it waits for.
    uint64_t sampleTicket_ = 0;

public:
    // How a sampling loop that samples on demand learns that a client asked.
    SampleDemand demand{wake_};
};

// Reason phrase of a reply status; every status the server does not know
// gets "Internal Server Error".
const char *httpReasonPhrase(int status);

// Hex text of a sealed frame's nonce (its first 12 bytes), as a push reply
// echoes it to bind the reply to its request.
std::string frameNonceHex(const std::string &frame);

// The sealed reply to an accepted push whose frame began with `nonce`: with
// `plain` (the pusher sent "Tarn-Reply: plain") the JSON itself, naming the
// nonce; otherwise the gzip form of an empty command list. "" when sealing
// failed.
std::string sealedCommands(const crypto::Key &key, const std::string &nonce, bool plain);
