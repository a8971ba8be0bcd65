// The store of pushed hosts: one latest snapshot per host name, bounded in
// hosts and bytes, stale after ten push periods (or a set time), then gone.
#include <gtest/gtest.h>

#include "net/host_store.h"

namespace {

using namespace std::chrono_literals;
using Clock = HostStore::Clock;

MetricsSnapshot pushedBy(const std::string &host, int64_t timeNs = 1, uint64_t memTotal = 0) {
    MetricsSnapshot s;
    s.host = host;
    s.time = timeNs;
    s.sys.mem.total = memTotal;
    return s;
}

std::vector<std::string> names(HostStore &store, Clock::time_point now) {
    std::vector<std::string> out;
    for (const HostStatus &h : store.list(now)) out.push_back(h.host);
    return out;
}

const Clock::time_point t0 = Clock::time_point() + 1000h;

TEST(HostStore, KeepsTheLatestSnapshotOfEachHost) {
    HostStore store;
    ASSERT_TRUE(store.put(pushedBy("web2", 5'000'000'000, 1), 100, t0));
    ASSERT_TRUE(store.put(pushedBy("web1", 6'000'000'000, 2), 100, t0 + 1s));
    ASSERT_TRUE(store.put(pushedBy("web2", 7'500'000'000, 3), 100, t0 + 2s));
    EXPECT_EQ(names(store, t0 + 2s), (std::vector<std::string>{"web1", "web2"}));
    HostCopy got;
    ASSERT_TRUE(store.get("web2", got, t0 + 2500ms));
    EXPECT_EQ(got.snap->sys.mem.total, 3u);
    EXPECT_EQ(got.status.host, "web2");
    EXPECT_EQ(got.status.time, 7'500'000'000);
    EXPECT_DOUBLE_EQ(got.status.age, 0.5);
    EXPECT_FALSE(got.status.stale);
    EXPECT_FALSE(store.get("web3", got, t0 + 2s));
}

TEST(HostStore, ASnapshotHandedOutStaysAsItWasWhenTheHostPushesAgain) {
    HostStore store;
    store.put(pushedBy("web1", 1, 10), 100, t0);
    const std::vector<HostCopy> before = store.all(t0);
    store.put(pushedBy("web1", 2, 20), 100, t0 + 1s);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].snap->sys.mem.total, 10u);
    EXPECT_EQ(store.all(t0 + 1s)[0].snap->sys.mem.total, 20u);
}

TEST(HostStore, RefusesNamesItCannotList) {
    HostStore store;
    EXPECT_FALSE(store.put(pushedBy(""), 1, t0));
    EXPECT_FALSE(store.put(pushedBy(std::string(kMaxHostName + 1, 'x')), 1, t0));
    EXPECT_TRUE(store.put(pushedBy(std::string(kMaxHostName, 'x')), 1, t0));
    EXPECT_EQ(store.size(), 1u);
}

TEST(HostStore, ForgetsTheOldestArrivalFirstWhenFull) {
    HostStoreLimits limits;
    limits.maxHosts = 3;
    HostStore store(limits);
    store.put(pushedBy("a"), 1, t0);
    store.put(pushedBy("b"), 1, t0 + 1s);
    store.put(pushedBy("c"), 1, t0 + 2s);
    store.put(pushedBy("a"), 1, t0 + 3s); // a pushes again: b is now the oldest
    store.put(pushedBy("d"), 1, t0 + 4s);
    EXPECT_EQ(names(store, t0 + 4s), (std::vector<std::string>{"a", "c", "d"}));
}

TEST(HostStore, ForgetsTheOldestWhileTheDocumentsExceedTheByteBound) {
    HostStoreLimits limits;
    limits.maxBytes = 1000;
    HostStore store(limits);
    store.put(pushedBy("a"), 400, t0);
    store.put(pushedBy("b"), 400, t0 + 1s);
    store.put(pushedBy("a"), 100, t0 + 2s); // a replaced: 500 bytes in all
    store.put(pushedBy("c"), 450, t0 + 3s); // 950
    EXPECT_EQ(names(store, t0 + 3s), (std::vector<std::string>{"a", "b", "c"}));
    store.put(pushedBy("d"), 300, t0 + 4s); // 1250: b goes (oldest), 850
    EXPECT_EQ(names(store, t0 + 4s), (std::vector<std::string>{"a", "c", "d"}));
    // One document above the whole bound is still kept, alone.
    store.put(pushedBy("huge"), 5000, t0 + 5s);
    EXPECT_EQ(names(store, t0 + 5s), (std::vector<std::string>{"huge"}));
}

struct StaleCase {
    const char *name;
    std::chrono::milliseconds staleAfter; // 0: ten push periods
    std::chrono::milliseconds gap;        // between the two pushes (0: one push only)
    std::chrono::milliseconds freshAt;    // after the last push: still fresh
    std::chrono::milliseconds staleAt;    // after the last push: stale
};

TEST(HostStore, AHostIsStaleAfterTenOfItsPushPeriodsOrTheSetTime) {
    const StaleCase cases[] = {
        {"period of 2 s", 0ms, 2000ms, 19900ms, 20100ms},
        {"one push: a period of 1 s is assumed", 0ms, 0ms, 9900ms, 10100ms},
        {"fast pusher: at least 3 s", 0ms, 100ms, 2900ms, 3100ms},
        {"set time wins", 500ms, 2000ms, 400ms, 600ms},
    };
    for (const StaleCase &c : cases) {
        SCOPED_TRACE(c.name);
        HostStoreLimits limits;
        limits.staleAfter = c.staleAfter;
        HostStore store(limits);
        auto last = t0;
        store.put(pushedBy("h"), 1, t0);
        if (c.gap.count() > 0) store.put(pushedBy("h"), 1, last = t0 + c.gap);
        HostCopy got;
        ASSERT_TRUE(store.get("h", got, last + c.freshAt));
        EXPECT_FALSE(got.status.stale);
        ASSERT_TRUE(store.get("h", got, last + c.staleAt));
        EXPECT_TRUE(got.status.stale);
        EXPECT_TRUE(store.list(last + c.staleAt)[0].stale);
    }
}

TEST(HostStore, AHostLongSilentIsForgotten) {
    HostStore store; // stale after 10 s (one push), dropped after 10 min
    store.put(pushedBy("quiet"), 1, t0);
    store.put(pushedBy("busy"), 1, t0 + 9min);
    EXPECT_EQ(names(store, t0 + 9min + 59s), (std::vector<std::string>{"busy", "quiet"}));
    EXPECT_EQ(names(store, t0 + 10min + 1s), (std::vector<std::string>{"busy"}));

    HostStoreLimits limits;
    limits.staleAfter = 1s;
    limits.dropAfter = 5s;
    HostStore quick(limits);
    quick.put(pushedBy("h"), 1, t0);
    HostCopy got;
    EXPECT_TRUE(quick.get("h", got, t0 + 4900ms));
    EXPECT_FALSE(quick.get("h", got, t0 + 5100ms));
    EXPECT_EQ(quick.size(), 0u);
}

} // namespace
