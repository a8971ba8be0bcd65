// The store of pushed hosts: one latest snapshot per host name, bounded in
// hosts and bytes, stale after ten push periods (or a set time), then gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "metrics/model.h"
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
    ASSERT_TRUE(store.put(pushedBy("web2", 5'000'000'000, 1), t0));
    ASSERT_TRUE(store.put(pushedBy("web1", 6'000'000'000, 2), t0 + 1s));
    ASSERT_TRUE(store.put(pushedBy("web2", 7'500'000'000, 3), t0 + 2s));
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
    store.put(pushedBy("web1", 1, 10), t0);
    const std::vector<HostCopy> before = store.all(t0);
    store.put(pushedBy("web1", 2, 20), t0 + 1s);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].snap->sys.mem.total, 10u);
    EXPECT_EQ(store.all(t0 + 1s)[0].snap->sys.mem.total, 20u);
}

TEST(HostStore, RefusesNamesItCannotList) {
    HostStore store;
    EXPECT_FALSE(store.put(pushedBy(""), t0));
    EXPECT_FALSE(store.put(pushedBy(std::string(kMaxHostName + 1, 'x')), t0));
    EXPECT_TRUE(store.put(pushedBy(std::string(kMaxHostName, 'x')), t0));
    EXPECT_EQ(store.size(), 1u);
}

TEST(HostStore, ForgetsTheOldestArrivalFirstWhenACountIsSet) {
    HostStoreLimits limits;
    limits.maxHosts = 3;
    HostStore store(limits);
    store.put(pushedBy("a"), t0);
    store.put(pushedBy("b"), t0 + 1s);
    store.put(pushedBy("c"), t0 + 2s);
    store.put(pushedBy("a"), t0 + 3s); // a pushes again: b is now the oldest
    store.put(pushedBy("d"), t0 + 4s);
    EXPECT_EQ(names(store, t0 + 4s), (std::vector<std::string>{"a", "c", "d"}));

    // Churn: names pushing again and again in a shifting order; what is
    // kept is always the most recent arrivals.
    limits.maxHosts = 100;
    HostStore churn(limits);
    std::map<std::string, int> lastAt;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "h" + std::to_string((i * 7 + i / 150) % 150);
        churn.put(pushedBy(name), t0 + std::chrono::milliseconds(i));
        lastAt[name] = i;
    }
    std::vector<std::pair<int, std::string>> recent;
    for (const auto &[name, at] : lastAt) recent.emplace_back(at, name);
    std::sort(recent.rbegin(), recent.rend());
    std::vector<std::string> want;
    for (size_t k = 0; k < 100; ++k) want.push_back(recent[k].second);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(churn, t0 + 3s), want);
}

// A snapshot whose document is small but whose records are many: one disk
// with `parts` empty partitions ({"parts":[{},{},...]} is 3 bytes each).
MetricsSnapshot withParts(const std::string &host, size_t parts) {
    MetricsSnapshot s = pushedBy(host);
    s.sys.disks.resize(1);
    s.sys.disks[0].parts.resize(parts);
    return s;
}

TEST(HostStore, CountsTheMemoryASnapshotHoldsNotTheSizeOfItsDocument) {
    // 10 000 empty partitions come in about 30 KB of JSON and hold far more.
    const size_t unit = snapshotMemory(withParts("a", 10000));
    EXPECT_GE(unit, 10000 * sizeof(DiskPartition));
    EXPECT_LT(snapshotMemory(pushedBy("a")), 1024u);

    HostStoreLimits limits;
    limits.maxBytes = unit * 5 / 2; // room for two such hosts, not three
    HostStore store(limits);
    store.put(withParts("a", 10000), t0);
    store.put(withParts("b", 10000), t0 + 1s);
    EXPECT_EQ(names(store, t0 + 1s), (std::vector<std::string>{"a", "b"}));
    store.put(withParts("c", 10000), t0 + 2s); // a goes (oldest)
    EXPECT_EQ(names(store, t0 + 2s), (std::vector<std::string>{"b", "c"}));
    EXPECT_LE(store.bytes(), limits.maxBytes);
    // b shrinks: the room it leaves takes another host.
    store.put(pushedBy("b"), t0 + 3s);
    store.put(pushedBy("d"), t0 + 4s);
    EXPECT_EQ(names(store, t0 + 4s), (std::vector<std::string>{"b", "c", "d"}));
    // One snapshot above the whole bound is still kept, alone.
    store.put(withParts("huge", 40000), t0 + 5s);
    EXPECT_EQ(names(store, t0 + 5s), (std::vector<std::string>{"huge"}));
}

TEST(HostStore, TenThousandOrdinaryHostsFitTheDefaultBound) {
    // No count of hosts of its own: a fleet of 10 000 machines with 64 CPUs,
    // a few interfaces, disks and filesystems each stays within the memory
    // bound.
    MetricsSnapshot typical = pushedBy("x");
    typical.sys.cpus.resize(64);
    typical.sys.groups.resize(2);
    for (CpuGroup &g : typical.sys.groups) g.cpus.resize(32);
    for (int i = 0; i < 4; ++i)
        typical.sys.net.push_back(NetIface{"enp" + std::to_string(i) + "s0"});
    for (int i = 0; i < 4; ++i) {
        DiskTree d;
        d.name = "nvme" + std::to_string(i) + "n1";
        d.parts.resize(3);
        typical.sys.disks.push_back(d);
        typical.sys.fs.push_back(FsMount{"/dev/nvme" + std::to_string(i) + "n1p2",
                                         "/srv/data" + std::to_string(i), "ext4"});
    }
    HostStore store;
    for (int i = 0; i < 10000; ++i) {
        typical.host = "node-" + std::to_string(i) + ".rack.example.org";
        store.put(typical, t0 + std::chrono::milliseconds(i));
    }
    EXPECT_EQ(store.size(), 10000u);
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
        store.put(pushedBy("h"), t0);
        if (c.gap.count() > 0) store.put(pushedBy("h"), last = t0 + c.gap);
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
    store.put(pushedBy("quiet"), t0);
    store.put(pushedBy("busy"), t0 + 9min);
    EXPECT_EQ(names(store, t0 + 9min + 59s), (std::vector<std::string>{"busy", "quiet"}));
    EXPECT_EQ(names(store, t0 + 10min + 1s), (std::vector<std::string>{"busy"}));

    HostStoreLimits limits;
    limits.staleAfter = 1s;
    limits.dropAfter = 5s;
    HostStore quick(limits);
    quick.put(pushedBy("h"), t0);
    HostCopy got;
    EXPECT_TRUE(quick.get("h", got, t0 + 4900ms));
    EXPECT_FALSE(quick.get("h", got, t0 + 5100ms));
    EXPECT_EQ(quick.size(), 0u);
}

int conflictOf(HostStore &store, const std::string &host, Clock::time_point now) {
    HostCopy got;
    return store.get(host, got, now) ? got.status.conflict : -1;
}

TEST(HostStore, TwoProcessesPushingUnderOneNameAreAConflictUntilOneGoesQuiet) {
    HostStore store; // stale after ten periods of 1 s, at least 3 s
    // A restart brings a new id and the old one never comes back: no conflict.
    ASSERT_TRUE(store.put(pushedBy("ubuntu"), t0, "aaaa"));
    ASSERT_TRUE(store.put(pushedBy("ubuntu"), t0 + 1s, "aaaa"));
    ASSERT_TRUE(store.put(pushedBy("ubuntu"), t0 + 2s, "bbbb"));
    EXPECT_EQ(conflictOf(store, "ubuntu", t0 + 2s), 0);
    ASSERT_TRUE(store.put(pushedBy("ubuntu"), t0 + 3s, "bbbb"));
    EXPECT_EQ(conflictOf(store, "ubuntu", t0 + 3s), 0);
    // The first id pushes again after the second: both are alive.
    ASSERT_TRUE(store.put(pushedBy("ubuntu", 7, 42), t0 + 4s, "aaaa"));
    EXPECT_EQ(conflictOf(store, "ubuntu", t0 + 4s), 2);
    // The name stays one entry, holding the latest push.
    EXPECT_EQ(names(store, t0 + 4s), (std::vector<std::string>{"ubuntu"}));
    HostCopy got;
    ASSERT_TRUE(store.get("ubuntu", got, t0 + 4s));
    EXPECT_EQ(got.snap->sys.mem.total, 42u);
    // A third process joins.
    ASSERT_TRUE(store.put(pushedBy("ubuntu"), t0 + 4500ms, "cccc"));
    ASSERT_TRUE(store.put(pushedBy("ubuntu"), t0 + 5s, "bbbb"));
    EXPECT_EQ(conflictOf(store, "ubuntu", t0 + 5s), 3);
    // Only "bbbb" goes on: the others have been quiet for the stale time
    // (ten of the 0.5 s periods, at least 3 s) and the conflict ends.
    for (int k = 1; k <= 16; ++k)
        ASSERT_TRUE(store.put(pushedBy("ubuntu"), t0 + 5s + k * 500ms, "bbbb"));
    EXPECT_EQ(conflictOf(store, "ubuntu", t0 + 13s), 0);
    // Pushers that send no id never conflict.
    ASSERT_TRUE(store.put(pushedBy("old"), t0));
    ASSERT_TRUE(store.put(pushedBy("old"), t0 + 1s));
    EXPECT_EQ(conflictOf(store, "old", t0 + 1s), 0);
}

} // namespace
