// Push client: posts the store's snapshot, gzip-compressed and sealed, to a
// relay URL at a fixed pause and queues the commands of the sealed reply.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "crypto/seal.h"
#include "net/command.h"
#include "net/gzip.h"
#include "net/sockets.h"
#include "net/store.h"
#include "net/wake_event.h"

// The text with every control byte (below 32, and 127) replaced by '?', for
// lines that carry a peer's words to a terminal.
std::string printableLine(const std::string &text);

// The deflate level of pushed documents.
inline constexpr int kPushGzipLevel = 1;

class DataPusher {
public:
    DataPusher(SnapshotStore *store, CommandQueue *queue);
    ~DataPusher();
    DataPusher(const DataPusher &) = delete;
    DataPusher &operator=(const DataPusher &) = delete;

    // Starts pushing to `url` (http:// only) every `intervalMs`. True at once
    // when already pushing.
    bool start(const std::string &url, const crypto::Key &key, int intervalMs, std::string &err);
    // Sets the relay and key for the pushes without starting the thread
    // (fetchOnce then pushes by hand); false for a URL it cannot push to.
    bool configure(const std::string &url, const crypto::Key &key, std::string &err);
    // Asks the thread to stop and joins it; harmless when not running.
    void stop();
    // Message of the last failed exchange; "" after a success.
    std::string lastError() const;
    // One exchange with the relay, on the calling thread (not while the
    // push thread runs).
    bool fetchOnce(std::string &err);

    // The push thread's loop is running.
    std::atomic<bool> active{false};
    // The last exchange succeeded.
    std::atomic<bool> lastOk{true};
    // Failures go to standard error as well (not while a full-screen display
    // owns the terminal: the line would scroll it; the footer shows them).
    std::atomic<bool> printFailures{true};
    // What becomes of a reply that does not echo its push's nonce. Learn: as
    // long as the relay has never echoed one its commands run (a relay that
    // predates the echo), once it has they are ignored for the rest of the
    // run. Accept and Refuse force either way (push_accept_unbound).
    enum class UnboundReplies { Learn, Accept, Refuse };
    std::atomic<UnboundReplies> unboundPolicy{UnboundReplies::Learn};
    // The relay has echoed a nonce in this run (Learn).
    std::atomic<bool> relayBinds{false};
    // Set once when the commands of an unbound reply were run because the
    // relay never bound one; the terminal says so on the status row.
    std::atomic<bool> unboundNotice{false};
    // Replies whose commands were ignored because they were not bound.
    std::atomic<int> unboundReplies{0};
    // Set while the store holds a remote instance's snapshots (a view of
    // another machine): the pusher then sends its last own snapshot again
    // instead, so that the relay keeps hearing this machine and never gets
    // another's data under its name.
    std::atomic<bool> viewingRemote{false};
    // Added to this machine's clock in the push stamp: a test stands in for
    // a machine whose clock is off.
    std::atomic<int64_t> clockOffsetMs{0};
    // Longest one exchange (connect, request and the whole reply) may take.
    std::atomic<int> exchangeDeadlineMs{kPushDeadlineMs};
    static constexpr int kPushDeadlineMs = 10000;

    // Random per pusher object (16 hex digits), sent with every push so that
    // a relay tells two processes that push under one host name apart.
    const std::string &instanceId() const { return instanceId_; }

    // Pauses up to this long overlap the wait for the relay's reply.
    static constexpr int kOverlapMaxMs = 1000;

private:
    void run();
    // The request of one exchange, sent on the connection the relay kept
    // open from the last one, else on a new one.
    bool sendPush(std::string &err);
    // The rest: reads the reply, keeps the connection when the relay does,
    // and queues the reply's commands. The reply must be complete `extraMs`
    // after the exchange's deadline (the pause that overlaps the wait for
    // it). A kept connection that the relay closed as the push went out
    // gets the push once more on a new one.
    bool collectReply(std::string &err, int extraMs = 0);
    // Whether the commands of a reply that echoed `echoed` are run.
    bool replyBound(const std::string &echoed);

    SnapshotStore *store_;
    CommandQueue *queue_;
    std::string url_;
    std::string host_;
    std::string path_;
    int port_ = 80;
    SockAddress addr_;        // the relay's address, looked up once
    bool haveAddr_ = false;   // looked up again after a failed connect
    Socket conn_;             // the connection of the push under way, or kept
    bool connReused_ = false; // the push under way went out on a kept one
    crypto::Key key_{};
    int intervalMs_ = 1000;
    uint64_t lastSeq_ = 0;
    std::string instanceId_;
    std::string requestNonce_; // hex nonce of the push whose reply is awaited
    std::string lastOwnJson_;  // document of the last snapshot of this machine's own
    // Kept from push to push so that their buffers are reused.
    std::unique_ptr<MetricsSnapshot> snap_; // never null
    std::string pushJson_, packed_, body_, request_, replyHead_, replyBody_;
    // Compresses every pushed document. A push every period pays for its
    // deflate each time: the fastest level, about 10% larger than level 6 on
    // a document of a few KiB, and 40% less deflate time.
    GzipCompressor gz_{kPushGzipLevel, kGzipDocWindowBits, kGzipDocMemLevel};
    crypto::Sealer sealer_; // seals every push and opens every reply
    std::chrono::steady_clock::time_point exchangeStart_{};
    std::jthread worker_; // joined by stop(), at the latest on destruction
    std::atomic<bool> stopRequested_{false};
    StopPause pause_;
    mutable std::mutex errMutex_;
    std::string lastErr_;
};
