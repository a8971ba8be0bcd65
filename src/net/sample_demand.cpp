/*
 * Passes requests and samples between the server thread and the sampling loop through one
 * mutex-guarded state. ask() records the request time, hands out a ticket when the last sample is
 * too old and wakes a loop in its long sleep. published() and disable() raise the sample count
 * that arrived() compares with the ticket. Both wake-ups run after the mutex is released, so the
 * code they reach can take it again.
 */
#include "net/sample_demand.h"

#include <algorithm>

#include "net/wake_event.h"

namespace {

using Clock = DemandPolicy::Clock;

// t + d without running past the end of the clock.
Clock::time_point later(Clock::time_point t, Clock::duration d) {
    // Comparing with max() - d keeps the test itself from overflowing, for any d of zero or more.
    return t > Clock::time_point::max() - d ? Clock::time_point::max() : t + d;
}

} // namespace

DemandPolicy DemandPolicy::forPeriod(Clock::duration period) {
    DemandPolicy p;
    p.period = period;
    p.idleAfter = 20 * period;
    // Never shorter than the period: 250 ms gives 60 s, a period of 90 s gives 90 s.
    p.idlePeriod = std::max<Clock::duration>(std::chrono::seconds(60), period);
    return p;
}

bool DemandPolicy::stale(Clock::time_point sampled, Clock::time_point now) const {
    return now - sampled > period;
}

Clock::time_point DemandPolicy::nextSample(Clock::time_point sampled,
                                           Clock::time_point asked) const {
    const Clock::time_point regular = later(sampled, period);
    // With a 250 ms period and idleAfter 5 s, a sample at 10 s is followed by one at 10.25 s if
    // the last request came at 5.25 s or later, else by one at 70 s.
    if (asked != Clock::time_point::min() && regular <= later(asked, idleAfter)) return regular;
    return later(sampled, idlePeriod);
}

void SampleDemand::enable(const DemandPolicy &policy, Clock::time_point sampled,
                          std::function<void()> wakeSampler) {
    std::lock_guard<std::mutex> lock(mutex_);
    policy_ = policy;
    on_ = true;
    sampled_ = sampled;
    samplerIdle_ = false;
    wakeSampler_ = std::move(wakeSampler);
}

void SampleDemand::disable() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A repeated call must not count another sample.
        if (!on_) return;
        on_ = false;
        samplerIdle_ = false;
        // Every ticket handed out so far counts as arrived.
        ++samples_;
        wake = replyWaits_;
        replyWaits_ = false;
    }
    if (wake) serverWake_.notify();
}

bool SampleDemand::enabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return on_;
}

void SampleDemand::published(Clock::time_point at) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sampled_ = at;
        ++samples_;
        // Taken and cleared under the lock, so replies waiting for the same sample cause one
        // notify.
        wake = replyWaits_;
        replyWaits_ = false;
    }
    if (wake) serverWake_.notify();
}

Clock::time_point SampleDemand::lastAsked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
}

// A request that came after the loop read `asked` found samplerIdle_ false and woke nobody;
// comparing under the lock catches it before the long sleep.
bool SampleDemand::sleeping(Clock::time_point asked, bool idle) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A request only brings forward a sample planned past the next period.
    if (idle && asked_ != asked) return false;
    samplerIdle_ = idle;
    return true;
}

bool SampleDemand::ask(Clock::time_point now, uint64_t &ticket) {
    std::function<void()> wake;
    bool waits = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Noted even while sampling on demand is off, and never moved back by an earlier `now`.
        asked_ = std::max(asked_, now);
        if (!on_) return false;
        waits = policy_.stale(sampled_, now);
        if (waits) {
            replyWaits_ = true;
            // With 7 samples counted the ticket is 8, shared by each stale request until the count
            // moves on.
            ticket = samples_ + 1;
        }
        // A loop sleeping past its period plans again: its next sample is
        // due a period after the last one now, or at once.
        if (samplerIdle_) {
            // Cleared so that later requests do not wake the loop again before its next long
            // sleep.
            samplerIdle_ = false;
            wake = wakeSampler_;
        }
    }
    if (wake) wake();
    return waits;
}

bool SampleDemand::arrived(uint64_t ticket) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // At least, not equal: several samples may be published before the server looks.
    return samples_ >= ticket;
}
