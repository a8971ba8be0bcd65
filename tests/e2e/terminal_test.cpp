// The real program in a real terminal: the frame appears at several sizes
// with this machine's host name, interfaces and disks, survives a resize,
// ends on "q" and on the quit signals with status 0, and leaves the
// terminal as it found it.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "e2e/tmux.h"

namespace {

namespace fs = std::filesystem;

bool startsWith(const std::string &s, const std::string &p) {
    return s.rfind(p, 0) == 0;
}

std::string readLine(const fs::path &p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

std::string machineName() {
    char buf[256] = "";
    ::gethostname(buf, sizeof buf - 1);
    return buf;
}

// Interfaces the monitor lists: everything but loopback, the idle tunnel
// devices, traffic mirrors and container pair ends.
std::set<std::string> realInterfaces() {
    static const std::set<std::string> kIdle = {"sit0",    "tunl0",     "ip6tnl0", "gre0",
                                                "gretap0", "erspan0",   "ip_vti0", "ip6_vti0",
                                                "ip6gre0", "ip6erspan0"};
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator("/sys/class/net")) {
        const std::string n = e.path().filename();
        if (readLine(e.path() / "type") == "772" || kIdle.count(n) || startsWith(n, "ifb") ||
            startsWith(n, "veth"))
            continue;
        out.insert(n);
    }
    return out;
}

std::set<std::string> realDisks() {
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator("/sys/block")) {
        const std::string n = e.path().filename();
        bool isVirtual = false;
        for (const char *p : {"loop", "ram", "zram", "dm-", "md", "nbd"})
            isVirtual |= startsWith(n, p);
        if (!isVirtual) out.insert(n);
    }
    return out;
}

// The first word of every Net panel row (rows that carry "  RX ").
std::set<std::string> shownInterfaces(const Tmux::Screen &s) {
    std::set<std::string> out;
    for (const std::string &r : s) {
        // An interface row: the selection mark or a blank, the name, its
        // rates (a graph label names "RX" after other words).
        const size_t rx = r.find("  RX ");
        if (rx == std::string::npos || r.size() < 2 || (r[0] != '>' && r[0] != ' ')) continue;
        std::string name = r.substr(1, rx - 1);
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty() && name.find(' ') == std::string::npos) out.insert(name);
    }
    return out;
}

std::string startTarn(Tmux &t) {
    t.line(Tmux::quote(TARN_BINARY) + "; echo EXIT=$?");
    return "EXIT=0";
}

// The terminal after the program ended: cursor shown, normal screen, input
// echoed and read by lines.
void expectTerminalRestored(Tmux &t) {
    EXPECT_EQ(t.format("cursor_flag"), "1");
    EXPECT_EQ(t.format("alternate_on"), "0");
    t.line("echo us''able");
    EXPECT_TRUE(t.waitForText("usable"));
    EXPECT_NE(t.text().find("echo us''able"), std::string::npos) << "typed text is echoed";
}

struct Size {
    int w, h;
};

class TerminalRun : public ::testing::TestWithParam<Size> {};

