// The interactive monitor in a real terminal (tmux): the network keys with
// their prompts, and a relay's commands taking effect on the screen.
#include <gtest/gtest.h>

#include "crypto/sha256.h"
#include "e2e/tmux.h"
#include "metrics/host.h"
#include "net/gzip.h"
#include "net/json_document.h"
#include "net_test_util.h"
#include "relay.h"
#include "tarn_process.h"

using namespace nettest;

namespace {

// Row of the Net panel's title, or -1.
int netTitleRow(const Tmux::Screen &s) {
    for (size_t i = 1; i + 1 < s.size(); ++i)
        if (s[i].rfind("Net", 0) == 0) return static_cast<int>(i);
    return -1;
}

TEST(TerminalNetwork, KeysAndRelayCommandsChangeWhatIsShown) {
    constexpr int kW = 150, kH = 32;
    Tmux t(kW, kH);
    ASSERT_TRUE(t.ok());
    Relay relay("term-token");
    Peer fake([](const Request &) {
        MetricsSnapshot s;
        s.host = "shown-remote";
        return httpReply("200 OK", snapshotToJson(s));
    });
    // The remote the relay will point the view at, which the user allows.
    int refusing = 0;
    const int holder = reserveRefusingPort(refusing);
    std::filesystem::create_directories(t.dir() / "config" / "tarn");
    std::ofstream(t.dir() / "config" / "tarn" / "tarn.conf")
        << "relay_connect = 127.0.0.1:" << refusing << ", 127.0.0.1:" << fake.port << "\n";
    t.line(relay.pusherLine("-b 127.0.0.1"));
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return isTarnFrame(s, kW, kH) && rowHas(s, kH - 1, " | push");
    })) << t.text();
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &) { return relay.opened() >= 1; }));

    // (The pane capture drops trailing blanks, so prompts are matched without
    // their final space.)
    // Key "s": port and bind prompts, then the status and the footer.
    const int port = freePort();
    t.key("s");
    ASSERT_TRUE(t.waitForText("Serve port [7331]:")) << t.text();
    t.line(std::to_string(port));
    ASSERT_TRUE(t.waitForText("Bind [127.0.0.1]:")) << t.text();
    t.key("Enter");
    const std::string serving = "serving on 127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 1, serving) && rowHas(s, kH - 1, " | serving :" + std::to_string(port));
    })) << t.text();
    EXPECT_EQ(statusLine(roundTrip(port, "GET /api HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    t.key("s");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return rowHas(s, 1, "serving stopped"); }));

    // Key "c" with a target that does not parse.
    t.key("c");
    ASSERT_TRUE(t.waitForText("Connect to [host:port[/NAME]]:"));
    t.line("nohost:");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 1, "invalid host:port 'nohost:'");
    })) << t.text();

    // Relay commands: theme, focus by key, resize.
    relay.send(R"({"cmd":"theme","name":"dark"},{"cmd":"key","key":"\t"})");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 0, "[dark]") && rowHas(s, kH - 1, "focus: Net");
    })) << t.text();
    const int before = netTitleRow(t.screen());
    ASSERT_GT(before, 0) << t.text();
    relay.send(R"({"cmd":"resize","delta":3})");
    EXPECT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return netTitleRow(s) == before - 3; }))
        << t.text();

    // A refusing relay shows in the footer until it accepts again.
    relay.refuse(true);
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, kH - 1, " | push ! HTTP/1.1 403 Forbidden");
    })) << t.text();
    relay.refuse(false);
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, kH - 1, " | push") && !rowHas(s, kH - 1, " | push !");
    })) << t.text();

    // A remote nobody answers: the waiting screen and the reason.
    relay.send(R"({"cmd":"connect","target":"127.0.0.1:)" + std::to_string(refusing) + R"("})");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 1,
                      "remote 127.0.0.1 unreachable: connection refused to 127.0.0.1:" +
                          std::to_string(refusing) + " (retrying)") &&
               rowHas(s, kH / 2, "waiting for data from 127.0.0.1 ...");
    })) << t.text();
    close(holder);

    // Connect (replacing that poller) and disconnect from the relay: the
    // header follows.
    relay.send(R"({"cmd":"connect","target":"127.0.0.1:)" + std::to_string(fake.port) + R"("})");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 0, "tarn@shown-remote") &&
               rowHas(s, kH - 1, " | remote 127.0.0.1:" + std::to_string(fake.port));
    })) << t.text();
    t.key("c");
    EXPECT_TRUE(t.waitFor(
        [&](const Tmux::Screen &s) { return rowHas(s, 1, "already connected to 127.0.0.1"); }));
    t.key("d");
    EXPECT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 0, "tarn@" + hostname()) && !rowHas(s, kH - 1, " | remote");
    })) << t.text();

    relay.send(R"({"cmd":"quit"})");
    EXPECT_TRUE(t.waitForText("exit=0")) << t.text();
}

