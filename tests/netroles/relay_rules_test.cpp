// What a relay's commands may make this instance do: serve only with a token
// off loopback, connect without handing over tokens it was not given, and
// change the running state without changing the saved settings.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "app/app.h"
#include "app/loops.h"
#include "app/net_control.h"
#include "app/remote_changes.h"
#include "app/settings.h"
#include "app/signals.h"
#include "metrics/sys_monitor.h"
#include "net/poller.h"
#include "net/roles.h"
#include "net/server.h"
#include "net/store.h"
#include "net_test_util.h"
#include "support/config_dir.h"
#include "support/remote_command_test.h"
#include "ui/theme.h"
#include "ui/view_state.h"

using namespace nettest;

namespace {

// A command given through relay() stands for something the relay asks for. Direct calls such as
// startServing, applyNetConfig or dispatchKey play the user's side, so a test can set the two
// against each other on the same app.
class RelayRules : public RemoteCommandTest {
protected:
    void relay(const std::string &cmd, std::map<std::string, std::string> args = {}) {
        run(cmd, std::move(args));
    }
};

// An empty serveToken means that none is set. The args leave out the port, because the test adds
// it, and a case with starts false is also checked for its message and for unchanged settings.
struct ServeCase {
    const char *name;
    std::string serveToken;
    std::map<std::string, std::string> args;
    bool starts;
};

// gtest finds this overload through the namespace of the type and prints the case name on a
// failure, where it would otherwise dump the bytes of the struct.
void PrintTo(const ServeCase &c, std::ostream *os) {
    *os << c.name;
}

// WithParamInterface is added here rather than TestWithParam, because the latter derives from
// ::testing::Test itself and RelayRules already brings in that base.
class RelayServe : public RelayRules, public ::testing::WithParamInterface<ServeCase> {};

TEST_P(RelayServe, OpensATokenlessServerOnLoopbackOnly) {
    const ServeCase &c = GetParam();
    app.config.serveToken = c.serveToken;
    std::map<std::string, std::string> args = c.args;
    // Port 0 lets the system pick a free port, so the test cannot collide with a server that is
    // already running. The args are copied first because the parameter is const.
    args["port"] = "0";
    relay("serve", args);
    EXPECT_EQ(app.roles.httpServer.active.load(), c.starts) << app.status.statusMsg;
    if (!c.starts) {
        // rfind with position 0 can match only at the start, which makes this a prefix check and
        // leaves the rest of the message open.
        EXPECT_EQ(app.status.statusMsg.rfind("relay's serve refused: no serve token", 0), 0u)
            << app.status.statusMsg;
        EXPECT_FALSE(app.config.serveOn);
        EXPECT_EQ(app.config.serveBind, "0.0.0.0") << "a refused command changes no setting";
    }
}

// The last argument turns the case name into the test's suffix. gtest takes only letters, digits
// and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Binds, RelayServe,
    ::testing::Values(ServeCase{"all_interfaces_no_token", "", {{"bind", "0.0.0.0"}}, false},
                      ServeCase{"default_bind_no_token", "", {}, false},
                      ServeCase{"star_no_token", "", {{"bind", "*"}}, false},
                      ServeCase{"empty_bind_no_token", "", {{"bind", ""}}, false},
                      ServeCase{"lan_address_no_token", "", {{"bind", "192.168.1.10"}}, false},
                      ServeCase{"loopback_no_token", "", {{"bind", "127.0.0.1"}}, true},
                      ServeCase{"other_loopback_no_token", "", {{"bind", "127.0.0.9"}}, true},
                      ServeCase{"all_interfaces_with_token", "t0k", {{"bind", "0.0.0.0"}}, true}),
    [](const ::testing::TestParamInfo<ServeCase> &info) { return info.param.name; });

TEST_F(RelayRules, EveryFormOfOffStopsTheServer) {
    // Booleans and numbers reach a command as "true"/"false" and digits.
    for (const char *off : {"off", "OFF", "false", "False", "no", "0"}) {
        // The server is started again in each round, so that every spelling has a running server
        // to stop.
        relay("serve", {{"bind", "127.0.0.1"}, {"port", "0"}});
        ASSERT_TRUE(app.roles.httpServer.active.load()) << app.status.statusMsg;
        relay("serve", {{"enable", off}});
        EXPECT_FALSE(app.roles.httpServer.active.load()) << off;
        EXPECT_FALSE(app.config.serveOn) << off;
    }
    // The empty string counts as "on" too, so an enable argument without a value starts the
    // server.
    for (const char *on : {"on", "true", "1", "yes", ""}) {
        relay("serve", {{"enable", on}, {"bind", "127.0.0.1"}, {"port", "0"}});
        EXPECT_TRUE(app.roles.httpServer.active.load()) << on;
        // Leaves the server stopped, so that the next spelling has to start it itself.
        relay("serve", {{"enable", "off"}});
    }
}