TEST_P(TerminalRun, FrameOfThisMachineSurvivesResizeAndQuits) {
    const int w = GetParam().w, h = GetParam().h;
    Tmux t(w, h);
    ASSERT_TRUE(t.ok());
    const std::string done = startTarn(t);
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return isTarnFrame(s, w, h); })) << t.text();
    EXPECT_EQ(t.format("cursor_flag"), "0") << "cursor hidden while running";

    const Tmux::Screen s = t.screen();
    const std::string title = ("tarn@" + machineName()).substr(0, std::min(w - 1, 26));
    EXPECT_TRUE(startsWith(s.front(), title)) << s.front();
    if (h >= 24) {
        // The interfaces shown are this machine's, the disks all of them.
        const std::set<std::string> real = realInterfaces(), shown = shownInterfaces(s);
        if (real.empty()) {
            EXPECT_NE(t.text().find("no interfaces"), std::string::npos);
        } else {
            ASSERT_FALSE(shown.empty()) << t.text();
            for (const std::string &n : shown) EXPECT_TRUE(real.count(n)) << n << " is not real";
        }
        const std::set<std::string> disks = realDisks();
        if (disks.empty()) {
            EXPECT_NE(t.text().find("no block devices"), std::string::npos);
        }
        for (const std::string &d : disks)
            EXPECT_NE(t.text().find(" " + d + " "), std::string::npos) << d << "\n" << t.text();
    }

    // A handled key is drawn at once.
    t.key("Tab");
    EXPECT_TRUE(t.waitFor([&](const Tmux::Screen &n) {
        return n.size() == static_cast<size_t>(h) && startsWith(n.back(), "  tarn | focus: Net");
    })) << t.text();

    t.resize(w + 20, h + 6);
    EXPECT_TRUE(t.waitFor([&](const Tmux::Screen &n) { return isTarnFrame(n, w + 20, h + 6); }))
        << t.text();
    t.resize(w, h);
    EXPECT_TRUE(t.waitFor([&](const Tmux::Screen &n) { return isTarnFrame(n, w, h); }));

    t.key("q");
    ASSERT_TRUE(t.waitForText(done)) << t.text();
    expectTerminalRestored(t);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalRun,
                         ::testing::Values(Size{80, 24}, Size{120, 40}, Size{40, 12}),
                         [](const auto &info) {
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

// The pid of the program the pane's shell runs in the foreground.
pid_t childOf(const std::string &shellPid) {
    std::ifstream in("/proc/" + shellPid + "/task/" + shellPid + "/children");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

struct QuitCase {
    const char *name;
    int signal; // 0: a key
    const char *key;
};

class QuitBy : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitBy, OrderlyExitWithStatusZero) {
    const QuitCase c = GetParam();
    Tmux t(80, 24);
    ASSERT_TRUE(t.ok());
    const std::string done = startTarn(t);
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) { return isTarnFrame(s, 80, 24); }));
    if (c.signal) {
        const pid_t pid = childOf(t.format("pane_pid"));
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, c.signal), 0);
    } else {
        t.key(c.key);
    }
    ASSERT_TRUE(t.waitForText(done)) << t.text();
    expectTerminalRestored(t);
    // The settings are saved on the way out of a terminal run.
    EXPECT_TRUE(fs::exists(t.dir() / "config" / "tarn" / "tarn.conf"));
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitBy,
                         ::testing::Values(QuitCase{"ShiftQ", 0, "Q"}, QuitCase{"CtrlC", 0, "C-c"},
                                           QuitCase{"Sigterm", SIGTERM, nullptr},
                                           QuitCase{"Sighup", SIGHUP, nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

// Ctrl-Z gives the shell its terminal back as it was (normal screen, cursor
// shown, no mouse reporting, typed text echoed); fg brings the display back
// and draws it whole.
TEST(SuspendRun, CtrlZHandsTheTerminalBackAndFgDrawsAgain) {
    Tmux t(80, 24);
    ASSERT_TRUE(t.ok());
    // Without a command after it: the shell goes on with a list once a job
    // in it stops.
    t.line(Tmux::quote(TARN_BINARY));
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) { return isTarnFrame(s, 80, 24); }))
        << t.text();
    ASSERT_EQ(t.format("mouse_any_flag"), "1");

    t.key("C-z");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &) { return t.promptShown(); })) << t.text();
    EXPECT_EQ(t.format("cursor_flag"), "1");
    EXPECT_EQ(t.format("mouse_any_flag"), "0");
    t.line("echo sus''pended");
    EXPECT_TRUE(t.waitForText("suspended")) << t.text();

    t.line("fg");
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) { return isTarnFrame(s, 80, 24); }))
        << t.text();
    EXPECT_EQ(t.format("alternate_on"), "1");
    EXPECT_EQ(t.format("cursor_flag"), "0");
    EXPECT_EQ(t.format("mouse_any_flag"), "1");
    t.key("Tab"); // keys are read one at a time again
    EXPECT_TRUE(t.waitFor([](const Tmux::Screen &n) {
        return !n.empty() && startsWith(n.back(), "  tarn | focus: Net");
    })) << t.text();

    t.key("q");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &) { return t.promptShown(); })) << t.text();
    expectTerminalRestored(t);
}

} // namespace

namespace {

// A port that was free a moment ago (bound to port 0, then released).
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

TEST(RemoteView, WaitingScreenWhileTheRemoteIsUnreachable) {
    const int port = freePort();
    ASSERT_GT(port, 0);
    Tmux t(80, 24);
    ASSERT_TRUE(t.ok());
    t.line(Tmux::quote(TARN_BINARY) + " -r 127.0.0.1:" + std::to_string(port) + "; echo EXIT=$?");
    const std::string msg = "waiting for data from 127.0.0.1 ...";
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return s.size() == 24 && s[12].find(msg) == (80 - msg.size()) / 2 &&
               s[1].rfind("remote 127.0.0.1 unreachable: ", 0) == 0 &&
               s[23].rfind("  tarn | focus: ", 0) == 0;
    })) << t.text();
    const Tmux::Screen s = t.screen();
    EXPECT_TRUE(startsWith(s[0], "tarn@127.0.0.1 ")) << s[0];
    for (int r = 2; r < 23; ++r) {
        if (r == 12) continue;
        EXPECT_EQ(s[r].find_first_not_of(' '), std::string::npos) << "row " << r << ": " << s[r];
    }
    t.key("q");
    EXPECT_TRUE(t.waitForText("EXIT=0"));
}

TEST(RemoteView, ShowsAnotherInstanceServingOnLoopback) {
    const int port = freePort();
    ASSERT_GT(port, 0);
    Tmux t(120, 30);
    ASSERT_TRUE(t.ok());
    // A headless instance serving on loopback, and a terminal one viewing it.
    t.line(Tmux::quote(TARN_BINARY) + " -d -b 127.0.0.1 -l " + std::to_string(port) +
           " 2>server.err & " + Tmux::quote(TARN_BINARY) + " -r 127.0.0.1:" + std::to_string(port) +
           "; echo EXIT=$?; kill %1; wait");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return isTarnFrame(s, 120, 30) && s[0].rfind("tarn@" + machineName() + " ", 0) == 0 &&
               s[2].rfind("CPU[", 0) == 0;
    })) << t.text();
    EXPECT_EQ(t.screen()[1].find("unreachable"), std::string::npos);
    EXPECT_NE(t.screen()[29].find(" | remote 127.0.0.1"), std::string::npos);
    t.key("q");
    EXPECT_TRUE(t.waitForText("EXIT=0")) << t.text();
}

} // namespace