// A relay that does not name the push its reply answers still has its
// commands run, and the terminal says once that its replies are not bound.
TEST(TerminalNetwork, ARelayThatDoesNotBindItsRepliesIsServedAndNamed) {
    constexpr int kW = 120, kH = 30;
    Tmux t(kW, kH);
    ASSERT_TRUE(t.ok());
    Relay relay("unbound-token");
    relay.echoNonces(false);
    t.line(relay.pusherLine());
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return isTarnFrame(s, kW, kH) && rowHas(s, 1, "relay does not bind its replies");
    })) << t.text();
    relay.send(R"({"cmd":"quit"})");
    EXPECT_TRUE(t.waitForText("exit=0")) << t.text();
}

// Once the relay has named a push, a reply that does not is not run; the
// terminal says so instead of dropping the commands silently.
TEST(TerminalNetwork, AnUnboundReplyAfterBoundOnesIsIgnoredAndNamed) {
    constexpr int kW = 120, kH = 30;
    Tmux t(kW, kH);
    ASSERT_TRUE(t.ok());
    Relay relay("bound-token");
    t.line(relay.pusherLine());
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return isTarnFrame(s, kW, kH); }))
        << t.text();
    // Two replies named their push (the third request shows the second
    // reply was read).
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &) { return relay.opened() >= 3; }));
    relay.echoNonces(false);
    relay.send(R"({"cmd":"quit"})");
    EXPECT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 1, "relay's commands ignored: its reply does not name this push");
    })) << t.text();
    t.key("q");
    EXPECT_TRUE(t.waitForText("exit=0")) << t.text();
}

TEST(TerminalNetwork, TheConnectPromptShowsOneHostBehindARelay) {
    constexpr int kW = 150, kH = 32;
    const int relayPort = freePort();
    // The relay demands a token of its viewers: "st".
    TarnProcess relay({"-d", "-l", std::to_string(relayPort), "-b", "127.0.0.1", "-t", "st",
                       "--push-token", "rt"});
    ASSERT_TRUE(relay.waitForStderr("serving on 127.0.0.1:" + std::to_string(relayPort)))
        << relay.stderrText();
    // Two pushes a moment apart: a push period of about 0.1 s, so the host
    // is stale 3 s (the least stale time) after the second.
    const crypto::Key key = crypto::sha256(std::string("rt"));
    MetricsSnapshot pushed;
    pushed.host = "pushed-web";
    std::string frame;
    for (int i = 0; i < 2; ++i) {
        // Each push is a frame of its own (the same frame twice is a replay).
        ASSERT_TRUE(sealGzip(key, snapshotToJson(pushed), frame));
        ASSERT_EQ(
            statusLine(roundTrip(relayPort, "POST /push HTTP/1.1\r\nContent-Length: " +
                                                std::to_string(frame.size()) + "\r\n\r\n" + frame)),
            "HTTP/1.1 200 OK");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    Tmux t(kW, kH);
    ASSERT_TRUE(t.ok());
    t.line(std::string(TARN_BINARY) + " -i 0.2; echo exit=$?");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return isTarnFrame(s, kW, kH); }))
        << t.text();
    const std::string target = "127.0.0.1:" + std::to_string(relayPort) + "/pushed-web";
    // No token typed and none in the settings: the relay refuses, and the
    // status row says so.
    t.key("c");
    ASSERT_TRUE(t.waitForText("Connect to [host:port[/NAME]]:"));
    t.line(target);
    ASSERT_TRUE(t.waitForText("Token [none]:")) << t.text();
    t.key("Enter");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 1, "remote 127.0.0.1 refused the token");
    })) << t.text();
    t.key("d");
    // The token typed is masked and used.
    t.key("c");
    ASSERT_TRUE(t.waitForText("Connect to [host:port[/NAME]]:"));
    t.line(target);
    ASSERT_TRUE(t.waitForText("Token [none]:")) << t.text();
    t.type("st");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, kH - 1, "Token [none]: **");
    })) << t.text();
    EXPECT_FALSE(rowHas(t.screen(), kH - 1, "st")) << "the token shows as it is typed";
    t.key("Enter");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 0, "tarn@pushed-web") && rowHas(s, kH - 1, " | remote " + target);
    })) << t.text();
    // The host stops pushing: the relay answers and says for how long.
    EXPECT_TRUE(t.waitFor(
        [&](const Tmux::Screen &s) {
            return rowHas(s, 1, "pushed-web: no push for ") &&
                   rowHas(s, 1, " s (relay 127.0.0.1 reachable)") && !rowHas(s, 1, "old");
        },
        10000))
        << t.text();
    t.key("q");
    EXPECT_TRUE(t.waitForText("exit=0")) << t.text();
    EXPECT_EQ(relay.interrupt(), 0);
}

} // namespace
