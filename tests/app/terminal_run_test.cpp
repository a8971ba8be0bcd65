// The terminal mode end to end: the real program in a tmux pane of fixed
// size, driven by keys and read back from the pane.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "metrics/host.h"
#include "netroles/net_test_util.h"
#include "process_runner.h"
#include "support/test_files.h"

namespace {

using testfiles::fileText;

std::string shellQuote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A loopback port that was free a moment ago.
std::string freeLoopbackPort() {
    return std::to_string(nettest::freePort());
}

// One tmux server of its own (socket in the test's folder) with one pane
// running tarn; the pane's shell records tarn's exit status in a file.
class TmuxTarn {
public:
    // `env`: more NAME=value words for tarn's environment (quoted already).
    TmuxTarn(const TempDir &dir, const std::vector<std::string> &args, const std::string &env = "")
        : dir_(dir) {
        socket_ = dir.file("tmux.sock");
        std::string cmd = "cd " + shellQuote(dir.path()) + " && " + env + (env.empty() ? "" : " ") +
                          "XDG_CONFIG_HOME=" + shellQuote(dir.file("config")) +
                          " XDG_STATE_HOME=" + shellQuote(dir.file("state")) +
                          " TMPDIR=" + shellQuote(dir.path()) + " " + shellQuote(TARN_BINARY);
        for (const auto &a : args) cmd += " " + shellQuote(a);
        cmd += "; echo $? > " + shellQuote(dir.file("exit.txt")) + "; sleep 30";
        ok_ = tmux("new-session -d -x 100 -y 30 -e TERM=xterm-256color " + shellQuote(cmd)) == 0;
    }
    ~TmuxTarn() { tmux("kill-server"); }
    bool started() const { return ok_; }

