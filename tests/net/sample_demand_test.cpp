/*
 * Checks when the next sample is due and how requests and the sampler meet. DemandPolicy works
 * that out from the times it is given, while SampleDemand keeps state: the last request, tickets
 * for waiting replies, and whether an idle sampler sleeps. A request calls ask, which returns true
 * with a ticket if the sample is stale and wakes an idle sampler; published then wakes the server,
 * and arrived tells whether the ticket's sample is there. The sampler reads lastAsked, plans, and
 * hands that same time to sleeping. Times are passed in, so the tests need no real delays.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "net/sample_demand.h"
#include "net/wake_event.h"

namespace {

using Clock = DemandPolicy::Clock;
using std::chrono::milliseconds;

// Times in milliseconds after an arbitrary moment well inside the clock.
const Clock::time_point kT0 = Clock::time_point(std::chrono::hours(1000));
Clock::time_point at(long long ms) {
    return kT0 + milliseconds(ms);
}
constexpr long long kNever = std::numeric_limits<long long>::min(); // no request yet

// Each bound is ten times the one before, so a result of 100 or 10000 shows which period was
// chosen.
DemandPolicy testPolicy() {
    DemandPolicy p;
    p.period = milliseconds(100);
    p.idleAfter = milliseconds(1000);
    p.idlePeriod = milliseconds(10000);
    return p;
}

} // namespace

TEST(DemandPolicy, NextSample) {
    struct Case {
        const char *what;
        long long sampled, asked, next; // ms
    };
    // The regular next sample is due at 100. Asked at -900, that is 1000 after the request,
    // exactly idleAfter, and stays regular; asked at -901 it is 1001 and the idle period applies.
    const Case cases[] = {
        {"nobody ever asked: idle", 0, kNever, 10000},
        {"asked well within the idle bound", 0, -500, 100},
        {"asked just before the sample", 0, -1, 100},
        {"the next period ends exactly at the idle bound", 0, -900, 100},
        {"the next period ends past the idle bound", 0, -901, 10000},
        {"asked long ago", 0, -60000, 10000},
        {"asked after a fresh sample", 0, 50, 100},
        // Due a period after the sample, which is before the request: at once.
        {"asked after a stale sample", 0, 5000, 100},
        {"asked long after an idle sample", 0, 30000, 100},
    };
    const DemandPolicy p = testPolicy();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point asked = c.asked == kNever ? Clock::time_point::min() : at(c.asked);
        EXPECT_EQ(p.nextSample(at(c.sampled), asked), at(c.next));
        EXPECT_EQ(p.idleAt(at(c.sampled), asked), c.next > c.sampled + 100);
    }
}

TEST(DemandPolicy, NoIdleSamplingNeverComesDue) {
    DemandPolicy p = testPolicy();
    // Adding this to a time would overflow, so the policy has to answer with the last time point
    // instead.
    p.idlePeriod = Clock::duration::max();
    EXPECT_EQ(p.nextSample(at(0), Clock::time_point::min()), Clock::time_point::max());
    EXPECT_EQ(p.nextSample(at(0), at(-5000)), Clock::time_point::max());
    // A request still brings the regular period back.
    EXPECT_EQ(p.nextSample(at(0), at(20)), at(100));
}

TEST(DemandPolicy, StaleOnlyOlderThanAPeriod) {
    struct Case {
        long long sampled, now; // ms
        bool stale;
    };
    // At exactly one period a sample is still fresh: at the regular pace it reaches that age just
    // as the next one is due.
    const Case cases[] = {
        {0, 0, false}, {0, 99, false}, {0, 100, false}, {0, 101, true}, {0, 60000, true},
    };
    const DemandPolicy p = testPolicy();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(p.stale(at(c.sampled), at(c.now)), c.stale);
    }
    // One tick past the period is too old already.
    EXPECT_TRUE(p.stale(at(0), at(100) + Clock::duration(1)));
}

TEST(DemandPolicy, ForAPeriodKeepsAnIdleSampleAtLeastAPeriodApart) {
    for (const long long ms : {100LL, 250LL, 1000LL, 120000LL}) {
        SCOPED_TRACE(ms);
        const DemandPolicy p = DemandPolicy::forPeriod(milliseconds(ms));
        EXPECT_EQ(p.period, milliseconds(ms));
        // Strictly greater: were they equal, at 100 each, a request 1 ms before a sample would be
        // 101 ms old at the next one and the sampler would go idle.
        EXPECT_GT(p.idleAfter, p.period);
        EXPECT_GE(p.idlePeriod, p.period);
    }
}

namespace {

// A demand on the test policy, enabled with a sample at 0, and what it woke.
struct DemandRig {
    WakeEvent serverWake;
    SampleDemand demand{serverWake};
    int samplerWakes = 0;

    DemandRig() {
        demand.enable(testPolicy(), at(0), [this] { ++samplerWakes; });
    }
    bool serverWoken() {
        const bool woken = serverWake.wait(0);
        serverWake.drain();
        return woken;
    }
};

} // namespace

TEST(SampleDemand, AFreshSampleAnswersAtOnce) {
    DemandRig rig;
    uint64_t ticket = 0;
    EXPECT_FALSE(rig.demand.ask(at(100), ticket));
    EXPECT_EQ(rig.demand.lastAsked(), at(100));
    EXPECT_EQ(rig.samplerWakes, 0);
    rig.demand.published(at(150));
    EXPECT_FALSE(rig.serverWoken()); // nobody waits
}

TEST(SampleDemand, AStaleSampleMakesTheReplyWaitForTheNextOne) {
    DemandRig rig;
    uint64_t ticket = 0;
    ASSERT_TRUE(rig.demand.ask(at(101), ticket));
    EXPECT_FALSE(rig.demand.arrived(ticket));
    EXPECT_FALSE(rig.serverWoken());
    rig.demand.published(at(120));
    EXPECT_TRUE(rig.serverWoken());
    EXPECT_TRUE(rig.demand.arrived(ticket));
    // Asked again after that sample: fresh now.
    EXPECT_FALSE(rig.demand.ask(at(130), ticket));
}

TEST(SampleDemand, TwoWaitingRepliesGetTheSameSample) {
    DemandRig rig;
    uint64_t first = 0, second = 0;
    ASSERT_TRUE(rig.demand.ask(at(500), first));
    ASSERT_TRUE(rig.demand.ask(at(510), second));
    rig.demand.published(at(520));
    EXPECT_TRUE(rig.demand.arrived(first));
    EXPECT_TRUE(rig.demand.arrived(second));
}

TEST(SampleDemand, ARequestWakesAnIdleSamplerOnce) {
    DemandRig rig;
    const Clock::time_point asked = rig.demand.lastAsked();
    ASSERT_TRUE(rig.demand.sleeping(asked, true));
    uint64_t ticket = 0;
    EXPECT_TRUE(rig.demand.ask(at(5000), ticket));
    EXPECT_EQ(rig.samplerWakes, 1);
    // The first request used up the note that the sampler sleeps, so this one waits without waking
    // it again.
    EXPECT_TRUE(rig.demand.ask(at(5001), ticket));
    EXPECT_EQ(rig.samplerWakes, 1);
}

TEST(SampleDemand, ASamplerSleepingOnItsPeriodIsNotWoken) {
    DemandRig rig;
    uint64_t ticket = 0;
    ASSERT_FALSE(rig.demand.ask(at(10), ticket));
    ASSERT_TRUE(rig.demand.sleeping(rig.demand.lastAsked(), false));
    EXPECT_FALSE(rig.demand.ask(at(20), ticket));
    EXPECT_EQ(rig.samplerWakes, 0);
}

TEST(SampleDemand, ARequestBeforeTheSleepMakesTheSamplerPlanAgain) {
    DemandRig rig;
    const Clock::time_point planned = rig.demand.lastAsked();
    uint64_t ticket = 0;
    rig.demand.ask(at(3000), ticket);
    // A request came in after planned was read. Sleeping the idle period now would leave its reply
    // waiting for up to 10 s, so the sampler is refused and has to plan again.
    EXPECT_FALSE(rig.demand.sleeping(planned, true));
    // Nothing was noted: a later request does not wake it.
    rig.demand.ask(at(3001), ticket);
    EXPECT_EQ(rig.samplerWakes, 0);
    // A sleep to the next period is not made any shorter by a request.
    EXPECT_TRUE(rig.demand.sleeping(planned, false));
}

TEST(SampleDemand, DisablingLetsWaitingRepliesGo) {
    DemandRig rig;
    uint64_t ticket = 0;
    ASSERT_TRUE(rig.demand.ask(at(5000), ticket));
    rig.demand.disable();
    EXPECT_FALSE(rig.demand.enabled());
    // No sample will come to end the wait, so disabling itself wakes the server and makes the
    // ticket count as arrived.
    EXPECT_TRUE(rig.serverWoken());
    EXPECT_TRUE(rig.demand.arrived(ticket));
    // Disabled: nothing waits, however old the sample.
    EXPECT_FALSE(rig.demand.ask(at(90000), ticket));
    EXPECT_EQ(rig.demand.lastAsked(), at(90000));
}

TEST(SampleDemand, LastAskedNeverGoesBack) {
    DemandRig rig;
    uint64_t ticket = 0;
    rig.demand.ask(at(50), ticket);
    // An earlier time, as from requests handled out of order, must not make the sampler go idle
    // sooner.
    rig.demand.ask(at(40), ticket);
    EXPECT_EQ(rig.demand.lastAsked(), at(50));
}