// A capture server that plays the remote instance and records what arrives.
class CaptureRemote {
public:
    // The handler stores the head before it answers, and the 401 carries no snapshot, so the
    // polling instance gets no data from this remote. The tests look only at what was sent.
    CaptureRemote()
        : peer_([this](const Request &r) {
              std::lock_guard<std::mutex> lock(m_);
              heads_.push_back(r.head);
              return httpReply("401 Unauthorized", "{}");
          }) {}
    int port() const { return peer_.port; }
    // Every request head received so far, joined.
    std::string heads() {
        // The handler may append on another thread while a test reads, so the text is joined under
        // the same lock.
        std::lock_guard<std::mutex> lock(m_);
        std::string all;
        for (const std::string &h : heads_) all += h + "\n";
        return all;
    }
    // Looks 500 times with 10 ms between, so it gives up after about 5 seconds. It returns as soon
    // as one request is counted.
    bool waitForRequest() {
        for (int i = 0; i < 500; ++i) {
            if (peer_.requests.load() > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::mutex m_;
    std::vector<std::string> heads_;
    // Declared last on purpose: members are built in this order and destroyed in reverse, so the
    // lock and the list exist for as long as the peer can call the handler that uses them.
    Peer peer_;
};

// The three tokens are set directly in the config before the connect. An empty string means that
// this token is not set.
struct TokenCase {
    const char *name;
    std::string serveToken, remoteToken, pushToken;
    bool usersOwnTarget; // the target is the one the user configured
    const char *sent;    // the Authorization line expected, or "" for none
};

void PrintTo(const TokenCase &c, std::ostream *os) {
    *os << c.name;
}

class RelayConnect : public RelayRules, public ::testing::WithParamInterface<TokenCase> {};

// The relay names the same address in every case; what differs is who configured it and which
// tokens are set. The target is either made the user's own through applyNetConfig or merely
// permitted through relayConnect, since a target that is neither would be refused before any token
// mattered.
TEST_P(RelayConnect, SendsNoTokenTheRelayWasNotGiven) {
    const TokenCase &c = GetParam();
    CaptureRemote remote;
    const std::string target = "127.0.0.1:" + std::to_string(remote.port());
    app.config.serveToken = c.serveToken;
    app.config.remoteToken = c.remoteToken;
    app.config.pushToken = c.pushToken;
    if (c.usersOwnTarget)
        applyNetConfig(app, target, false, false, "", false, "", false, 0, false, "", false, "",
                       false, 0);
    else
        app.config.relayConnect = "127.0.0.1:1, " + target; // the user allows it
    // The setup above may have started polling already, so the poller is stopped and the relay's
    // command begins from a poller at rest.
    app.roles.remotePoller.stop();
    relay("connect", {{"target", target}});
    ASSERT_TRUE(app.status.remoteMode) << app.status.statusMsg;
    ASSERT_TRUE(remote.waitForRequest());
    // Stopped before the heads are read, so that no further poll adds to the record while it is
    // judged.
    app.roles.remotePoller.stop();
    const std::string heads = remote.heads();
    // An empty expectation is the stricter check: no Authorization header of any kind may appear,
    // rather than one particular token being absent.
    if (*c.sent) {
        EXPECT_NE(heads.find(c.sent), std::string::npos) << heads;
    } else {
        EXPECT_EQ(heads.find("Authorization"), std::string::npos) << heads;
    }
}

// The remote token goes out when the target is the user's own, or when it equals the key the relay
// already has. That key is the push token, else the serve token, else the remote token. With serve
// "S", remote "R" and no push token the key is "S", so "R" is withheld; with only "R" set the key
// is "R", and it is sent.
INSTANTIATE_TEST_SUITE_P(
    Tokens, RelayConnect,
    ::testing::Values(
        // -t SECRET --push-token PT: the relay knows PT only.
        TokenCase{"secret_stays_home", "SECRET", "SECRET", "PT", false, ""},
        TokenCase{"users_own_target_gets_it", "SECRET", "SECRET", "PT", true,
                  "Authorization: Bearer SECRET"},
        // One token for everything (-t): the relay knows it already.
        TokenCase{"shared_token_is_no_secret", "ONE", "ONE", "ONE", false,
                  "Authorization: Bearer ONE"},
        // Without a push token the key comes from the serve token.
        TokenCase{"key_from_serve_token", "S", "R", "", false, ""},
        TokenCase{"key_from_remote_token", "", "R", "", false, "Authorization: Bearer R"},
        TokenCase{"no_remote_token", "S", "", "PT", false, ""}),
    [](const ::testing::TestParamInfo<TokenCase> &info) { return info.param.name; });

struct ReachCase {
    const char *name;
    std::string relayConnect; // the user's list ("" for none); PORT stands for the remote's port
    bool usersOwn;            // the remote is the user's own target
    // True when the connect must go through and a request must arrive; false when the exact
    // refusal text and silence at the remote are expected.
    bool polled;
};

TEST_F(RelayRules, AConnectReachesOnlyTheTargetsTheUserNamed) {
    const ReachCase cases[] = {
        {"nothing configured", "", false, false},
        {"another port listed", "127.0.0.1:1", false, false},
        {"listed", "10.0.0.1:7331, 127.0.0.1:PORT", false, true},
        {"the user's own remote", "", true, true},
    };
    for (const ReachCase &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one app, so the config, the status and the user's target are reset.
        // Otherwise a target allowed in one case would still be allowed in the next.
        app.config = NetConfig{};
        app.status = NetStatus{};
        app.userTarget = UserTarget{};
        CaptureRemote remote;
        const std::string port = std::to_string(remote.port());
        const std::string target = "127.0.0.1:" + port;
        std::string list = c.relayConnect;
        if (const size_t at = list.find("PORT"); at != std::string::npos) list.replace(at, 4, port);
        app.config.relayConnect = list;
        if (c.usersOwn)
            applyNetConfig(app, target, false, false, "", false, "", false, 0, false, "", false, "",
                           false, 0);
        // applyNetConfig may switch to remote mode by itself; clearing the flag makes sure that it
        // is the relay's command that sets it below.
        app.status.remoteMode = false;
        relay("connect", {{"target", target}});
        if (c.polled) {
            EXPECT_TRUE(app.status.remoteMode) << app.status.statusMsg;
            EXPECT_TRUE(remote.waitForRequest());
        } else {
            EXPECT_FALSE(app.status.remoteMode);
            EXPECT_EQ(app.status.statusMsg, "relay's connect to " + target +
                                                " refused: not a configured target "
                                                "(relay_connect)");
            // The poller never ran: what the relay named received nothing.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(remote.heads(), "");
        }
        // The remote is destroyed at the end of this round, so the poller must not go on into the
        // next one.
        app.roles.remotePoller.stop();
    }
}

TEST_F(RelayRules, ARelaysKeyCannotOpenThePrompts) {
    // Only the first character is looked at: "sx" is answered with "relay's key 's' ignored", just
    // like "s".
    for (const char *key : {"s", "c", "sx"}) {
        SCOPED_TRACE(key);
        // With a loopback bind and a free port a server could start at once, so an inactive server
        // below shows that the key was ignored and not that the bind failed.
        app.config.serveBind = "127.0.0.1";
        app.config.servePort = 0;
        relay("key", {{"key", key}});
        EXPECT_FALSE(app.roles.httpServer.active.load());
        EXPECT_FALSE(app.status.remoteMode);
        EXPECT_EQ(app.status.statusMsg, std::string("relay's key '") + key[0] + "' ignored");
    }
    // A running server is not stopped by it either.
    app.config.serveBind = "127.0.0.1";
    app.config.servePort = 0;
    std::string error;
    ASSERT_TRUE(startServing(app, error)) << error;
    relay("key", {{"key", "s"}});
    EXPECT_TRUE(app.roles.httpServer.active.load());
}

// The fields allowed and warned are separate results: a push token alone on loopback is allowed
// and still draws a warning.
struct GuardCase {
    const char *name;
    std::string serveToken, pushToken, bind;
    bool servePublic;
    bool allowed;
    bool warned;
};

// The guard concerns an instance that has a push token but no serve token. Off loopback it needs
// servePublic or a serve token, while an instance with no tokens at all may serve on 0.0.0.0.
TEST_F(RelayRules, APushTokenAloneServesOffLoopbackOnlyWhenAskedTo) {
    const GuardCase cases[] = {
        {"relay on every interface", "", "PT", "0.0.0.0", false, false, false},
        {"relay on a LAN address", "", "PT", "192.168.1.2", false, false, false},
        {"relay on loopback", "", "PT", "127.0.0.1", false, true, true},
        {"relay made public", "", "PT", "0.0.0.0", true, true, false},
        {"relay with a serve token", "S", "PT", "0.0.0.0", false, true, false},
        {"plain instance without tokens", "", "", "0.0.0.0", false, true, false},
    };
    for (const GuardCase &c : cases) {
        SCOPED_TRACE(c.name);
        app.config.serveToken = c.serveToken;
        app.config.pushToken = c.pushToken;
        app.config.servePublic = c.servePublic;
        // Declared inside the loop, so that a warning from one case cannot be taken for the next
        // one's.
        std::string error, warning;
        EXPECT_EQ(serveAllowed(app.config, c.bind, error, warning), c.allowed) << error;
        EXPECT_EQ(!warning.empty(), c.warned) << warning;
        if (!c.allowed) {
            // The refusal has to name the option that lifts it, so that the user can act on the
            // message.
            EXPECT_NE(error.find("--public"), std::string::npos) << error;
            // The key and the commands take the same rule.
            app.config.serveBind = c.bind;
            app.config.servePort = 0;
            EXPECT_FALSE(startServing(app, error));
            EXPECT_FALSE(app.roles.httpServer.active.load());
        }
    }
}

TEST_F(RelayRules, TargetsARelayNamesAreParsedStrictly) {
    const char *refused[] = {"127.1:7331",    "2130706433:7331", "0x7f000001:7331", "0177.0.0.1:1",
                             "127.0.0.1.2:1", "-host:1",         "ho st:1",         "a..b:1",
                             "host.:1",       "0x7f.1:9"};
    for (const char *target : refused) {
        app.status.statusMsg.clear();
        relay("connect", {{"target", target}});
        EXPECT_FALSE(app.status.remoteMode) << target;
        EXPECT_EQ(app.status.statusMsg, std::string("invalid host:port '") + target + "'");
    }
    // The user's own targets go to the resolver as they always did; only
    // text no resolver takes is refused.
    for (const char *target : {"127.1:7331", "2130706433:7331", "0x7f000001:7331", "a..b:1"}) {
        std::string error;
        // Only acceptance of the text is checked; the test does not wait for a connection.
        EXPECT_TRUE(connectRemote(app, target, error, ConnectBy::User)) << target << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(connectRemote(app, "ho st:1", error, ConnectBy::User));
    EXPECT_EQ(error, "invalid host:port 'ho st:1'");
}

// --- what is saved -------------------------------------------------------

std::string settingsFile(const ScopedConfigDir &dir) {
    // A file that cannot be opened yields an empty string. The checks for lines that must be
    // present then fail, so the checks for absent lines cannot pass unnoticed.
    std::ifstream f(dir.tarnDir() + "/tarn.conf");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Matches whole lines: "net_h = 4" is not found in "net_h = 40". The newline put in front lets the
// first line match, and the last line counts only if it ends in a newline.
bool hasLine(const std::string &text, const std::string &line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(RelayRules, WhatARelayChangedIsNotSaved) {
    ScopedConfigDir dir;
    view().netH = 4;
    view().focus = kFocusDisk;
    // No screen is drawn in this test, so the panel's shown height is set by hand before the
    // resize.
    shownLayout().panel(Focus::Net).rows = 40;
    relay("focus", {{"panel", "net"}});
    relay("resize", {{"delta", "200"}});
    relay("theme", {{"name", "dark"}});
    relay("serve", {{"bind", "127.0.0.1"}, {"port", "0"}});
    // These two checks make sure that the running state really differs from the saved one; without
    // a change, the old values in the file would prove nothing.
    ASSERT_TRUE(app.config.serveOn) << app.status.statusMsg;
    ASSERT_NE(view().netH, 4);
    saveConfig(app);
    const std::string saved = settingsFile(dir);
    EXPECT_TRUE(hasLine(saved, "net_h = 4")) << saved;
    EXPECT_TRUE(hasLine(saved, "focus = disk")) << saved;
    EXPECT_TRUE(hasLine(saved, "serve = off")) << saved;
    EXPECT_TRUE(hasLine(saved, "serve_bind = 0.0.0.0")) << saved;
    EXPECT_TRUE(hasLine(saved, "serve_port = 7331")) << saved;
    // The test does not set a theme of the user's, so it can only demand that the relay's choice
    // is absent.
    EXPECT_FALSE(hasLine(saved, "theme = dark")) << saved;
}

// Ownership is kept per setting: one key press by the user makes net_h savable again, including
// what the relay had added to it, while the theme set by the relay stays out of the file.
TEST_F(RelayRules, AUserActionMakesASettingTheUsersAgain) {
    ScopedConfigDir dir;
    view().netH = 4;
    view().focus = kFocusNet;
    shownLayout().panel(Focus::Net).rows = 40;
    relay("resize", {{"delta", "10"}});
    // The height is read back rather than computed, as the resize may be limited. If it comes to
    // 14, the "-" key takes it to 13, and "net_h = 13" must be saved.
    const int afterRelay = view().netH;
    ASSERT_GT(afterRelay, 4);
    relay("theme", {{"name", "dark"}});
    // The user presses "-": net_h is theirs now (the relay's theme is not).
    dispatchKey(app, '-', monitor, sys);
    saveConfig(app);
    const std::string saved = settingsFile(dir);
    EXPECT_TRUE(hasLine(saved, "net_h = " + std::to_string(afterRelay - 1))) << saved;
    EXPECT_FALSE(hasLine(saved, "theme = dark")) << saved;
}

} // namespace
