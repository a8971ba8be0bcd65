// A descriptor that one thread (or a signal handler) makes readable to wake
// another that sleeps in poll on it: the way a sleeping loop learns of new
// work or of a stop without waking up on a timer to look.
#pragma once

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent &) = delete;
    WakeEvent &operator=(const WakeEvent &) = delete;

    // Makes the descriptor readable. Async-signal-safe (one write).
    void notify();
    // Makes it unreadable again; call after waking, before looking for work.
    void drain();
    // Sleeps until notified or until timeoutMs passed (negative: no time
    // limit); true when notified. A signal ends the wait early.
    bool wait(int timeoutMs);
    // The descriptor to poll for readability, -1 when none could be made
    // (waits then end only by their time-out).
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// The pause of a role thread between two exchanges: one sleep, cut short at
// once by a stop (no waking up to look at the stop flag). It sleeps in a
// poll on a WakeEvent, one system call per pause; without a descriptor, on
// a condition variable.
class StopPause {
public:
    // Sleeps `ms` milliseconds, or until `stop` is set and interrupt() called.
    void sleep(int ms, const std::atomic<bool> &stop) {
        using Clock = std::chrono::steady_clock;
        if (event_.fd() < 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop.load(); });
            return;
        }
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!stop.load()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return;
            // A notice (this stop's, or one left by an earlier stop) is
            // taken away; a signal only ends one poll early.
            if (event_.wait(static_cast<int>(left.count()))) event_.drain();
        }
    }
    // Call after setting the stop flag.
    void interrupt() {
        event_.notify();
        { std::lock_guard<std::mutex> lock(mutex_); }
        cv_.notify_all();
    }

private:
    WakeEvent event_;
    std::mutex mutex_;
    std::condition_variable cv_;
};
