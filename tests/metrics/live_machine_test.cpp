// The real readers on the machine the tests run on: only what holds anywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "metrics/host.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/readers.h"

namespace {

int32_t taskTotal(ReaderState &rs) {
    double l1 = 0, l5 = 0, l15 = 0;
    int32_t running = 0, total = 0;
    readLoadAvg(rs, l1, l5, l15, running, total);
    return total;
}

int32_t listedProcesses(const std::string &proc) {
    DIR *dir = ::opendir(proc.c_str());
    if (!dir) return -1;
    int32_t n = 0;
    while (struct dirent *e = ::readdir(dir)) n += isPidName(e->d_name);
    ::closedir(dir);
    return n;
}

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

// After the first listing the count may come from the link count of /proc;
// either way it is the number of process folders. A process that begins as
// another ends between the two listings leaves them equal and the count one
// off, so the closest of a few tries must be within one (an offset or a
// count of threads is off by more); on a quiet machine it is exact. The
// kernel's count also holds processes still being made or released, so
// under heavy churn the tries are spread over up to two seconds to find a
// quieter moment.
TEST_F(LiveMachine, ProcessCountIsTheNumberOfProcessFolders) {
    taskTotal(rs());
    int32_t closest = -1;
    for (int attempt = 0; attempt < 200 && closest != 0; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int32_t before = listedProcesses("/proc");
        const int32_t total = taskTotal(rs());
        if (listedProcesses("/proc") != before) continue; // a process began or ended meanwhile
        const int32_t off = total > before ? total - before : before - total;
        if (closest < 0 || off < closest) closest = off;
    }
    if (closest < 0) GTEST_SKIP() << "processes kept beginning and ending";
    EXPECT_LE(closest, 1);
}

// The /proc of a child pid namespace has the host's process count in its link
// count: the count is that namespace's own (needs the privilege to make the
// namespaces; skipped otherwise).
TEST_F(LiveMachine, ProcessCountOfAChildPidNamespaceIsItsOwn) {
    char dir[] = "/tmp/tarn-procns-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit codes: 0 pass, 77 no namespaces to be had, 10+ the failed step.
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) ::_exit(77);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        pid_t init = ::fork(); // process 1 of the new namespace
        if (init < 0) ::_exit(10);
        if (init == 0) {
            if (::mount("proc", dir, "proc", 0, nullptr) != 0) ::_exit(77);
            int64_t now = 1;
            ReaderRoots roots;
            roots.proc = dir;
            ReaderState state(roots, [&] { return now; });
            if (taskTotal(state) != 1) ::_exit(11);
            pid_t sleeper = ::fork();
            if (sleeper == 0) {
                ::pause();
                ::_exit(0);
            }
            now += int64_t{kTaskCountMaxAgeMs} * 1000000;
            const int32_t two = taskTotal(state);
            ::kill(sleeper, SIGKILL);
            ::waitpid(sleeper, nullptr, 0);
            ::umount(dir);
            ::_exit(two == 2 ? 0 : 12);
        }
        int status = 0;
        if (::waitpid(init, &status, 0) != init || !WIFEXITED(status)) ::_exit(13);
        ::_exit(WEXITSTATUS(status));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::rmdir(dir);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private pid namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