    std::string screen() {
        std::string out;
        FILE *p = ::popen(
            ("tmux -S " + shellQuote(socket_) + " capture-pane -p 2>/dev/null").c_str(), "r");
        if (!p) return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        ::pclose(p);
        return out;
    }
    // Polls the pane until it shows `text`; false after timeoutMs.
    bool waitForText(const std::string &text, int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void keys(const std::string &k) { tmux("send-keys " + k); }
    // tarn's exit status once it has ended; -1 after timeoutMs.
    int waitForExit(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            std::string s = fileText(dir_.file("exit.txt"));
            if (!s.empty() && s.back() == '\n') return std::stoi(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    int tmux(const std::string &args) {
        return std::system(
            ("tmux -S " + shellQuote(socket_) + " " + args + " >/dev/null 2>&1").c_str());
    }
    const TempDir &dir_;
    std::string socket_;
    bool ok_ = false;
};

TEST(TerminalRun, DrawsTheMachineAndQuitsCleanlyOnQ) {
    TempDir dir;
    TmuxTarn tarn(dir, {"-i", "0.1"});
    ASSERT_TRUE(tarn.started());
    ASSERT_TRUE(tarn.waitForText(hostname(), 10000)) << tarn.screen();
    // The harness does notice a frame that is not there.
    EXPECT_FALSE(tarn.waitForText("no such text on any frame", 300));

    tarn.keys("q");
    EXPECT_EQ(tarn.waitForExit(5000), 0) << tarn.screen();
    // The settings were saved at exit; the log ends with the clean exit.
    EXPECT_FALSE(fileText(dir.file("config/tarn/tarn.conf")).empty());
    std::string log = fileText(dir.file("state/tarn/tarn.log"));
    std::string tail = "] clean exit\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
}

// A dotfile manager's settings file is a link: the save at exit rewrites
// its target and keeps the link.
TEST(TerminalRun, SavesThroughASymlinkedSettingsFile) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("dotfiles"));
    std::filesystem::create_directories(dir.file("config/tarn"));
    const std::string target = dir.file("dotfiles/tarn.conf");
    { std::ofstream(target) << "net_h = 5\nserve_token = keep-me\n"; }
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = dir.file("config/tarn/tarn.conf");
    std::filesystem::create_symlink("../../dotfiles/tarn.conf", link);
    TmuxTarn tarn(dir, {"-i", "0.1"});
    ASSERT_TRUE(tarn.started());
    ASSERT_TRUE(tarn.waitForText(hostname(), 10000)) << tarn.screen();
    tarn.keys("q");
    EXPECT_EQ(tarn.waitForExit(5000), 0) << tarn.screen();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    const std::string saved = fileText(target);
    EXPECT_NE(saved.find("net_h = 5\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("serve = off\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("serve_token = keep-me\n"), std::string::npos) << saved;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Roles given on the command line are for that run: the settings file keeps
// its own, so that a later run does not push or serve because of this one.
TEST(TerminalRun, CommandLineRolesAreNotSaved) {
    TempDir dir;
    const std::string port = freeLoopbackPort();
    TmuxTarn tarn(dir, {"-i", "0.1", "--push", "http://127.0.0.1:9/push", "--push-token", "t",
                        "--push-interval", "5", "-l", port, "-b", "127.0.0.1"});
    ASSERT_TRUE(tarn.started());
    ASSERT_TRUE(tarn.waitForText("serving :" + port, 10000)) << tarn.screen();
    tarn.keys("q");
    EXPECT_EQ(tarn.waitForExit(5000), 0) << tarn.screen();
    const std::string saved = fileText(dir.file("config/tarn/tarn.conf"));
    EXPECT_NE(saved.find("serve = off\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("serve_port = 7331\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("serve_bind = 0.0.0.0\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("push"), std::string::npos) << saved;
}

// A viewer with a push URL in its settings says that it does not push.
TEST(TerminalRun, AViewerWithASavedPushUrlSaysItDoesNotPush) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("config/tarn"));
    {
        std::ofstream(dir.file("config/tarn/tarn.conf"))
            << "push = http://127.0.0.1:9/push\npush_token = t\n";
    }
    // The remote accepts and never answers: a refused connection would put
    // its own message in the status row at once, in place of the notice.
    int silentPort = 0;
    const int silent = nettest::listenLoopback(4, silentPort);
    ASSERT_GE(silent, 0);
    const std::string remote = "127.0.0.1:" + std::to_string(silentPort);
    TmuxTarn tarn(dir, {"-i", "0.1", "-r", remote});
    ASSERT_TRUE(tarn.started());
    EXPECT_TRUE(tarn.waitForText("not pushing: this view shows a remote", 10000)) << tarn.screen();
    tarn.keys("q");
    EXPECT_EQ(tarn.waitForExit(5000), 0) << tarn.screen();
    // The saved push URL stays for the runs that show this machine.
    EXPECT_NE(fileText(dir.file("config/tarn/tarn.conf")).find("push = http://127.0.0.1:9/push\n"),
              std::string::npos);
    ::close(silent);
}

TEST(TerminalRun, IgnoredSettingsLinesShowAHintAtStartUp) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("config/tarn"));
    { std::ofstream(dir.file("config/tarn/tarn.conf")) << "theme = nosuchtheme\ntheem = nord\n"; }
    TmuxTarn tarn(dir, {"-i", "0.1"});
    ASSERT_TRUE(tarn.started());
    EXPECT_TRUE(tarn.waitForText("tarn.conf: 2 lines ignored, see the log", 10000))
        << tarn.screen();
    tarn.keys("q");
    EXPECT_EQ(tarn.waitForExit(5000), 0) << tarn.screen();
    const std::string log = fileText(dir.file("state/tarn/tarn.log"));
    EXPECT_NE(log.find("] tarn.conf:1: theme: unreadable value 'nosuchtheme'\n"), std::string::npos)
        << log;
}

// The crypto library is loaded only for the features that need it: with no
// loadable one (a broken file found first on the library path), the monitor
// starts and runs, and the push it was asked for is refused with the reason.
TEST(TerminalRun, RunsWithoutTheCryptoLibraryAndSaysWhyItDoesNotPush) {
#if defined(TARN_EMULATED)
    GTEST_SKIP() << "the emulator sets the guest's library path itself";
#endif
    TempDir dir;
    std::filesystem::create_directories(dir.file("lib"));
    { std::ofstream(dir.file("lib/libgcrypt.so.20")) << "not a library\n"; }
    TmuxTarn tarn(dir, {"-i", "0.1", "--push", "http://127.0.0.1:9/push", "--push-token", "t"},
                  "LD_LIBRARY_PATH=" + shellQuote(dir.file("lib")));
    ASSERT_TRUE(tarn.started());
    EXPECT_TRUE(tarn.waitForText("push disabled: libgcrypt could not be loaded", 10000))
        << tarn.screen();
    EXPECT_TRUE(tarn.waitForText(hostname(), 2000)) << tarn.screen();
    tarn.keys("q");
    EXPECT_EQ(tarn.waitForExit(5000), 0) << tarn.screen();
}

TEST(TerminalRun, CapitalQQuitsToo) {
    TempDir dir;
    TmuxTarn tarn(dir, {});
    ASSERT_TRUE(tarn.started());
    ASSERT_TRUE(tarn.waitForText(hostname(), 10000)) << tarn.screen();
    tarn.keys("Q");
    EXPECT_EQ(tarn.waitForExit(5000), 0) << tarn.screen();
}

// The pid from the start-up trace line "tarn start (pid N)".
pid_t tracedPid(const std::string &log) {
    const std::string key = "tarn start (pid ";
    size_t at = log.find(key);
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::stol(log.substr(at + key.size())));
}

TEST(TerminalRun, QuitSignalEndsTheLoopCleanly) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        TmuxTarn tarn(dir, {});
        ASSERT_TRUE(tarn.started());
        ASSERT_TRUE(tarn.waitForText(hostname(), 10000)) << tarn.screen();
        pid_t pid = tracedPid(fileText(dir.file("state/tarn/tarn.log")));
        ASSERT_GT(pid, 0);
        ::kill(pid, sig);
        EXPECT_EQ(tarn.waitForExit(5000), 0) << tarn.screen();
        std::string log = fileText(dir.file("state/tarn/tarn.log"));
        EXPECT_NE(log.find("] clean exit\n"), std::string::npos) << log;
    }
}

} // namespace
