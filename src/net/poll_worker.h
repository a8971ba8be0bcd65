// The thread under the remote and the fleet pollers: it runs one step (a
// fetch from the target and what to do with the answer) over and over, with
// a pause after each, until asked to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "base/log.h"
#include "net/wake_event.h"

// Longest time one response may take to arrive, from the request sent.
inline constexpr int kResponseDeadlineMs = 10000;

struct PollTarget {
    std::string host;
    int port = 7331;
    std::string path = "/";
    std::string token; // sent as a bearer token when not empty
    int intervalMs = 1000;
};

// Which of a peer's failures one run of a poller writes: each that differs
// from the one before, within a budget (a peer that swings between answers
// and failures, or between errors, would otherwise decide how many lines are
// written and how soon the log is full).
class FailureLog {
public:
    // True when the failure `err` is to be written now.
    bool failed(const std::string &err) {
        if (err == last_ || !budget_.allow(LogBudget::Clock::now(), heldBack_)) return false;
        last_ = err;
        return true;
    }
    // An answer: true when it ends a failure that was written and may be said.
    bool answered() {
        const bool say = !last_.empty() && budget_.allow(LogBudget::Clock::now(), heldBack_);
        last_.clear();
        return say;
    }

private:
    std::string last_; // the failure last written; "" after an answer
    LogBudget budget_;
    uint64_t heldBack_ = 0;
};

class PollWorker {
public:
    // `role` names the log lines ("remote", "fleet"); `active` is the owner's
    // flag, set while the loop runs.
    PollWorker(const char *role, std::atomic<bool> &active);
    ~PollWorker();
    PollWorker(const PollWorker &) = delete;
    PollWorker &operator=(const PollWorker &) = delete;

    // Starts the loop on `target`, `step` being one round run on the
    // thread; true at once when already running. `beforeRun`, when given,
    // runs on the caller's thread just before the thread starts (the owner
    // resets what the last run left).
    bool start(const PollTarget &target, std::function<void()> step, std::string &err,
               const std::function<void()> &beforeRun = {});
    // Asks the thread to stop and joins it; harmless when not running.
    void stop();

    // For the step: a stop was asked for (what was fetched is then dropped).
    bool stopping() const { return stopRequested_.load(); }
    // For the step: one GET of the target's path, the body gunzipped when it
    // came compressed, then `parse(body)`; false with `err` set.
    bool fetch(const std::function<bool(const std::string &)> &parse, std::string &err);
    const PollTarget &target() const { return target_; }

private:
    void run();

    const char *role_;
    std::atomic<bool> &active_;
    std::function<void()> step_;
    PollTarget target_;
    std::atomic<bool> stopRequested_{false};
    StopPause pause_;
    std::jthread worker_; // last: joined before the members above go
};
