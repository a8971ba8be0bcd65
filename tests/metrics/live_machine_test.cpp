// The real readers on the machine the tests run on: only what holds anywhere.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "metrics/host.h"
#include "metrics/platform/readers.h"

namespace {

class LiveMachine : public ::testing::Test {
protected:
    ReaderState &rs() { return *state_; }

private:
    std::shared_ptr<ReaderState> state_ = newReaderState();
};

TEST_F(LiveMachine, FiguresThatMustHoldEverywhere) {
    std::vector<CpuTimes> cpu = readCpuTimes(rs());
    ASSERT_FALSE(cpu.empty());
    EXPECT_EQ(static_cast<long>(cpu.size()) - 1, ::sysconf(_SC_NPROCESSORS_ONLN));

    uint64_t memTotal = 0;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        if (key == "MemTotal:") {
            meminfo >> memTotal;
            break;
        }
        std::getline(meminfo, key);
    }
    ASSERT_GT(memTotal, 0u);
    EXPECT_EQ(readMemInfo(rs()).total, memTotal);

    bool root = false;
    for (const FsMount &m : readFsMounts(rs()))
        if (m.mount == "/") root = m.total > 0;
    EXPECT_TRUE(root) << "the filesystem at / is missing or has no size";

    for (const NetSample &s : readNetDev(rs())) EXPECT_NE(s.name, "lo");

    EXPECT_FALSE(hostname().empty());
}

TEST_F(LiveMachine, ClockTextMatchesTheLocalTime) {
    std::string text = currentTimeString();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    static const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    ASSERT_EQ(text.size(), 19u) << text; // "Thu Dec 31 05:20:48"
    EXPECT_EQ(text.substr(0, 3), kDays[tm.tm_wday]) << text;
    EXPECT_EQ(text[3], ' ');
    EXPECT_EQ(text[13], ':');
    EXPECT_EQ(text[16], ':');
}

} // namespace
