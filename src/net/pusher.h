// Push client: posts the store's snapshot, gzip-compressed and sealed, to a
// relay URL at a fixed pause and queues the commands of the sealed reply.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "crypto/seal.h"
#include "net/command.h"
#include "net/sockets.h"
#include "net/store.h"
#include "net/wake_event.h"

// The text with every control byte (below 32, and 127) replaced by '?', for
// lines that carry a peer's words to a terminal.
std::string printableLine(const std::string &text);

class DataPusher {
public:
    DataPusher(SnapshotStore *store, CommandQueue *queue);
    ~DataPusher();
    DataPusher(const DataPusher &) = delete;
    DataPusher &operator=(const DataPusher &) = delete;

    // Starts pushing to `url` (http:// only) every `intervalMs`. True at once
    // when already pushing.
    bool start(const std::string &url, const crypto::Key &key, int intervalMs, std::string &err);
    // Asks the thread to stop and joins it; harmless when not running.
    void stop();
    // Message of the last failed exchange; "" after a success.
    std::string lastError() const;
    // One exchange with the relay.
    bool fetchOnce(std::string &err);

    // The push thread's loop is running.
    std::atomic<bool> active{false};
    // The last exchange succeeded.
    std::atomic<bool> lastOk{true};
    // Failures go to standard error as well (not while a full-screen display
    // owns the terminal: the line would scroll it; the footer shows them).
    std::atomic<bool> printFailures{true};
    // Commands of a reply that does not echo the request's nonce are
    // ignored unless this is set (for relays that do not echo it yet).
    std::atomic<bool> acceptUnboundReplies{false};
    // Replies whose commands were ignored because they were not bound.
    std::atomic<int> unboundReplies{0};

    // Pauses up to this long overlap the wait for the relay's reply.
    static constexpr int kOverlapMaxMs = 1000;

private:
    void run();
    // The request of one exchange: on success `sock` is connected and the
    // request sent.
    bool sendPush(Socket &sock, std::string &err);
    // The rest: reads the reply on `sock` (closing it) and queues its commands.
    bool collectReply(Socket sock, std::string &err);

    SnapshotStore *store_;
    CommandQueue *queue_;
    std::string url_;
    std::string host_;
    std::string path_;
    int port_ = 80;
    crypto::Key key_{};
    int intervalMs_ = 1000;
    uint64_t lastSeq_ = 0;
    std::string requestNonce_; // hex nonce of the push whose reply is awaited
    std::jthread worker_; // joined by stop(), at the latest on destruction
    std::atomic<bool> stopRequested_{false};
    StopPause pause_;
    mutable std::mutex errMutex_;
    std::string lastErr_;
};
