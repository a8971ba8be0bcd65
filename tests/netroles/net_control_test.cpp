/*
 * Checks how the program takes up, changes and gives up its network roles: serving, pushing, and
 * polling a remote host. Tests put values in app.config, then call a control function, run a
 * command by name or press a key, and read the outcome from app.status, app.config and app.roles.
 * Much of the traffic runs over real loopback sockets, with ports picked by the system where
 * possible. The running roles publish into app.roles.store from the background, so tests wait for
 * a change there for at most three seconds and let the expectations report a timeout. The later
 * tests open a terminal on /dev/null and feed it queued keys to drive the prompts.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "app/app.h"
#include "app/net_control.h"
#include "app/signals.h"
#include "crypto/sha256.h"
#include "metrics/sys_monitor.h"
#include "net/gzip.h"
#include "net/host_store.h"
#include "net/json_document.h"
#include "net/poller.h"
#include "net/pusher.h"
#include "net/roles.h"
#include "net/server.h"
#include "net/store.h"
#include "net_test_util.h"
#include "support/remote_command_test.h"
#include "ui/terminal.h"
#include "ui/theme.h"
#include "ui/view_state.h"

using namespace nettest;

namespace {

using NetControl = RemoteCommandTest;

// --- applyNetConfig ------------------------------------------------------

struct ConfigCase {
    // The cases fill this struct by position, so moving or inserting a field shifts the meaning of
    // the values after it. The name also becomes part of the test's name, so it must be unique and
    // hold only letters, digits and underscores.
    const char *name;
    // command line
    std::string remote;
    bool serve;
    // A separate flag tells an option that was left out from one given with an empty value.
    bool tokenGiven;
    std::string token;
    bool pushTokenGiven;
    std::string pushToken;
    // settings file
    std::string remoteConfig;
    // What the settings file said about serving before the command line is laid over it.
    bool serveOnBefore;
    // expected
    std::string remoteTarget;
    bool remoteMode;
    bool serveOn;
    // A token the command line does not touch must come out as the "file-..." value the test put
    // in.
    std::string serveToken, pushTokenAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the struct's bytes.
void PrintTo(const ConfigCase &c, std::ostream *os) {
    *os << c.name;
}

class ApplyNetConfig : public NetControl, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ApplyNetConfig, LaysTheCommandLineOverTheSettings) {
    const ConfigCase &c = GetParam();
    app.config.remoteConfig = c.remoteConfig;
    app.config.serveOn = c.serveOnBefore;
    // The two tokens start out different, so the result shows which source each one came from.
    app.config.serveToken = "file-serve";
    app.config.pushToken = "file-push";
    // The bind address, port, push URL and interval are passed as not given;
    // ApplyNetConfigSetsPortBindPushAndInterval covers them.
    applyNetConfig(app, c.remote, c.serve, c.tokenGiven, c.token, false, "", false, 0, false, "",
                   c.pushTokenGiven, c.pushToken, false, 0);
    EXPECT_EQ(app.status.remoteTarget, c.remoteTarget);
    EXPECT_EQ(app.status.remoteMode, c.remoteMode);
    EXPECT_EQ(app.config.serveOn, c.serveOn);
    EXPECT_EQ(app.config.serveToken, c.serveToken);
    EXPECT_EQ(app.config.pushToken, c.pushTokenAfter);
}

// A remote on the command line beats the one in the file: "cli:2" wins over "box:1". Serving can
// be switched on by the command line, but leaving the option out does not switch it off. A general
// token "A" replaces both the serve and the push token, and a push token "B" given beside it then
// wins for pushing, leaving "A" and "B".
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyNetConfig,
    ::testing::Values(ConfigCase{"nothing_given", "", false, false, "", false, "", "", false, "",
                                 false, false, "file-serve", "file-push"},
                      ConfigCase{"remote_from_file", "", false, false, "", false, "", "box:1",
                                 false, "box:1", true, false, "file-serve", "file-push"},
                      ConfigCase{"command_line_remote_wins", "cli:2", false, false, "", false, "",
                                 "box:1", false, "cli:2", true, false, "file-serve", "file-push"},
                      ConfigCase{"serve_never_switched_off", "", false, false, "", false, "", "",
                                 true, "", false, true, "file-serve", "file-push"},
                      ConfigCase{"serve_switched_on", "", true, false, "", false, "", "", false, "",
                                 false, true, "file-serve", "file-push"},
                      ConfigCase{"token_sets_all_three", "", false, true, "A", false, "", "", false,
                                 "", false, false, "A", "A"},
                      ConfigCase{"push_token_overrides_token", "", false, true, "A", true, "B", "",
                                 false, "", false, false, "A", "B"}),
    [](const ::testing::TestParamInfo<ConfigCase> &info) { return info.param.name; });

// Each value follows its own "given" flag. Naming a port and a bind address must not turn serving
// on by itself, which the last check pins down.
TEST_F(NetControl, ApplyNetConfigSetsPortBindPushAndInterval) {
    applyNetConfig(app, "", false, false, "", true, "127.0.0.9", true, 8123, true, "http://relay/x",
                   false, "", true, 750);
    EXPECT_EQ(app.config.servePort, 8123);
    EXPECT_EQ(app.config.serveBind, "127.0.0.9");
    EXPECT_EQ(app.config.pushUrl, "http://relay/x");
    EXPECT_EQ(app.config.pushIntervalMs, 750);
    EXPECT_FALSE(app.config.serveOn);
}

// --- resolvePushKey ------------------------------------------------------

TEST_F(NetControl, PushKeyComesFromTheFirstNonEmptyToken) {
    // The last field names the token the key must come from, or is null where no key can be
    // derived.
    struct Case {
        const char *push, *serve, *remote, *from;
    };
    const Case cases[] = {
        {"p", "s", "r", "p"}, {"", "s", "r", "s"}, {"", "", "r", "r"}, {"", "", "", nullptr}};
    for (const Case &c : cases) {
        app.config.pushToken = c.push;
        app.config.serveToken = c.serve;
        app.config.remoteToken = c.remote;
        // A fresh key for each case, so that a key left from the case before cannot pass the
        // comparison.
        crypto::Key key{};
        std::string error;
        // With all tokens empty the call returns false but leaves the error empty, so a caller has
        // to word the message itself, as startPusher does.
        ASSERT_EQ(resolvePushKey(app.config, key, error), c.from != nullptr);
        EXPECT_EQ(error, "");
        if (c.from) {
            EXPECT_EQ(key, crypto::sha256(std::string(c.from)));
        }
    }
    // The token's bytes exactly as stored: blanks are not trimmed.
    app.config.pushToken = " p ";
    // The other two tokens are still empty from the last case, so this key can only come from " p
    // ".
    crypto::Key key{};
    std::string error;
    ASSERT_TRUE(resolvePushKey(app.config, key, error));
    EXPECT_NE(key, crypto::sha256(std::string("p")));
}

TEST_F(NetControl, StartPusherNeedsATokenAndHandsTheKeyToTheServer) {
    // Nothing is sent to this address: the start fails earlier, for want of a token.
    app.config.pushUrl = "http://127.0.0.1:1/";
    std::string err;
    EXPECT_FALSE(startPusher(app, err));
    EXPECT_EQ(err, "no token configured for push (set push_token, serve_token or --token)");
    EXPECT_FALSE(app.roles.pusher.active.load());

    // With a token, the server accepts frames sealed under that key.
    app.config.serveToken = "shared";
    app.config.serveBind = "127.0.0.1";
    // Port 0 lets the system pick a free port; the real one is read back from httpServer.port for
    // the push URL.
    app.config.servePort = 0;
    ASSERT_TRUE(startServing(app, err)) << err;
    EXPECT_TRUE(app.config.serveOn);
    app.config.pushUrl = "http://127.0.0.1:" + std::to_string(app.roles.httpServer.port) + "/push";
    // No time is set on this snapshot. The wait below takes a nonzero time in the store as the
    // sign that the pushed copy has come back through the server.
    MetricsSnapshot snap;
    snap.host = "via-pusher";
    app.roles.store.publish(snap);
    ::testing::internal::CaptureStderr();
    // The pusher reads from the same store the server publishes into, so the snapshot goes out of
    // the store, over the socket and back in.
    ASSERT_TRUE(startPusher(app, err)) << err;
    Clock::time_point start = Clock::now();
    while (msSince(start) < 3000 && app.roles.store.get().time == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The pusher first, so that no exchange meets a stopped server.
    app.roles.pusher.stop();
    stopNetRoles(app.roles);
    ::testing::internal::GetCapturedStderr();
    // The server published the pushed copy (with its receipt time).
    EXPECT_EQ(app.roles.store.get().host, "via-pusher");
    EXPECT_NE(app.roles.store.get().time, 0);
    EXPECT_TRUE(app.roles.pusher.lastOk.load()) << app.roles.pusher.lastError();
}

// The key is derived as serving starts (not before: a run that never serves
// does not load the crypto library), and the server takes pushes under it.
TEST_F(NetControl, StartServingGivesTheServerThePushKey) {
    // Only the serve token is set, so the push key falls back to it, as in the order of tokens
    // tested above.
    app.config.serveToken = "shared";
    app.config.serveBind = "127.0.0.1";
    app.config.servePort = 0;
    std::string err;
    ASSERT_TRUE(startServing(app, err)) << err;
    // A store of its own keeps the pushed snapshot apart from the app's: "pushed-in" can reach
    // app.roles.store only through the server.
    SnapshotStore own;
    MetricsSnapshot snap;
    snap.host = "pushed-in";
    own.publish(snap);
    CommandQueue queue;
    DataPusher pusher(&own, &queue);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(app.roles.httpServer.port) + "/push";
    // The key is worked out here from the token, independently of the one the server derived; the
    // push succeeds only if both are the same.
    ASSERT_TRUE(pusher.configure(url, crypto::sha256(std::string("shared")), err)) << err;
    // One exchange made directly by the test, without starting the pusher, so no waiting loop is
    // needed.
    EXPECT_TRUE(pusher.fetchOnce(err)) << err;
    stopNetRoles(app.roles);
    EXPECT_EQ(app.roles.store.get().host, "pushed-in");
}

// --- connect and disconnect ---------------------------------------------

TEST_F(NetControl, ConnectRemoteRefusesBadTargetsAndChangesNothing) {
    // The cases are an empty port, an empty host, port 0, one above the highest port 65535, a
    // letter after the digits, an empty string, a slash with no name behind it, and a name without
    // host and port.
    for (const char *target :
         {"box:", ":80", "box:0", "box:65536", "box:80x", "", "box:80/", "/web1"}) {
        std::string err;
        EXPECT_FALSE(connectRemote(app, target, err));
        EXPECT_EQ(err, std::string("invalid host:port '") + target + "'");
        // A refused target must be caught before any state changes, so neither the mode nor the
        // poller may have moved.
        EXPECT_FALSE(app.status.remoteMode);
        EXPECT_FALSE(app.roles.remotePoller.active.load());
    }
}

TEST_F(NetControl, ConnectToOneHostBehindARelayShowsThatHost) {
    // The relay: an API server that keeps what two hosts push to it.
    SnapshotStore relayStore;
    HostStore relayHosts;
    // The server takes pointers to both stores, so it is declared after them and is destroyed
    // before them.
    HttpServer relay(&relayStore, &relayHosts);
    relay.pushesReplaceLatest.store(false);
    const crypto::Key key = crypto::sha256(std::string("k"));
    // Set before the server starts, so that the first push already finds the key in place.
    relay.setPushKey(key, true);
    std::string err;
    ASSERT_TRUE(relay.start("127.0.0.1", 0, "", err)) << err;
    // Two hosts, so that the relay has to choose between them; the blank in "web 1" also checks
    // that a name survives being put into a request path.
    for (const char *host : {"web 1", "db"}) {
        MetricsSnapshot s;
        s.host = host;
        // The first letter of the name serves as a number that differs per host, 'w' or 'd', so
        // mixed-up data would show even under the right name.
        s.sys.procsTotal = static_cast<unsigned char>(host[0]);
        std::string frame;
        // A push body is the snapshot's JSON, compressed and sealed under the shared key. It is
        // binary, so the length header counts the bytes of the finished frame.
        ASSERT_TRUE(sealGzip(key, snapshotToJson(s), frame));
        EXPECT_EQ(statusLine(roundTrip(relay.port, "POST /push HTTP/1.1\r\nContent-Length: " +
                                                       std::to_string(frame.size()) + "\r\n\r\n" +
                                                       frame)),
                  "HTTP/1.1 200 OK");
    }
    const std::string target = "127.0.0.1:" + std::to_string(relay.port) + "/web 1";
    ASSERT_TRUE(connectRemote(app, target, err)) << err;
    // The target keeps the whole text including the name behind the slash, while remoteHost holds
    // the address alone.
    EXPECT_EQ(app.status.remoteTarget, target);
    EXPECT_EQ(app.status.remoteHost, "127.0.0.1");
    Clock::time_point start = Clock::now();
    while (msSince(start) < 3000 && app.roles.store.get().host != "web 1")
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const MetricsSnapshot shown = app.roles.store.get();
    EXPECT_EQ(shown.host, "web 1");
    EXPECT_EQ(shown.sys.procsTotal, 'w');
    EXPECT_TRUE(shown.ok);

    // A host the relay does not know shows as the relay's refusal.
    run("connect", {{"target", "127.0.0.1:" + std::to_string(relay.port) + "/nobody"}});
    start = Clock::now();
    // The store still holds the good snapshot of "web 1", so ok turning false marks the first
    // answer from the new poller.
    while (msSince(start) < 3000 && app.roles.store.get().ok)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(app.roles.store.get().error, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(app.roles.store.get().host, "web 1"); // the last good data stays
    app.roles.remotePoller.stop();
    relay.stop();
}

TEST_F(NetControl, ConnectSwitchesToTheRemoteAndDisconnectReturns) {
    Peer remote([](const Request &) {
        MetricsSnapshot s;
        s.host = "far-away";
        return httpReply("200 OK", snapshotToJson(s));
    });
    MetricsSnapshot local;
    // An unusual time that can be recognised later: connecting copies the time of the snapshot
    // already in the store into lastFetched. That lets local data be told from the first remote
    // snapshot, and remoteGotData stays false until then.
    local.time = 777;
    app.roles.store.publish(local);
    app.status.remoteHost = "old";
    const std::string target = "127.0.0.1:" + std::to_string(remote.port);
    std::string err;
    ASSERT_TRUE(connectRemote(app, target, err)) << err;
    EXPECT_TRUE(app.status.remoteMode);
    EXPECT_EQ(app.status.remoteTarget, target);
    EXPECT_EQ(app.status.remoteHost, "127.0.0.1");
    EXPECT_FALSE(app.status.remoteGotData);
    EXPECT_EQ(app.status.lastFetched, 777u);
    // Connecting while running does not write the target back into the settings.
    EXPECT_EQ(app.config.remoteConfig, "");
    EXPECT_TRUE(app.roles.remotePoller.active.load());
    Clock::time_point start = Clock::now();
    while (msSince(start) < 3000 && app.roles.store.get().host != "far-away")
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(app.roles.store.get().host, "far-away");

    // Key "c" refuses while connected; the command replaces the poller.
    keyConnect(app);
    EXPECT_EQ(app.status.statusMsg, "already connected to 127.0.0.1");
    int refusing = 0;
    // The returned descriptor keeps hold of the port until it is closed below, so connections to
    // it go on being refused while the poller tries.
    int holder = reserveRefusingPort(refusing);
    app.config.relayConnect = "localhost:" + std::to_string(refusing); // the user allows it
    run("connect", {{"target", "localhost:" + std::to_string(refusing)}});
    EXPECT_EQ(app.status.remoteHost, "localhost");
    start = Clock::now();
    // The last snapshot from "far-away" was good, so this waits for the replaced poller's first
    // failure.
    while (msSince(start) < 3000 && app.roles.store.get().ok)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(app.roles.store.get().error,
              "connection refused to localhost:" + std::to_string(refusing));
    close(holder);

    // After two updates the monitor has a previous sample to compare with. Disconnecting must drop
    // it, or the next local figures would be differences over the whole time spent in remote mode.
    monitor.update();
    monitor.update();
    ASSERT_TRUE(monitor.havePrev());
    run("disconnect");
    EXPECT_FALSE(app.status.remoteMode);
    EXPECT_EQ(app.status.remoteTarget, "");
    // Disconnecting clears the mode and the target but leaves the last host name standing.
    EXPECT_EQ(app.status.remoteHost, "localhost");
    EXPECT_FALSE(app.roles.remotePoller.active.load());
    EXPECT_FALSE(monitor.havePrev());
    // Outside remote mode disconnect does nothing.
    monitor.update();
    monitor.update();
    // The monitor's previous sample serves as the witness: had the key gone through the
    // disconnect, havePrev would be false again.
    keyDisconnect(app, monitor);
    EXPECT_TRUE(monitor.havePrev());
}

// --- remote commands -----------------------------------------------------

TEST_F(NetControl, CommandsDriveTheViewState) {
    // Three interfaces give the selection room to move from 0 to 2.
    sys.net = {{"eth0", 0, 0, 0, 0}, {"eth1", 0, 0, 0, 0}, {"eth2", 0, 0, 0, 0}};
    // The steps build on each other: the expected values are the state after this step and all
    // those before it, so a step cannot be moved or removed alone.
    struct Step {
        const char *cmd;
        std::map<std::string, std::string> args;
        Focus focus;
        int netH;
        uint64_t netSel;
    };
    view().netH = 5;
    shownLayout().panel(Focus::Net).rows = 5;
    // A delta is read from its leading number: "2 rows" adds 2, a missing delta adds 1 and "x"
    // adds nothing. A key command uses only the first character, so "+x" grows the panel by one
    // row. Scroll goes down unless told "up", so "sideways" moves from 1 to 2. Panel names ignore
    // case, command names do not: "NET" works, "Focus" is passed over. With the disk panel
    // focused, a resize by 1 takes netH from 6 to 5.
    const Step steps[] = {
        {"focus", {{"panel", "net"}}, kFocusNet, 5, 0},
        {"focus", {{"panel", "NET"}}, kFocusNet, 5, 0},
        {"resize", {{"delta", "-3"}}, kFocusNet, 2, 0},
        {"resize", {{"delta", "0"}}, kFocusNet, 2, 0},
        {"resize", {{"delta", "2 rows"}}, kFocusNet, 4, 0},
        {"resize", {}, kFocusNet, 5, 0},
        {"resize", {{"delta", "x"}}, kFocusNet, 5, 0},
        {"key", {{"key", "+x"}}, kFocusNet, 6, 0},
        {"key", {{"key", ""}}, kFocusNet, 6, 0},
        {"key", {{"key", "q"}}, kFocusNet, 6, 0},
        {"scroll", {}, kFocusNet, 6, 1},
        {"scroll", {{"dir", "sideways"}}, kFocusNet, 6, 2},
        {"scroll", {{"dir", "up"}}, kFocusNet, 6, 1},
        {"key", {{"key", "j"}}, kFocusNet, 6, 2},
        {"no_such_command", {{"panel", "cpu"}}, kFocusNet, 6, 2},
        {"Focus", {{"panel", "cpu"}}, kFocusNet, 6, 2},
        {"focus", {{"panel", "disk"}}, kFocusDisk, 6, 2},
        {"resize", {{"delta", "1"}}, kFocusDisk, 5, 2},
        {"focus", {{"panel", "cpu"}}, kFocusCpu, 5, 2},
    };
    for (const Step &s : steps) {
        run(s.cmd, s.args);
        EXPECT_EQ(view().focus, s.focus) << s.cmd;
        EXPECT_EQ(view().netH, s.netH) << s.cmd;
        EXPECT_EQ(view().netSel, s.netSel) << s.cmd;
    }
    // The key command with "q" must not end the program; only the quit command, tested below,
    // does. Unknown commands leave no message either.
    EXPECT_EQ(g_quit, 0);
    EXPECT_EQ(app.status.statusMsg, "");
}

TEST_F(NetControl, ExpandCollapseToggleAndOrderCommands) {
    view().focus = kFocusCpu;
    run("expand");
    EXPECT_TRUE(view().cpuCollapsed);
    // Expand is a toggle: a second run undoes the first.
    run("expand");
    EXPECT_FALSE(view().cpuCollapsed);
    run("collapse");
    EXPECT_TRUE(view().cpuCollapsed);

    sys.net = {{"a", 0, 0, 0, 0}, {"b", 0, 0, 0, 0}};
    view().focus = kFocusNet;
    view().netSel = 0;
    // The selection is kept by name as well as by index, because the index changes meaning when
    // the order does.
    view().netSelName = "a";
    run("reorder", {{"dir", "down"}});
    EXPECT_EQ(view().netOrder, (std::vector<std::string>{"b", "a"}));
    view().netSel = 1; // the layout finds the selection by name at the next draw
    run("reorder", {{"dir", "up"}});
    EXPECT_EQ(view().netOrder, (std::vector<std::string>{"a", "b"}));
    // Beyond the two interfaces, so resetting the order has to pull it back to the last valid
    // index, 1.
    view().netSel = 5;
    run("reset_order");
    EXPECT_TRUE(view().netOrder.empty());
    EXPECT_EQ(view().netSel, 1u); // clamped to the list
}

TEST_F(NetControl, ThemeCommandCyclesOrSelects) {
    ui::initThemes(app.ui.themes);
    const std::string first = ui::currentThemeName(app.ui.themes);
    run("theme");
    const std::string second = ui::currentThemeName(app.ui.themes);
    EXPECT_NE(second, first);
    // "next" is not looked up as a theme: it moves on by one, like the command without a name. A
    // theme's own name selects that theme.
    run("theme", {{"name", "next"}});
    EXPECT_NE(ui::currentThemeName(app.ui.themes), second);
    run("theme", {{"name", first}});
    EXPECT_EQ(ui::currentThemeName(app.ui.themes), first);
}

TEST_F(NetControl, ServeCommandStartsAndStopsTheServer) {
    // Switching off a server that is not running is passed over without a message.
    run("serve", {{"enable", "off"}});
    EXPECT_FALSE(app.config.serveOn);
    EXPECT_EQ(app.status.statusMsg, "");

    // Leaving out "enable" means on.
    run("serve", {{"port", "0"}, {"bind", "127.0.0.1"}});
    ASSERT_TRUE(app.roles.httpServer.active.load()) << app.status.statusMsg;
    EXPECT_TRUE(app.config.serveOn);
    // Remembered to show below that the running server stays on its port while the settings move
    // to 9.
    const int port = app.roles.httpServer.port;
    EXPECT_EQ(statusLine(roundTrip(port, "GET /api HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");

    // While running: settings change, the server does not restart.
    run("serve", {{"port", "9"}, {"bind", "127.0.0.2"}});
    EXPECT_EQ(app.config.servePort, 9);
    EXPECT_EQ(app.config.serveBind, "127.0.0.2");
    EXPECT_EQ(app.roles.httpServer.port, port);

    run("serve", {{"enable", "off"}});
    EXPECT_FALSE(app.roles.httpServer.active.load());
    EXPECT_FALSE(app.config.serveOn);

    app.config.serveToken =
        "t"; // a relay may open a server elsewhere than loopback only with a token
    run("serve", {{"bind", "nowhere"}});
    EXPECT_EQ(app.status.statusMsg, "invalid bind address: nowhere");
    EXPECT_FALSE(app.config.serveOn);
}

// A relay's port is digits only: a blank or a sign before them used to read
// as 0, and the server came up on a port the system picked.
TEST_F(NetControl, ServeCommandRefusesAPortThatIsNotDigitsOnly) {
    app.config.servePort = 7400;
    // These cover a leading blank, either sign, a trailing letter, no digits at all, hexadecimal
    // notation, a number above 65535 and one with six digits.
    for (const char *port : {" 7331", "+7331", "-1", "7331x", "", "0x1f", "99999", "123456"}) {
        app.status.statusMsg.clear();
        run("serve", {{"bind", "127.0.0.1"}, {"port", port}});
        EXPECT_FALSE(app.roles.httpServer.active.load()) << '"' << port << '"';
        EXPECT_FALSE(app.config.serveOn) << port;
        // The port is checked before anything is stored, so the old setting survives a refused
        // command.
        EXPECT_EQ(app.config.servePort, 7400) << port;
        EXPECT_EQ(app.status.statusMsg,
                  std::string("relay's serve refused: bad port '") + port + "'");
    }
}

TEST_F(NetControl, ConnectCommandReportsFailuresInTheStatus) {
    // Without a target the command is dropped silently; only a target that is present but
    // malformed gives a message.
    run("connect");
    EXPECT_EQ(app.status.statusMsg, "");
    run("connect", {{"target", "box:"}});
    EXPECT_EQ(app.status.statusMsg, "invalid host:port 'box:'");
    EXPECT_FALSE(app.status.remoteMode);
}

TEST_F(NetControl, QuitCommandAndQueueDraining) {
    view().focus = kFocusCpu;
    app.roles.cmdQueue.push({"expand", {}});
    app.roles.cmdQueue.push({"quit", {}});
    app.roles.cmdQueue.push({"expand", {}});
    // The quit ends the draining: the command behind it does not run.
    EXPECT_EQ(runQueuedCommands(app, monitor, sys), 2);
    EXPECT_EQ(g_quit, 1);
    EXPECT_TRUE(view().cpuCollapsed) << "toggled once";
    // The expand queued behind the quit does not run in a later call either.
    EXPECT_EQ(runQueuedCommands(app, monitor, sys), 0);
}

// --- keys without a terminal -------------------------------------------

TEST_F(NetControl, PromptingKeysDoNotWaitWithoutATerminal) {
    // The rest depends on this: without a terminal nobody could answer a prompt, so the keys must
    // return with a message instead of waiting for input.
    ASSERT_FALSE(app.terminal.active());
    keyConnect(app);
    EXPECT_FALSE(app.status.remoteMode);
    EXPECT_NE(app.status.statusMsg, "");
    app.status.statusMsg.clear();
    keyServe(app);
    EXPECT_FALSE(app.roles.httpServer.active.load());
    EXPECT_NE(app.status.statusMsg, "");
    // Switching off needs no prompt.
    app.config.serveBind = "127.0.0.1";
    app.config.servePort = 0;
    std::string err;
    ASSERT_TRUE(startServing(app, err)) << err;
    // The same key starts and stops: with the server running it goes straight to stopping.
    keyServe(app);
    EXPECT_FALSE(app.roles.httpServer.active.load());
    EXPECT_FALSE(app.config.serveOn);
    EXPECT_EQ(app.status.statusMsg, "serving stopped");
}

// --- keys with prompts on a terminal -----------------------------------

class NetKeys : public NetControl {
protected:
    void SetUp() override {
        NetControl::SetUp();
        // Output is discarded and input is at its end at once, so the prompts see only the keys
        // queued by type().
        out_ = std::fopen("/dev/null", "w");
        in_ = std::fopen("/dev/null", "r");
        ASSERT_TRUE(app.terminal.openOn("xterm-256color", out_, in_));
        app.terminal.resizeTo(24, 80);
    }
    void TearDown() override {
        // The terminal uses both streams, so it is closed before they are; the base fixture is
        // torn down last, the reverse of SetUp.
        app.terminal.close();
        std::fclose(out_);
        std::fclose(in_);
        NetControl::TearDown();
    }
    // Queues keys so that the next reads return them in order.
    void type(const std::string &keys) {
        // The cast keeps bytes above 127 from turning into negative key codes where char is
        // signed.
        for (char c : keys) app.terminal.pushKey(static_cast<unsigned char>(c));
    }
    // Drops the keys no prompt read.
    void dropKeys() {
        // Relies on readKey returning kKeyNone as soon as no queued key is left.
        while (app.terminal.readKey() != ui::kKeyNone) {
        }
    }

    FILE *out_ = nullptr;
    FILE *in_ = nullptr;
};

TEST_F(NetKeys, ServeKeyPromptsForPortAndBind) {
    const int port = freePort();
    app.config.serveBind = "127.0.0.1";
    // The digits and Enter answer the port prompt; the second Enter accepts the bind address from
    // the settings.
    type(std::to_string(port) + "\n\n");
    keyServe(app);
    ASSERT_TRUE(app.roles.httpServer.active.load()) << app.status.statusMsg;
    EXPECT_EQ(app.status.statusMsg, "serving on 127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(app.config.servePort, port);
    EXPECT_TRUE(app.config.serveOn);
    keyServe(app);
    EXPECT_EQ(app.status.statusMsg, "serving stopped");
    EXPECT_FALSE(app.config.serveOn);
}

TEST_F(NetKeys, ServeKeyOutcomes) {
    struct Case {
        const char *name;
        std::string keys;
        std::string status;
        int port;
        std::string bind;
    };
    // A listening socket on a port picked by the system, kept open through all cases, gives the
    // "port_taken" case a port that is certain to be in use.
    int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    listen(holder, 1);
    socklen_t len = sizeof a;
    // Bound with port 0, so the number actually assigned has to be read back.
    getsockname(holder, reinterpret_cast<sockaddr *>(&a), &len);
    const int taken = ntohs(a.sin_port);
    // Escape at either prompt, or an invalid port, leaves the settings as they were. Once both
    // answers are accepted they are stored before the server starts, so a failed start keeps them:
    // the taken port in one case, "nowhere" in the other. An empty line keeps the present value,
    // which is how "bad_bind" stays at port 7331.
    const Case cases[] = {
        {"escape_at_port", "12\x1b", "", 7331, "127.0.0.1"},
        {"letters_after_digits", "80x\n", "invalid port: 80x", 7331, "127.0.0.1"},
        {"port_zero", "0\n", "invalid port: 0", 7331, "127.0.0.1"},
        {"port_too_big", "65536\n", "invalid port: 65536", 7331, "127.0.0.1"},
        {"escape_at_bind", "\n127.0.0.2\x1b", "", 7331, "127.0.0.1"},
        {"port_taken", std::to_string(taken) + "\n\n",
         "serve failed: bind(127.0.0.1:" + std::to_string(taken) +
             ") failed: Address already in use",
         taken, "127.0.0.1"},
        {"bad_bind", "\nnowhere\n", "serve failed: invalid bind address: nowhere", 7331, "nowhere"},
    };
    for (const Case &c : cases) {
        app.status.statusMsg.clear();
        // Reset for each case, because the failed starts leave the entered values behind.
        app.config.servePort = 7331;
        app.config.serveBind = "127.0.0.1";
        type(c.keys);
        keyServe(app);
        EXPECT_EQ(app.status.statusMsg, c.status) << c.name;
        EXPECT_EQ(app.config.servePort, c.port) << c.name;
        EXPECT_EQ(app.config.serveBind, c.bind) << c.name;
        EXPECT_FALSE(app.roles.httpServer.active.load()) << c.name;
        EXPECT_FALSE(app.config.serveOn) << c.name;
        // Every key was consumed by the prompts that ran, or none followed.
        dropKeys();
    }
    close(holder);
}

TEST_F(NetKeys, PushFailuresStayOffTheTerminalWhileTheScreenIsUp) {
    int port = 0;
    const int holder = reserveRefusingPort(port);
    app.config.pushToken = "t";
    app.config.pushUrl = "http://127.0.0.1:" + std::to_string(port) + "/";
    app.config.intervalMs = 20;
    ::testing::internal::CaptureStderr();
    std::string err;
    // Starting succeeds although nothing listens at the address; the failure shows only with the
    // first attempt, through lastOk.
    ASSERT_TRUE(startPusher(app, err)) << err;
    Clock::time_point start = Clock::now();
    while (msSince(start) < 3000 && app.roles.pusher.lastOk.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stopping before the captured text is read makes sure no late message is missed.
    app.roles.pusher.stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The footer still learns why.
    EXPECT_FALSE(app.roles.pusher.lastOk.load());
    EXPECT_EQ(app.roles.pusher.lastError(),
              "connection refused to 127.0.0.1:" + std::to_string(port));
    close(holder);
}

TEST_F(NetKeys, ConnectKeyPromptsAndReportsABadTarget) {
    type("nohost:\n");
    keyConnect(app);
    EXPECT_EQ(app.status.statusMsg, "invalid host:port 'nohost:'");
    EXPECT_FALSE(app.status.remoteMode);

    app.status.statusMsg.clear();
    // The target itself is good, but Escape at the token prompt abandons it without a message.
    type("box:1\x1b");
    keyConnect(app);
    EXPECT_EQ(app.status.statusMsg, "");
    EXPECT_FALSE(app.status.remoteMode);

    Peer remote([](const Request &) { return httpReply("200 OK", "{}"); });
    // The second Enter answers the token prompt with nothing.
    type("127.0.0.1:" + std::to_string(remote.port) + "\n\n");
    keyConnect(app);
    // True as soon as the connection is set up, without waiting for the first snapshot.
    EXPECT_TRUE(app.status.remoteMode);
    EXPECT_EQ(app.status.remoteHost, "127.0.0.1");
}

// The second prompt takes a token for this connection; Enter alone sends the
// settings' remote token, Escape connects to nothing.
TEST_F(NetKeys, ConnectKeyTakesATokenOrUsesTheSettingsOne) {
    struct Case {
        const char *what;
        const char *keys;
        const char *settingsToken;
        bool started;
        const char *token;
        const char *path;
    };
    // A name behind the slash turns into the path "/api/hosts/web1"; without one the path is "/".
    // A typed token goes before the settings' one, and with neither the token is empty. A bare
    // "relay" without a port is accepted too. For the Escape case the empty token and path mean
    // the starter was not called.
    const Case cases[] = {
        {"typed", "relay:7331/web1\ntyped\n", "from-settings", true, "typed", "/api/hosts/web1"},
        {"none typed", "relay:7331\n\n", "from-settings", true, "from-settings", "/"},
        {"none anywhere", "relay\n\n", "", true, "", "/"},
        {"escape at the token", "relay:7331\nab\x1b", "from-settings", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool started = false;
        std::string token, path;
        // Stands in for the real poller, so no connection is made and the values handed over can
        // be inspected. It captures this round's variables by reference, so it has to be set anew
        // in each round.
        app.starters.startPoller = [&](const std::string &, int, const std::string &t, int,
                                       const std::string &p, std::string &) {
            started = true;
            token = t;
            path = p;
            return true;
        };
        // The case before may have connected, and the key refuses while remote mode is on.
        app.status.remoteMode = false;
        app.config.remoteToken = c.settingsToken;
        type(c.keys);
        keyConnect(app);
        // Keys left unread would otherwise answer the prompts of the next case.
        dropKeys();
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(token, c.token);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(app.config.remoteToken, c.settingsToken) << "a typed token is not kept";
    }
}

} // namespace
