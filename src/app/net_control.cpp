#include "app/net_control.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "app/globals.h"
#include "app/keys.h"
#include "app/remote_changes.h"
#include "base/log.h"
#include "base/strings.h"
#include "crypto/sha256.h"
#include "metrics/sys_monitor.h"
#include "net/host_store.h"
#include "net/poller.h"
#include "net/pusher.h"
#include "net/roles.h"
#include "net/server.h"
#include "net/store.h"
#include "net/url.h"
#include "ui/terminal.h"
#include "ui/theme.h"
#include "ui/view_state.h"

namespace {

// True while a screen owns the terminal. Prompts need it (a headless run
// has none and must not wait for keys that cannot come), and nothing else
// may write to the terminal then.
bool haveTerminal() {
    return ui::termActive();
}

// The remote target the user gave (settings file, command line or the "c"
// prompt), as host and port: the one target a relay's connect may send the
// remote token to.
struct UserTarget {
    std::string host;
    int port = 0;
};
UserTarget &userTarget() {
    static UserTarget t;
    return t;
}

void rememberUserTarget(const std::string &target) {
    std::string host, name;
    int port = kDefaultRemotePort;
    if (parseRemoteTarget(target, host, port, name)) userTarget() = {host, port};
}

// The token text the push key is derived from: a relay knows it.
const std::string &pushTokenText() {
    static const std::string kNone;
    for (const std::string *token :
         {&netSettings().pushToken, &netSettings().serveToken, &netSettings().remoteToken})
        if (!token->empty()) return *token;
    return kNone;
}

RoleStarters realStarters() {
    RoleStarters s;
    s.startServer = [](const std::string &bind, int port, const std::string &token,
                       std::string &error) {
        return netRoles().httpServer.start(bind, port, token, error);
    };
    s.startPoller = [](const std::string &host, int port, const std::string &token, int intervalMs,
                       const std::string &path, std::string &error) {
        return netRoles().remotePoller.start(host, port, token, intervalMs, error, path);
    };
    return s;
}

} // namespace

RoleStarters &roleStarters() {
    static RoleStarters starters = realStarters();
    return starters;
}

void applyNetConfig(const std::string &remote, bool serve, bool tokenGiven,
                    const std::string &token, bool bindGiven, const std::string &bind,
                    bool portGiven, int port, bool pushGiven, const std::string &push,
                    bool pushTokenGiven, const std::string &pushToken, bool pushIntervalGiven,
                    int pushIntervalMs) {
    if (portGiven) netSettings().servePort = port;
    if (tokenGiven) {
        netSettings().serveToken = token;
        netSettings().remoteToken = token;
        netSettings().pushToken = token;
    }
    if (bindGiven) netSettings().serveBind = bind;
    if (serve) netSettings().serveOn = true;
    netSettings().remoteTarget = !remote.empty() ? remote : netSettings().remoteConfig;
    if (!netSettings().remoteTarget.empty()) {
        netSettings().remoteMode = true;
        rememberUserTarget(netSettings().remoteTarget);
    }
    if (pushGiven) netSettings().pushUrl = push;
    if (pushTokenGiven) netSettings().pushToken = pushToken;
    if (pushIntervalGiven) netSettings().pushIntervalMs = pushIntervalMs;
}

bool resolvePushKey(crypto::Key &key) {
    for (const std::string *token :
         {&netSettings().pushToken, &netSettings().serveToken, &netSettings().remoteToken}) {
        if (token->empty()) continue;
        key = crypto::sha256(*token);
        return true;
    }
    return false;
}

bool startServing(std::string &error) {
    if (netRoles().httpServer.active.load()) return true;
    if (!roleStarters().startServer(netSettings().serveBind, netSettings().servePort,
                                    netSettings().serveToken, error))
        return false;
    netSettings().serveOn = true;
    return true;
}

bool startPusher(std::string &error) {
    if (netRoles().pusher.active.load()) return true;
    crypto::Key key;
    if (!resolvePushKey(key)) {
        error = "no token configured for push (set push_token, serve_token or --token)";
        return false;
    }
    netRoles().httpServer.setPushKey(key, true);
    const int period =
        netSettings().pushIntervalMs > 0 ? netSettings().pushIntervalMs : netSettings().intervalMs;
    netRoles().pusher.printFailures = !haveTerminal();
    return netRoles().pusher.start(netSettings().pushUrl, key, period, error);
}

