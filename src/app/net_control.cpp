#include "app/net_control.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "app/app.h"
#include "app/keys.h"
#include "app/remote_changes.h"
#include "app/signals.h"
#include "base/log.h"
#include "base/strings.h"
#include "crypto/random.h"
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
#include "ui/view_model.h"
#include "ui/view_state.h"

namespace {

// True while a screen owns the terminal. Prompts need it (a headless run
// has none and must not wait for keys that cannot come), and nothing else
// may write to the terminal then.
bool haveTerminal(const App &app) {
    return app.terminal.active();
}

// Sets a managed setting and marks the change for the running action.
template <typename T> void setSetting(App &app, const char *key, T &field, const T &value) {
    if (field == value) return;
    field = value;
    markChanged(app, key);
}

void rememberUserTarget(UserTarget &mine, const std::string &target) {
    std::string host, name;
    int port = kDefaultRemotePort;
    if (parseRemoteTarget(target, host, port, name)) mine = {host, port};
}

// The token text the push key is derived from (empty: none): a relay knows it.
std::string pushTokenText(const NetConfig &config) {
    for (const std::string *token : {&config.pushToken, &config.serveToken, &config.remoteToken})
        if (!token->empty()) return *token;
    return {};
}

} // namespace

RoleStarters realStarters(NetRoles &roles) {
    RoleStarters s;
    s.startServer = [&roles](const std::string &bind, int port, const std::string &token,
                             std::string &error) {
        return roles.httpServer.start(bind, port, token, error);
    };
    s.startPoller = [&roles](const std::string &host, int port, const std::string &token,
                             int intervalMs, const std::string &path, std::string &error) {
        return roles.remotePoller.start(host, port, token, intervalMs, error, path);
    };
    return s;
}

void applyNetConfig(App &app, const std::string &remote, bool serve, bool tokenGiven,
                    const std::string &token, bool bindGiven, const std::string &bind,
                    bool portGiven, int port, bool pushGiven, const std::string &push,
                    bool pushTokenGiven, const std::string &pushToken, bool pushIntervalGiven,
                    int pushIntervalMs) {
    if (portGiven) app.config.servePort = port;
    if (tokenGiven) {
        app.config.serveToken = token;
        app.config.remoteToken = token;
        app.config.pushToken = token;
    }
    if (bindGiven) app.config.serveBind = bind;
    if (serve) app.config.serveOn = true;
    app.status.remoteTarget = !remote.empty() ? remote : app.config.remoteConfig;
    if (!app.status.remoteTarget.empty()) {
        app.status.remoteMode = true;
        rememberUserTarget(app.userTarget, app.status.remoteTarget);
    }
    if (pushGiven) app.config.pushUrl = push;
    if (pushTokenGiven) app.config.pushToken = pushToken;
    if (pushIntervalGiven) app.config.pushIntervalMs = pushIntervalMs;
}

bool resolvePushKey(const NetConfig &config, crypto::Key &key, std::string &error) {
    for (const std::string *token : {&config.pushToken, &config.serveToken, &config.remoteToken}) {
        if (token->empty()) continue;
        if (!crypto::libraryReady(error)) return false;
        key = crypto::sha256(*token);
        return true;
    }
    return false;
}

bool givePushKeyToServer(App &app, std::string &error) {
    crypto::Key key{};
    std::string why;
    if (!resolvePushKey(app.config, key, why)) {
        if (why.empty()) return true;
        error = why;
        return false;
    }
    app.roles.httpServer.setPushKey(key, true);
    return true;
}

bool serveAllowed(const NetConfig &config, const std::string &bind, std::string &error,
                  std::string &warning) {
    warning.clear();
    if (!config.serveToken.empty() || config.pushToken.empty()) return true;
    if (isLoopbackAddress(bind.empty() ? "0.0.0.0" : bind)) {
        if (!config.servePublic)
            warning = "/api and /metrics are served without a token (loopback only)";
        return true;
    }
    if (config.servePublic) return true;
    error = "no serve token: the push token does not guard /api and /metrics on " +
            printableLine(bind) + " (set serve_token, bind 127.0.0.1, or use --public)";
    return false;
}

bool startServing(App &app, std::string &error) {
    if (app.roles.httpServer.active.load()) return true;
    std::string warning;
    if (!serveAllowed(app.config, app.config.serveBind, error, warning)) return false;
    std::string why;
    if (!givePushKeyToServer(app, why)) diag("serve: pushes refused: %s\n", why.c_str());
    if (!app.starters.startServer(app.config.serveBind, app.config.servePort, app.config.serveToken,
                                  error))
        return false;
    setSetting(app, "serve", app.config.serveOn, true);
    return true;
}

