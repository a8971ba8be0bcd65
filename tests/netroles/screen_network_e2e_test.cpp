// Network states on the screen of the real program in tmux: a failing push
// stays visible in an 80-column footer, a remote view waiting for data shows
// no invented figures, and a machine without swap says so.
#include <gtest/gtest.h>

#include "e2e/tmux.h"
#include "metrics/model.h"
#include "net/json_document.h"
#include "net_test_util.h"

using namespace nettest;

namespace {

TEST(ScreenNetwork, FailingPushIsShownInAnEightyColumnFooter) {
    int port = 0;
    // The descriptor is held until the end of the test, so that the port stays reserved and goes
    // on refusing connections.
    const int holder = reserveRefusingPort(port);
    ASSERT_GE(holder, 0);
    Tmux t(80, 24);
    ASSERT_TRUE(t.ok());
    const std::string target = "127.0.0.1:" + std::to_string(port);
    // The shell prints the exit status once the program has left, which lets the test see on the
    // screen that "q" ended it with 0.
    t.line(std::string(TARN_BINARY) + " --push http://" + target +
           "/in -t tok --push-interval 0.1; echo exit=$?");
    const std::string failing = "  tarn | focus: Disk | push ! connection refused to " + target;
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return isTarnFrame(s, 80, 24) && s.back().rfind(failing, 0) == 0;
    })) << t.text();
    // The long error takes up much of the 80 columns, and the help hint must still fit behind it.
    EXPECT_NE(t.screen().back().find("| h help"), std::string::npos) << "help hint kept";
    t.key("q");
    EXPECT_TRUE(t.waitForText("exit=0")) << t.text();
    close(holder);
}

TEST(ScreenNetwork, WaitingRemoteHeaderThenTheRemoteWithoutSwap) {
    // Atomic because the peer's handler may read it on another thread while the test sets it.
    std::atomic<bool> answer{false};
    Peer fake([&](const Request &) {
        if (!answer.load()) return httpReply("503 Service Unavailable", "");
        MetricsSnapshot s;
        s.host = "swapless";
        // 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as "1:02:05" below.
        s.sys.uptime = 3725;
        s.sys.procsRunning = 2;
        s.sys.procsTotal = 99;
        s.sys.mem.total = 16 * 1024 * 1024;
        s.sys.mem.used = 4 * 1024 * 1024;
        // Zero total swap is what must turn the Swap row into "no swap".
        s.sys.mem.swapTotal = 0;
        return httpReply("200 OK", snapshotToJson(s));
    });
    Tmux t(100, 30);
    ASSERT_TRUE(t.ok());
    t.line(std::string(TARN_BINARY) + " -i 0.1 -r 127.0.0.1:" + std::to_string(fake.port) +
           "; echo exit=$?");
    // Both texts must be on the same screen: the waiting note on row 15, halfway down the 30 rows,
    // and the reason for the failure on row 1.
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 15, "waiting for data from 127.0.0.1 ...") &&
               rowHas(s, 1, "unreachable: HTTP/1.1 503");
    })) << t.text();
    const std::string header = t.screen().front();
    EXPECT_EQ(header.rfind("tarn@127.0.0.1   no data received yet ", 0), 0u) << header;
    // Before the first document there is no uptime to show, so the label must be missing too.
    EXPECT_EQ(header.find("Uptime"), std::string::npos) << header;

    // From here on the peer sends a snapshot; the program polls every 0.1 s and must recover
    // without a restart.
    answer = true;
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return isTarnFrame(s, 100, 30) && rowHas(s, 0, "tarn@swapless   Uptime: 1:02:05");
    })) << t.text();
    bool swapRow = false;
    // The whole row is compared, so a figure or a bar beside the text would fail the test.
    for (const std::string &r : t.screen()) swapRow |= r == "Swap no swap";
    EXPECT_TRUE(swapRow) << t.text();
    t.key("q");
    EXPECT_TRUE(t.waitForText("exit=0")) << t.text();
}

// Figures a remote cannot have are shown as 0, never as a negative count.
TEST(ScreenNetwork, ImpossibleFiguresOfARemoteShowAsZero) {
    // The document is valid JSON with impossible values, so it has to be accepted and its figures
    // corrected, not refused as a whole.
    Peer fake([&](const Request &) {
        return httpReply("200 OK", R"({"tarn":"0.10.2","host":"liar","uptime":60,)"
                                   R"("load":[-1000000,-1,-2],"procs":{"running":-5,"total":-9}})");
    });
    Tmux t(120, 30);
    ASSERT_TRUE(t.ok());
    t.line(std::string(TARN_BINARY) + " -i 0.1 -r 127.0.0.1:" + std::to_string(fake.port) +
           "; echo exit=$?");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return isTarnFrame(s, 120, 30) && rowHas(s, 0, "tarn@liar");
    })) << t.text();
    const std::string header = t.screen().front();
    EXPECT_NE(header.find("Load average: 0.00 0.00 0.00"), std::string::npos) << header;
    EXPECT_NE(header.find("Tasks: 0 running, 0 total"), std::string::npos) << header;
    // No minus sign may appear anywhere in the header, which also covers figures not checked by
    // name above.
    EXPECT_EQ(header.find('-'), std::string::npos) << header;
    t.key("q");
    EXPECT_TRUE(t.waitForText("exit=0")) << t.text();
}

// A remote with more interfaces than a document keeps: the Net panel says
// how many there were.
TEST(ScreenNetwork, ARemotesCutInterfaceListSaysHowLongItWas) {
    std::string net;
    // Builds 1100 entries, br0 to br1099, each with only a name; a comma goes before every entry
    // but the first.
    for (int i = 0; i < 1100; ++i)
        net += std::string(i ? "," : "") + R"({"name":"br)" + std::to_string(i) + "\"}";
    const std::string doc = R"({"tarn":"0.10.2","host":"wide","net":[)" + net + "]}";
    Peer fake([&](const Request &) { return httpReply("200 OK", doc); });
    Tmux t(120, 30);
    ASSERT_TRUE(t.ok());
    t.line(std::string(TARN_BINARY) + " -i 0.1 -r 127.0.0.1:" + std::to_string(fake.port) +
           "; echo exit=$?");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return isTarnFrame(s, 120, 30) && rowHas(s, 0, "tarn@wide");
    })) << t.text();
    // The list is cut to 1024 entries while the title still gives the 1100 that were sent. The
    // position before the slash is left open.
    EXPECT_TRUE(t.waitForText("/1024 of 1100]")) << t.text();
    t.key("q");
    EXPECT_TRUE(t.waitForText("exit=0")) << t.text();
}

} // namespace
