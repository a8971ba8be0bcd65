// The host name is looked up again when the kernel signals a change: in a
// private UTS namespace of a child process (needs the privilege to make one;
// skipped otherwise), each sethostname shows in the next reading.
#include <gtest/gtest.h>

#include <cstring>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/readers.h"

namespace {

TEST(HostName, EachChangeShowsInTheNextReading) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit codes: 0 pass, 77 no namespace to be had, 10+ the failed step.
        if (::unshare(CLONE_NEWUTS) != 0) ::_exit(77);
        ReaderState rs;
        std::string name;
        int step = 10;
        for (const char *set : {"tarn-host-a", "tarn-host-b", "tarn-host-b", "tarn-host-c"}) {
            if (::sethostname(set, std::strlen(set)) != 0) ::_exit(77);
            for (int again = 0; again < 2; ++again) {
                readHostName(rs, name);
                if (name != set) ::_exit(step);
            }
            ++step;
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private UTS namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