bool startPusher(App &app, std::string &error) {
    if (app.roles.pusher.active.load()) return true;
    crypto::Key key;
    if (!resolvePushKey(app.config, key, error)) {
        if (error.empty())
            error = "no token configured for push (set push_token, serve_token or --token)";
        return false;
    }
    app.roles.httpServer.setPushKey(key, true);
    const int period =
        app.config.pushIntervalMs > 0 ? app.config.pushIntervalMs : app.config.intervalMs;
    app.roles.pusher.printFailures = !haveTerminal(app);
    return app.roles.pusher.start(app.config.pushUrl, key, period, error);
}

namespace {

// A target a relay may make this instance poll: the user's own, or one the
// user listed in relay_connect. Anything else could be a service on this
// machine's own network that the relay wants read out.
std::vector<std::string> splitList(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        std::string item = trimStr(text.substr(start, comma - start));
        if (!item.empty()) out.push_back(std::move(item));
        start = comma + 1;
    }
    return out;
}

bool relayMayConnect(const App &app, const std::string &host, int port) {
    const UserTarget &mine = app.userTarget;
    if (!mine.host.empty() && mine.host == host && mine.port == port) return true;
    for (const std::string &allowed : splitList(app.config.relayConnect)) {
        std::string h, name;
        int p = kDefaultRemotePort;
        if (parseRemoteTarget(allowed, h, p, name) && h == host && p == port) return true;
    }
    return false;
}

} // namespace

bool connectRemote(App &app, const std::string &target, std::string &error, ConnectBy by,
                   const std::string &typedToken) {
    std::string host, name;
    int port = kDefaultRemotePort;
    // The user's own target goes to the resolver as it always did; one a
    // relay names must be a plain name or dotted quad.
    const bool parsed = parseRemoteTarget(target, host, port, name);
    if (!parsed || !(by == ConnectBy::User ? isResolvableHost(host) : isPlainHost(host))) {
        error = "invalid host:port '" + target + "'";
        return false;
    }
    if (by == ConnectBy::Relay && !relayMayConnect(app, host, port)) {
        error = "relay's connect to " + printableLine(host) + ":" + std::to_string(port) +
                " refused: not a configured target (relay_connect)";
        uint64_t heldBack = 0;
        if (app.relayLog.allow(LogBudget::Clock::now(), heldBack))
            diag("relay connect to %s:%d refused: not a configured target\n",
                 printableLine(host).c_str(), port);
        return false;
    }
    // A relay knows the push token and nothing else: the remote token goes
    // only where the user pointed the view, or where it is no secret to the
    // relay anyway.
    std::string token = typedToken.empty() ? app.config.remoteToken : typedToken;
    if (by == ConnectBy::Relay && !token.empty()) {
        const UserTarget &mine = app.userTarget;
        const bool usersOwn = mine.host == host && mine.port == port;
        uint64_t heldBack = 0;
        if (!usersOwn && token != pushTokenText(app.config)) {
            token.clear();
            if (app.relayLog.allow(LogBudget::Clock::now(), heldBack))
                diag("relay connect to %s:%d: sent without the remote token\n",
                     printableLine(host).c_str(), port);
        }
    }
    if (by == ConnectBy::User) rememberUserTarget(app.userTarget, target);
    app.roles.remotePoller.stop();
    app.roles.remotePoller.printFailures = !haveTerminal(app);
    // From now on the store holds another machine's data, which is never
    // pushed under this machine's name (the next local sample clears it).
    const bool wasViewing = app.roles.pusher.viewingRemote.exchange(true);
    if (!app.starters.startPoller(host, port, token, app.config.intervalMs,
                                  remoteDocumentPath(name), error)) {
        app.roles.pusher.viewingRemote = wasViewing;
        return false;
    }
    app.status.remoteTarget = target;
    app.status.remoteHost = host;
    app.status.remoteMode = true;
    app.status.remoteGotData = false;
    // Only a snapshot published by the new poller counts as new.
    app.status.lastFetched = static_cast<uint64_t>(app.roles.store.get().time);
    return true;
}

void disconnectRemote(App &app, SysMonitor &monitor) {
    if (!app.status.remoteMode) return;
    app.roles.remotePoller.stop();
    app.status.remoteMode = false;
    app.status.remoteTarget.clear();
    app.status.remoteGotData = false;
    monitor.reset();
}

