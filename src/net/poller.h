// Remote view: a thread that fetches another instance's snapshot document
// over and over and publishes it (or why it failed) into the store.
#pragma once

#include <atomic>
#include <string>

#include "net/poll_worker.h"
#include "net/store.h"

class RemotePoller {
public:
    explicit RemotePoller(SnapshotStore *store);
    ~RemotePoller();
    RemotePoller(const RemotePoller &) = delete;
    RemotePoller &operator=(const RemotePoller &) = delete;

    // Starts polling host:port every `intervalMs` (a pause after each fetch).
    // True at once when already polling. The target is not contacted here.
    // `path` is the document fetched: "/" for the instance itself, or a
    // pushed host's path on a relay (whose document's own "ok" and "error"
    // are kept: they tell when that host stopped pushing).
    bool start(const std::string &host, int port, const std::string &token, int intervalMs,
               std::string &err, const std::string &path = "/");
    // Asks the thread to stop and joins it; harmless when not running.
    void stop();

    // The poller thread's loop is running.
    std::atomic<bool> active{false};
    // Each failure that differs from the one before goes to standard error
    // too (not while a full-screen display owns the terminal: the status row
    // shows them there).
    std::atomic<bool> printFailures{true};

private:
    // One round on the worker's thread: fetch, then publish the snapshot or
    // the failure.
    void pollOnce(FailureLog &failures);

    SnapshotStore *store_;
    PollWorker worker_{"remote", active}; // last: joined before the members above go
};
