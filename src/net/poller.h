// Remote view: a thread that fetches another instance's snapshot document
// over and over and publishes it (or why it failed) into the store.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "net/store.h"
#include "net/wake_event.h"

// Longest time one response may take to arrive, from the request sent.
inline constexpr int kResponseDeadlineMs = 10000;

// One GET of `path` on host:port (with the bearer token when not empty):
// true with the reply's body, gunzipped when it came compressed; false with
// `err` set (the poller's failure texts, or the status line of a refusal).
bool fetchBody(const std::string &host, int port, const std::string &path, const std::string &token,
               std::atomic<bool> &stop, std::string &body, std::string &err);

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
    void run();
    // One fetch: true with `snap` filled, or false with `err` set.
    bool fetch(MetricsSnapshot &snap, std::string &err);

    SnapshotStore *store_;
    std::string host_;
    std::string path_ = "/";
    int port_ = 7331;
    std::string token_;
    int intervalMs_ = 1000;
    std::jthread worker_; // joined by stop(), at the latest on destruction
    std::atomic<bool> stopRequested_{false};
    StopPause pause_;
};