namespace {

void stopServing(App &app) {
    app.roles.httpServer.stop();
    setSetting(app, "serve", app.config.serveOn, false);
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

void keyConnect(App &app) {
    if (app.status.remoteMode) {
        app.status.statusMsg = "already connected to " + app.status.remoteHost;
        return;
    }
    if (!haveTerminal(app)) {
        app.status.statusMsg = "connect needs a terminal; use the connect command";
        return;
    }
    std::string text;
    bool cancelled = false;
    if (!promptInput(app.terminal, "Connect to [host:port[/NAME]]: ", text, cancelled) || cancelled)
        return;
    std::string host, name;
    int port = 0;
    if (!parseRemoteTarget(text, host, port, name)) {
        // No token is asked for a target that cannot be reached.
        app.status.statusMsg = "invalid host:port '" + text + "'";
        return;
    }
    // Enter without a token sends the remote token of the settings (or -t).
    std::string token;
    promptInput(app.terminal,
                "Token [" + std::string(app.config.remoteToken.empty() ? "none" : "settings") +
                    "]: ",
                token, cancelled, true);
    if (cancelled) return;
    std::string error;
    if (!connectRemote(app, text, error, ConnectBy::User, token)) app.status.statusMsg = error;
}

void keyDisconnect(App &app, SysMonitor &monitor) {
    disconnectRemote(app, monitor);
}

void keyServe(App &app) {
    if (app.roles.httpServer.active.load()) {
        stopServing(app);
        app.status.statusMsg = "serving stopped";
        return;
    }
    if (!haveTerminal(app)) {
        app.status.statusMsg = "serve needs a terminal; use the serve command";
        return;
    }
    std::string text;
    bool cancelled = false;
    promptInput(app.terminal, "Serve port [" + std::to_string(app.config.servePort) + "]: ", text,
                cancelled);
    if (cancelled) return;
    if (!text.empty()) {
        int port = 0;
        if (!parsePort(text, port)) {
            app.status.statusMsg = "invalid port: " + text;
            return;
        }
        setSetting(app, "serve_port", app.config.servePort, port);
    }
    text.clear();
    promptInput(app.terminal, "Bind [" + app.config.serveBind + "]: ", text, cancelled);
    if (cancelled) return;
    if (!text.empty()) setSetting(app, "serve_bind", app.config.serveBind, text);
    std::string error;
    if (startServing(app, error))
        app.status.statusMsg =
            "serving on " + app.config.serveBind + ":" + std::to_string(app.roles.httpServer.port);
    else
        app.status.statusMsg = "serve failed: " + error;
}

namespace {

// A relay decides how many commands arrive: the log takes the first ones.
constexpr int kLoggedCommandLimit = 200;

// "command: NAME field=value ..." with the peer's texts made printable and
// cut short.
void logCommand(int &logged, const Command &command) {
    if (logged > kLoggedCommandLimit) return;
    if (logged++ == kLoggedCommandLimit) {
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
void relayServe(App &app, const Command &command) {
    if (isOffValue(argOr(command, "enable", ""))) {
        stopServing(app);
        return;
    }
    int port = app.config.servePort;
    std::string bind = app.config.serveBind;
    if (command.args.count("port")) {
        // Digits only: a blank, a sign or a word before them would read as
        // 0, a port the system picks.
        const std::string &text = command.args.at("port");
        const bool digits = !text.empty() && text.size() <= 5 &&
                            text.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::stoi(text) > 65535) {
            app.status.statusMsg = "relay's serve refused: bad port '" + printableLine(text) + "'";
            diag("relay serve refused: bad port '%s'\n", printableLine(text).c_str());
            return;
        }
        port = std::stoi(text);
    }
    if (command.args.count("bind")) bind = command.args.at("bind");
    if (app.config.serveToken.empty() && !isLoopbackAddress(bind.empty() ? "0.0.0.0" : bind)) {
        app.status.statusMsg = "relay's serve refused: no serve token for " + printableLine(bind);
        diag("relay serve on %s:%d refused: no serve token\n", printableLine(bind).c_str(), port);
        return;
    }
    setSetting(app, "serve_port", app.config.servePort, port);
    setSetting(app, "serve_bind", app.config.serveBind, bind);
    std::string error;
    if (!startServing(app, error)) app.status.statusMsg = error;
}

// A relay's commands by name. The view commands act on the focused panel
// as its keys do; only "key" presses a key.
using RemoteAction = void (*)(App &, const Command &, SysMonitor &, SysMetrics &);

struct RemoteCommand {
    std::string_view name;
    RemoteAction run;
};

bool upward(const Command &command) {
    return argOr(command, "dir", "") == "up";
}

const RemoteCommand kRemoteCommands[] = {
    {"key",
     [](App &app, const Command &c, SysMonitor &monitor, SysMetrics &sys) {
         const std::string key = argOr(c, "key", "");
         if (key.empty()) return;
         // The prompting keys belong to the user at the screen: a relay
         // connects and serves through its own commands, with their rules.
         if (key[0] == 'c' || key[0] == 's') {
             app.status.statusMsg = "relay's key '" + key.substr(0, 1) + "' ignored";
             return;
         }
         handleKeys(app, static_cast<unsigned char>(key[0]), monitor, sys);
     }},
    {"focus",
     [](App &app, const Command &c, SysMonitor &, SysMetrics &) {
         Focus focus = app.ui.model.view.focus;
         if (focusByName(argOr(c, "panel", ""), focus)) focusPanel(app.ui.model, focus);
     }},
    {"scroll", [](App &app, const Command &c, SysMonitor &,
                  SysMetrics &sys) { scrollFocused(app.ui.model, upward(c) ? -1 : 1, sys); }},
    {"expand", [](App &app, const Command &, SysMonitor &,
                  SysMetrics &sys) { toggleFocused(app.ui.model, sys); }},
    {"collapse", [](App &app, const Command &, SysMonitor &,
                    SysMetrics &sys) { toggleFocused(app.ui.model, sys); }},
    {"resize",
     [](App &app, const Command &c, SysMonitor &, SysMetrics &sys) {
         // Far beyond any screen height; keeps a hostile delta from spinning.
         resizeFocused(app.ui.model, std::clamp(resizeDelta(c), -kMaxResizeStepsPerReply,
                                                kMaxResizeStepsPerReply));
         clampScrolls(app.ui.model, sys);
     }},
    {"reorder", [](App &app, const Command &c, SysMonitor &,
                   SysMetrics &sys) { reorderFocused(app.ui.model, upward(c) ? -1 : 1, sys); }},
    {"reset_order",
     [](App &app, const Command &, SysMonitor &, SysMetrics &sys) {
         clearFocusedOrder(app.ui.model);
         clampScrolls(app.ui.model, sys);
     }},
    {"theme",
     [](App &app, const Command &c, SysMonitor &, SysMetrics &) {
         const std::string theme = argOr(c, "name", "");
         if (theme.empty() || theme == "next")
             ui::nextTheme(app.terminal, app.ui.themes);
         else
             ui::chooseTheme(app.terminal, app.ui.themes, theme);
     }},
    {"connect",
     [](App &app, const Command &c, SysMonitor &, SysMetrics &) {
         const std::string target = argOr(c, "target", "");
         std::string error;
         if (!target.empty() && !connectRemote(app, target, error, ConnectBy::Relay))
             app.status.statusMsg = printableLine(error);
     }},
    {"disconnect", [](App &app, const Command &, SysMonitor &monitor,
                      SysMetrics &) { disconnectRemote(app, monitor); }},
    {"serve", [](App &app, const Command &c, SysMonitor &, SysMetrics &) { relayServe(app, c); }},
    {"quit", [](App &, const Command &, SysMonitor &, SysMetrics &) { g_quit = 1; }},
};

void runRemoteCommand(App &app, const Command &command, SysMonitor &monitor, SysMetrics &sys) {
    for (const RemoteCommand &entry : kRemoteCommands) {
        if (entry.name == command.cmd) {
            entry.run(app, command, monitor, sys);
            return;
        }
    }
}

} // namespace

void execRemoteCommand(App &app, const Command &command, SysMonitor &monitor, SysMetrics &sys) {
    logCommand(app.loggedCommands, command);
    runAction(app, Origin::Relay, [&] { runRemoteCommand(app, command, monitor, sys); });
}

int runQueuedCommands(App &app, SysMonitor &monitor, SysMetrics &sys) {
    int count = 0;
    Command command;
    // A quit (signal or command) ends the draining at once: what is left
    // waits for a next pass that does not come.
    while (!g_quit && app.roles.cmdQueue.pop(command)) {
        execRemoteCommand(app, command, monitor, sys);
        ++count;
    }
    return count;
}

void stopNetRoles(NetRoles &roles) {
    roles.httpServer.stop();
    roles.remotePoller.stop();
    roles.pusher.stop();
}