bool connectRemote(const std::string &target, std::string &error, ConnectBy by) {
    std::string host, name;
    int port = kDefaultRemotePort;
    if (!parseRemoteTarget(target, host, port, name) || !isPlainHost(host)) {
        error = "invalid host:port '" + target + "'";
        return false;
    }
    // A relay knows the push token and nothing else: the remote token goes
    // only where the user pointed the view, or where it is no secret to the
    // relay anyway.
    std::string token = netSettings().remoteToken;
    if (by == ConnectBy::Relay && !token.empty()) {
        const UserTarget &mine = userTarget();
        const bool usersOwn = mine.host == host && mine.port == port;
        if (!usersOwn && token != pushTokenText()) {
            token.clear();
            diag("relay connect to %s:%d: sent without the remote token\n",
                 printableLine(host).c_str(), port);
        }
    }
    if (by == ConnectBy::User) rememberUserTarget(target);
    netRoles().remotePoller.stop();
    netRoles().remotePoller.printFailures = !haveTerminal();
    if (!roleStarters().startPoller(host, port, token, netSettings().intervalMs,
                                    remoteDocumentPath(name), error))
        return false;
    netSettings().remoteTarget = target;
    netSettings().remoteHost = host;
    netSettings().remoteMode = true;
    netSettings().remoteGotData = false;
    // Only a snapshot published by the new poller counts as new.
    netSettings().lastFetched = static_cast<uint64_t>(netRoles().store.get().time);
    return true;
}

void disconnectRemote(SysMonitor &monitor) {
    if (!netSettings().remoteMode) return;
    netRoles().remotePoller.stop();
    netSettings().remoteMode = false;
    netSettings().remoteTarget.clear();
    netSettings().remoteGotData = false;
    monitor.reset();
}

namespace {

void stopServing() {
    netRoles().httpServer.stop();
    netSettings().serveOn = false;
}

std::string argOr(const Command &command, const std::string &name, const std::string &def) {
    auto it = command.args.find(name);
    return it == command.args.end() ? def : it->second;
}

// "enable" of a serve command: off, false, no and 0 (any case; a JSON false
// or 0 arrives as "false" or "0") switch serving off.
bool isOffValue(const std::string &text) {
    const std::string v = lowerAscii(text);
    return v == "off" || v == "false" || v == "no" || v == "0";
}

} // namespace

void keyConnect() {
    if (netSettings().remoteMode) {
        netSettings().statusMsg = "already connected to " + netSettings().remoteHost;
        return;
    }
    if (!haveTerminal()) {
        netSettings().statusMsg = "connect needs a terminal; use the connect command";
        return;
    }
    std::string text;
    bool cancelled = false;
    if (!promptInput("Connect to [host:port]: ", text, cancelled) || cancelled) return;
    std::string error;
    if (!connectRemote(text, error, ConnectBy::User)) netSettings().statusMsg = error;
}

void keyDisconnect(SysMonitor &monitor) {
    disconnectRemote(monitor);
}

void keyServe() {
    if (netRoles().httpServer.active.load()) {
        stopServing();
        netSettings().statusMsg = "serving stopped";
        return;
    }
    if (!haveTerminal()) {
        netSettings().statusMsg = "serve needs a terminal; use the serve command";
        return;
    }
    std::string text;
    bool cancelled = false;
    promptInput("Serve port [" + std::to_string(netSettings().servePort) + "]: ", text, cancelled);
    if (cancelled) return;
    if (!text.empty()) {
        int port = 0;
        if (!parsePort(text, port)) {
            netSettings().statusMsg = "invalid port: " + text;
            return;
        }
        netSettings().servePort = port;
    }
    text.clear();
    promptInput("Bind [" + netSettings().serveBind + "]: ", text, cancelled);
    if (cancelled) return;
    if (!text.empty()) netSettings().serveBind = text;
    std::string error;
    if (startServing(error))
        netSettings().statusMsg = "serving on " + netSettings().serveBind + ":" +
                                  std::to_string(netRoles().httpServer.port);
    else
        netSettings().statusMsg = "serve failed: " + error;
}

