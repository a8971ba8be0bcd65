// A network filesystem that stops answering must not hold up the sampling
// cycle: it is left out until its pending query returns.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "fixture_roots.h"

namespace {

struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int calls = 0;
    bool returned = false;
};

using NetFs = FixtureTest;

TEST_F(NetFs, HangingMountIsLeftOutUntilItsQueryReturns) {
    rs().setRoots(rootsFor("sys-amd-2ccd"));
    auto gate = std::make_shared<Gate>();
    setFsStat([gate](const std::string &mount, FsSpace &space) {
        space = FsSpace{100, 50, 4096};
        if (mount != "/mnt/nas") return true;
        std::unique_lock<std::mutex> lock(gate->mu);
        ++gate->calls;
        gate->cv.wait(lock, [&] { return gate->open; });
        gate->returned = true;
        gate->cv.notify_all();
        space.blocks = 777;
        return true;
    });
    auto has = [](const std::vector<FsMount> &v, const std::string &m) {
        for (const FsMount &f : v)
            if (f.mount == m) return true;
        return false;
    };

    auto start = std::chrono::steady_clock::now();
    std::vector<FsMount> first = readFsMounts(rs());
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The cycle came back (bounded wait) with every other filesystem.
    EXPECT_LT(waited, kNetFsWaitMs / 1000.0 * 5);
    EXPECT_FALSE(has(first, "/mnt/nas"));
    EXPECT_TRUE(has(first, "/"));
    EXPECT_TRUE(has(first, "/boot/efi"));

    // While the query is pending, later cycles skip the mount without asking again.
    std::vector<FsMount> second = readFsMounts(rs());
    EXPECT_FALSE(has(second, "/mnt/nas"));
    {
        std::lock_guard<std::mutex> lock(gate->mu);
        EXPECT_EQ(gate->calls, 1);
        gate->open = true;
    }
    gate->cv.notify_all();
    {
        std::unique_lock<std::mutex> lock(gate->mu);
        gate->cv.wait(lock, [&] { return gate->returned; });
    }
    // The answer lands just after the seam returns; poll cycles until it shows.
    std::vector<FsMount> back;
    for (int i = 0; i < 2000 && !has(back, "/mnt/nas"); ++i) {
        back = readFsMounts(rs());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(has(back, "/mnt/nas"));
    for (const FsMount &f : back)
        if (f.mount == "/mnt/nas") {
            EXPECT_EQ(f.total, 777u * 4096);
        }
}

TEST_F(NetFs, HealthyMountIsAskedOncePerCycleByOneWorker) {
    rs().setRoots(rootsFor("sys-amd-2ccd"));
    struct Calls {
        std::mutex mu;
        std::vector<std::thread::id> threads;
    };
    auto calls = std::make_shared<Calls>();
    setFsStat([calls](const std::string &mount, FsSpace &space) {
        space = FsSpace{100, 50, 4096};
        if (mount == "/mnt/nas") {
            std::lock_guard<std::mutex> lock(calls->mu);
            calls->threads.push_back(std::this_thread::get_id());
            space.blocks = 200 + calls->threads.size();
        }
        return true;
    });
    for (size_t cycle = 1; cycle <= 5; ++cycle) {
        uint64_t total = 0;
        for (const FsMount &f : readFsMounts(rs()))
            if (f.mount == "/mnt/nas") total = f.total;
        EXPECT_EQ(total, (200 + cycle) * 4096) << "a fresh answer every cycle";
    }
    std::lock_guard<std::mutex> lock(calls->mu);
    ASSERT_EQ(calls->threads.size(), 5u);
    for (std::thread::id id : calls->threads) {
        EXPECT_EQ(id, calls->threads[0]);          // the mount's worker is reused
        EXPECT_NE(id, std::this_thread::get_id()); // never on the sampling thread
    }
}

} // namespace
