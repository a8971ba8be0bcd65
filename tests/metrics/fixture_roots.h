// Points the readers at a fixture tree for one test and restores them after.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/roots.h"
#include "metrics/platform/readers.h"

class FixtureTest : public ::testing::Test {
protected:
    void TearDown() override { resetReaderState(); }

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

    // Serves canned statvfs figures: 4 KiB blocks, (blocks, bavail) by mount.
    static void cannedSpace(std::map<std::string, std::pair<uint64_t, uint64_t>> table) {
        setFsStatFn([table](const std::string &mount, FsSpace &space) {
            auto it = table.find(mount);
            if (it == table.end()) return false;
            space.blocks = it->second.first;
            space.bavail = it->second.second;
            space.frsize = 4096;
            return true;
        });
    }
};
