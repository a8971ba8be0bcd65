// A reader state for one test, pointed at a fixture tree.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/log.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/roots.h"
#include "metrics/platform/readers.h"

class FixtureTest : public ::testing::Test {
protected:
    // The readers' log lines are written afresh by the next test.
    void TearDown() override { diagResetChanges(); }

    ReaderState &rs() { return *state_; }
    const std::shared_ptr<ReaderState> &state() { return state_; }
    // A fresh state: nothing kept from earlier readings.
    void freshState(const ReaderRoots &roots) {
        state_ = std::make_shared<ReaderState>(roots, [this] { return clock(); });
    }
    // The readers' clock: the steady clock, or the test's own once moved.
    int64_t clock() const { return manualNs_ ? manualNs_ : steadyNowNs(); }
    // Switches the readers to a clock that moves only here.
    void advanceMs(int64_t ms) {
        if (!manualNs_) manualNs_ = steadyNowNs();
        manualNs_ += ms * 1000000;
    }

    // Roots under TARN_FIXTURES_DIR/name; the device root is a folder that
    // does not exist, so sources resolve by name only.
    static ReaderRoots rootsFor(const std::string &name) {
        std::string base = std::string(TARN_FIXTURES_DIR) + "/" + name;
        ReaderRoots r;
        r.proc = base + "/proc";
        r.sys = base + "/sys";
        r.dev = base + "/dev";
        r.hwmon = base + "/sys/class/hwmon";
        return r;
    }

    void setFsStat(FsStatFn fn) { rs().fsStat = std::move(fn); }

    // Serves canned statvfs figures: 4 KiB blocks, (blocks, bavail) by mount.
    void cannedSpace(std::map<std::string, std::pair<uint64_t, uint64_t>> table) {
        rs().fsStat = [table](const std::string &mount, FsSpace &space) {
            auto it = table.find(mount);
            if (it == table.end()) return false;
            space.blocks = it->second.first;
            space.bavail = it->second.second;
            space.frsize = 4096;
            return true;
        };
    }

private:
    int64_t manualNs_ = 0;
    std::shared_ptr<ReaderState> state_ =
        std::make_shared<ReaderState>(ReaderRoots{}, [this] { return clock(); });
};
