// The process panel in a real terminal (tmux): a sleep this test starts
// shows up, the filter and the orders act on it, the signal prompt needs the
// user's confirmation, and a relay's key presses can neither open the
// prompt nor send a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include "e2e/tmux.h"
#include "relay.h"

extern char **environ;

using namespace nettest;

namespace {

// A sleep owned by the test, ended (by its pid) when the test ends.
class OwnSleep {
public:
    explicit OwnSleep(const char *seconds) {
        char *argv[] = {const_cast<char *>("sleep"), const_cast<char *>(seconds), nullptr};
        if (posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~OwnSleep() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    bool alive() {
        if (reaped_) return false;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        return !reaped_;
    }
    int endedBy() const { return signal_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int signal_ = 0;
};

bool anyRowHas(const Tmux::Screen &s, const std::string &text) {
    for (const std::string &row : s)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

TEST(ProcPanelTerminal, FindFilterSortAndSignalAnOwnSleep) {
    constexpr int kW = 140, kH = 44;
    OwnSleep sleeper("86399.123456"); // the argument is what the filter looks for
    ASSERT_GT(sleeper.pid(), 0);
    const std::string pid = std::to_string(sleeper.pid());

    Tmux t(kW, kH);
    ASSERT_TRUE(t.ok());
    Relay relay("proc-token");
    t.line(relay.pusherLine());
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return isTarnFrame(s, kW, kH) && anyRowHas(s, "Proc  by cpu") && relay.opened() >= 1;
    })) << t.text();

    t.key("/");
    ASSERT_TRUE(t.waitForText("Filter processes")) << t.text();
    t.line("86399.123456");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return anyRowHas(s, "Proc  by cpu, filter \"86399.123456\"") &&
               anyRowHas(s, "sleep 86399.123456") && anyRowHas(s, " " + pid + " ");
    })) << t.text();

    // The order key cycles, the reverse key turns it round; the sleep stays.
    t.key("o");
    ASSERT_TRUE(t.waitForText("Proc  by mem, filter")) << t.text();
    t.key("O");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return anyRowHas(s, "Proc  by mem (reversed), filter") &&
               anyRowHas(s, "sleep 86399.123456");
    })) << t.text();

    // A relay focuses the panel and presses the signal key: nothing opens.
    relay.send(R"({"cmd":"focus","panel":"proc"},{"cmd":"key","key":"x"},{"cmd":"key","key":"t"})");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, kH - 1, "focus: Proc") && anyRowHas(s, "(reversed), tree");
    })) << t.text();
    EXPECT_FALSE(anyRowHas(t.screen(), "Send TERM")) << t.text();
    EXPECT_TRUE(sleeper.alive());

    // The user's key asks first; any key but y or k says no.
    t.key("x");
    ASSERT_TRUE(t.waitForText("Send TERM to " + pid + " (sleep)? y: TERM, k: KILL")) << t.text();
    t.key("n");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return rowHas(s, 1, "no signal sent"); }))
        << t.text();
    EXPECT_TRUE(sleeper.alive());

    t.key("x");
    ASSERT_TRUE(t.waitForText("Send TERM to " + pid)) << t.text();
    t.key("y");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 1, "sent TERM to " + pid + " (sleep)");
    })) << t.text();
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &) { return !sleeper.alive(); }));
    EXPECT_EQ(sleeper.endedBy(), SIGTERM);

    t.key("q");
    EXPECT_TRUE(t.waitForText("exit=0")) << t.text();
}

} // namespace
