// What the readers keep between cycles (counts, discovered files, the block
// topology) follows the machine: a change in a source shows up in the next
// sample, or within the stated bound for the figures that are reused.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "fixture_roots.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A private copy of a fixture tree that a test may change.
class CopiedFixture : public FixtureTest {
protected:
    void TearDown() override {
        FixtureTest::TearDown();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    ReaderRoots copyOf(const std::string &name) {
        dir_ = fs::temp_directory_path() /
               ("tarn-cache-" + std::to_string(::getpid()) + "-" + name + "-" +
                std::to_string(Clock::now().time_since_epoch().count()));
        fs::copy(fs::path(TARN_FIXTURES_DIR) / name, dir_, fs::copy_options::recursive);
        ReaderRoots r;
        r.proc = (dir_ / "proc").string();
        r.sys = (dir_ / "sys").string();
        r.dev = (dir_ / "dev").string();
        r.hwmon = (dir_ / "sys/class/hwmon").string();
        return r;
    }

    // Writes text into a file of the copy, creating its folders.
    void put(const std::string &rel, const std::string &text) {
        fs::path p = dir_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    fs::path dir_;
};

// Calls read until pred holds or twice the bound has passed; true when it held.
template <class Pred> bool within(std::chrono::milliseconds bound, Pred pred) {
    const auto end = Clock::now() + 2 * bound;
    for (;;) {
        if (pred()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int32_t tasks() {
    double l1 = 0, l5 = 0, l15 = 0;
    int32_t running = 0, total = 0;
    readLoadAvg(l1, l5, l15, running, total);
    return total;
}

using TaskCountCache = CopiedFixture;

TEST_F(TaskCountCache, NewAndEndedProcessesShowWithinTheBound) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    ASSERT_EQ(tasks(), 3);
    fs::create_directory(dir_ / "proc/5000");
    fs::create_directory(dir_ / "proc/5001");
    EXPECT_TRUE(within(std::chrono::milliseconds(kTaskCountMaxAgeMs), [] { return tasks() == 5; }));
    fs::remove_all(dir_ / "proc/17");
    EXPECT_TRUE(within(std::chrono::milliseconds(kTaskCountMaxAgeMs), [] { return tasks() == 4; }));
}

TEST_F(TaskCountCache, OtherRootsAreCountedAtOnce) {
    setReaderRoots(copyOf("sys-amd-2ccd"));
    ASSERT_EQ(tasks(), 3);
    setReaderRoots(rootsFor("vm-virtio")); // one process folder
    EXPECT_EQ(tasks(), 1);
    setReaderRoots(rootsFor("sys-amd-2ccd"));
    EXPECT_EQ(tasks(), 3);
}

} // namespace