namespace {

// A relay decides how many commands arrive: the log takes the first ones.
constexpr int kLoggedCommandLimit = 200;
int g_loggedCommands = 0;

// "command: NAME field=value ..." with the peer's texts made printable and
// cut short.
void logCommand(const Command &command) {
    if (g_loggedCommands > kLoggedCommandLimit) return;
    if (g_loggedCommands++ == kLoggedCommandLimit) {
        diag("command: more commands arrived; they are not logged\n");
        return;
    }
    auto shortText = [](const std::string &text) {
        std::string t = printableLine(text.substr(0, 64));
        if (text.size() > 64) t += "...";
        return t;
    };
    std::string line = shortText(command.cmd);
    size_t fields = 0;
    for (const auto &[key, value] : command.args) {
        if (++fields > 8) {
            line += " ...";
            break;
        }
        line += " " + shortText(key) + "=" + shortText(value);
    }
    diag("command: %s\n", line.c_str());
}

// A relay's "serve": never a server without a token on an address other
// machines can reach.
void relayServe(const Command &command) {
    if (isOffValue(argOr(command, "enable", ""))) {
        stopServing();
        return;
    }
    int port = netSettings().servePort;
    std::string bind = netSettings().serveBind;
    if (command.args.count("port"))
        port = static_cast<int>(leadingInt(command.args.at("port"), true));
    if (command.args.count("bind")) bind = command.args.at("bind");
    if (netSettings().serveToken.empty() && !isLoopbackAddress(bind.empty() ? "0.0.0.0" : bind)) {
        netSettings().statusMsg =
            "relay's serve refused: no serve token for " + printableLine(bind);
        diag("relay serve on %s:%d refused: no serve token\n", printableLine(bind).c_str(), port);
        return;
    }
    netSettings().servePort = port;
    netSettings().serveBind = bind;
    std::string error;
    if (!startServing(error)) netSettings().statusMsg = error;
}

// A relay's commands by name. The view commands act on the focused panel
// as its keys do; only "key" presses a key.
using RemoteAction = void (*)(const Command &, SysMonitor &, SysMetrics &);

struct RemoteCommand {
    std::string_view name;
    RemoteAction run;
};

bool upward(const Command &command) {
    return argOr(command, "dir", "") == "up";
}

const RemoteCommand kRemoteCommands[] = {
    {"key",
     [](const Command &c, SysMonitor &monitor, SysMetrics &sys) {
         const std::string key = argOr(c, "key", "");
         if (!key.empty()) handleKeys(static_cast<unsigned char>(key[0]), monitor, sys);
     }},
    {"focus",
     [](const Command &c, SysMonitor &, SysMetrics &) {
         Focus focus = view().focus;
         if (focusByName(argOr(c, "panel", ""), focus)) view().focus = focus;
     }},
    {"scroll",
     [](const Command &c, SysMonitor &, SysMetrics &sys) {
         scrollFocused(upward(c) ? -1 : 1, sys);
         clampScrolls(sys);
     }},
    {"expand",
     [](const Command &, SysMonitor &, SysMetrics &sys) {
         toggleFocused(sys);
         clampScrolls(sys);
     }},
    {"collapse",
     [](const Command &, SysMonitor &, SysMetrics &sys) {
         toggleFocused(sys);
         clampScrolls(sys);
     }},
    {"resize",
     [](const Command &c, SysMonitor &, SysMetrics &sys) {
         // Far beyond any screen height; keeps a hostile delta from spinning.
         resizeFocused(
             std::clamp(resizeDelta(c), -kMaxResizeStepsPerReply, kMaxResizeStepsPerReply));
         clampScrolls(sys);
     }},
    {"reorder",
     [](const Command &c, SysMonitor &, SysMetrics &sys) {
         reorderFocused(upward(c) ? -1 : 1, sys);
         clampScrolls(sys);
     }},
    {"reset_order",
     [](const Command &, SysMonitor &, SysMetrics &sys) {
         resetPanelOrder();
         clampScrolls(sys);
     }},
    {"theme",
     [](const Command &c, SysMonitor &, SysMetrics &) {
         const std::string theme = argOr(c, "name", "");
         if (theme.empty() || theme == "next") {
             ui::cycleTheme();
         } else {
             ui::selectTheme(theme);
             ui::applyTheme();
         }
     }},
    {"connect",
     [](const Command &c, SysMonitor &, SysMetrics &) {
         const std::string target = argOr(c, "target", "");
         std::string error;
         if (!target.empty() && !connectRemote(target, error, ConnectBy::Relay))
             netSettings().statusMsg = printableLine(error);
     }},
    {"disconnect",
     [](const Command &, SysMonitor &monitor, SysMetrics &) { disconnectRemote(monitor); }},
    {"serve", [](const Command &c, SysMonitor &, SysMetrics &) { relayServe(c); }},
    {"quit", [](const Command &, SysMonitor &, SysMetrics &) { g_quit = 1; }},
};

void runRemoteCommand(const Command &command, SysMonitor &monitor, SysMetrics &sys) {
    for (const RemoteCommand &entry : kRemoteCommands) {
        if (entry.name == command.cmd) {
            entry.run(command, monitor, sys);
            return;
        }
    }
}

} // namespace

void execRemoteCommand(const Command &command, SysMonitor &monitor, SysMetrics &sys) {
    logCommand(command);
    asRemoteCommand([&] { runRemoteCommand(command, monitor, sys); });
}

int runQueuedCommands(SysMonitor &monitor, SysMetrics &sys) {
    int count = 0;
    Command command;
    // A quit (signal or command) ends the draining at once: what is left
    // waits for a next pass that does not come.
    while (!g_quit && netRoles().cmdQueue.pop(command)) {
        execRemoteCommand(command, monitor, sys);
        ++count;
    }
    return count;
}

void stopNetRoles() {
    netRoles().httpServer.stop();
    netRoles().remotePoller.stop();
    netRoles().pusher.stop();
}

void resetNetState() {
    g_loggedCommands = 0;
    stopNetRoles();
    userTarget() = {};
    roleStarters() = realStarters();
    resetRemoteChanges();
    netRoles().pusher.acceptUnboundReplies = false;
    netRoles().pusher.unboundReplies = 0;
    netRoles().httpServer.forgetPushes();
    netRoles().cmdQueue.clear();
    netRoles().store.publish(MetricsSnapshot{});
    netRoles().hostStore.clear();
    netRoles().httpServer.setPushKey(crypto::Key{}, false);
    netRoles().httpServer.pushesReplaceLatest.store(true);
}
