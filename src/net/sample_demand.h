// Sampling on demand: a process whose only reader of its own samples is the
// API server samples at its period while clients ask, slows down once none
// has asked for a while, and samples at once when one asks again, so that
// the answer is never older than one period.
//
// DemandPolicy is the rule, a plain value on times the caller passes.
// SampleDemand carries the requests from the server thread to the sampling
// loop and the samples back, so that a reply waiting for one goes out when
// it is there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

class WakeEvent;

struct DemandPolicy {
    using Clock = std::chrono::steady_clock;

    Clock::duration period{std::chrono::milliseconds(250)}; // while clients ask
    Clock::duration idleAfter{std::chrono::seconds(5)};     // no request this long: slow down
    Clock::duration idlePeriod{std::chrono::seconds(60)};   // between samples while idle

    // The policy of a loop sampling every `period`: idle after 20 periods
    // without a request, then one sample a minute (or one a period when
    // the period itself is longer).
    static DemandPolicy forPeriod(Clock::duration period);

    // A sample taken at `sampled` is too old to answer a request at `now`.
    bool stale(Clock::time_point sampled, Clock::time_point now) const;
    // When the next sample is due after one taken at `sampled`, the last
    // request having come at `asked` (Clock::time_point::min() when none
    // has): a period later while a request came less than `idleAfter`
    // before that moment, else an idle period later. A request after a
    // stale sample therefore makes a sample due at once.
    Clock::time_point nextSample(Clock::time_point sampled, Clock::time_point asked) const;
    // The loop sleeps past the next period: a request must wake it.
    bool idleAt(Clock::time_point sampled, Clock::time_point asked) const {
        return nextSample(sampled, asked) > sampled + period;
    }
};

class SampleDemand {
public:
    using Clock = DemandPolicy::Clock;

    // `serverWake` wakes the server thread when a sample a reply waits for
    // has been published.
    explicit SampleDemand(WakeEvent &serverWake) : serverWake_(serverWake) {}
    SampleDemand(const SampleDemand &) = delete;
    SampleDemand &operator=(const SampleDemand &) = delete;

    // Sampling loop: from now on it samples on demand under `policy`; the
    // last sample was taken at `sampled`. `wakeSampler` ends its sleep early
    // (called on the server thread, without a lock held).
    void enable(const DemandPolicy &policy, Clock::time_point sampled,
                std::function<void()> wakeSampler);
    // Sampling loop: it samples on its own schedule again; replies that
    // wait for a sample go out with the latest one.
    void disable();
    bool enabled() const;
    // Sampling loop: a sample taken at `at` is in the store.
    void published(Clock::time_point at);
    // Sampling loop: the last request, for the policy.
    Clock::time_point lastAsked() const;
    // Sampling loop, before it sleeps: `idle` when it sleeps past the next
    // period, so that the next request wakes it. False (and nothing noted)
    // when it would and a request came after `asked`: the loop plans again
    // instead.
    bool sleeping(Clock::time_point asked, bool idle);

    // Server thread: a client asks for the latest sample at `now`. True when
    // that is older than a period: the reply then waits until
    // arrived(ticket) (the loop has been told).
    bool ask(Clock::time_point now, uint64_t &ticket);
    // Server thread: the sample `ticket` waits for is in the store, or
    // sampling on demand has ended.
    bool arrived(uint64_t ticket) const;

private:
    WakeEvent &serverWake_;
    mutable std::mutex mutex_;
    DemandPolicy policy_;
    bool on_ = false;
    Clock::time_point asked_ = Clock::time_point::min();
    Clock::time_point sampled_{};
    uint64_t samples_ = 0;     // published since the start, and the end of each demand phase
    bool replyWaits_ = false;  // a reply waits for the next sample
    bool samplerIdle_ = false; // the loop sleeps past its period
    std::function<void()> wakeSampler_;
};
