#include "app/net_control.h"

#include <cstdlib>

#include "app/globals.h"
#include "app/keys.h"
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

} // namespace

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
    if (!netSettings().remoteTarget.empty()) netSettings().remoteMode = true;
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
    if (!netRoles().httpServer.start(netSettings().serveBind, netSettings().servePort,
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

bool connectRemote(const std::string &target, std::string &error) {
    std::string host, name;
    int port = kDefaultRemotePort;
    if (!parseRemoteTarget(target, host, port, name)) {
        error = "invalid host:port '" + target + "'";
        return false;
    }
    netRoles().remotePoller.stop();
    netRoles().remotePoller.printFailures = !haveTerminal();
    if (!netRoles().remotePoller.start(host, port, netSettings().remoteToken,
                                       netSettings().intervalMs, error, remoteDocumentPath(name)))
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
    if (!connectRemote(text, error)) netSettings().statusMsg = error;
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

} // namespace

void execRemoteCommand(const Command &command, SysMonitor &monitor, SysMetrics &sys) {
    logCommand(command);
    const std::string &name = command.cmd;
    if (name == "key") {
        const std::string key = argOr(command, "key", "");
        if (!key.empty()) handleKeys(static_cast<unsigned char>(key[0]), monitor, sys);
    } else if (name == "focus") {
        const std::string panel = argOr(command, "panel", "");
        Focus focus = view().focus;
        if (focusByName(panel, focus)) view().focus = focus;
    } else if (name == "scroll") {
        handleKeys(argOr(command, "dir", "") == "up" ? 'k' : 'j', monitor, sys);
    } else if (name == "expand" || name == "collapse") {
        handleKeys(' ', monitor, sys);
    } else if (name == "resize") {
        long long delta = leadingInt(argOr(command, "delta", "1"), true);
        // Far beyond any screen height; keeps a hostile delta from spinning.
        constexpr long long kMaxSteps = 10000;
        if (delta > kMaxSteps) delta = kMaxSteps;
        if (delta < -kMaxSteps) delta = -kMaxSteps;
        for (long long i = 0; i < delta; ++i) handleKeys('+', monitor, sys);
        for (long long i = 0; i < -delta; ++i) handleKeys('-', monitor, sys);
    } else if (name == "reorder") {
        handleKeys(argOr(command, "dir", "") == "up" ? ui::kKeyPageUp : ui::kKeyPageDown, monitor,
                   sys);
    } else if (name == "reset_order") {
        resetPanelOrder();
        clampScrolls(sys);
    } else if (name == "theme") {
        const std::string theme = argOr(command, "name", "");
        if (theme.empty() || theme == "next") {
            ui::cycleTheme();
        } else {
            ui::selectTheme(theme);
            ui::applyTheme();
        }
    } else if (name == "connect") {
        const std::string target = argOr(command, "target", "");
        std::string error;
        if (!target.empty() && !connectRemote(target, error)) netSettings().statusMsg = error;
    } else if (name == "disconnect") {
        disconnectRemote(monitor);
    } else if (name == "serve") {
        if (argOr(command, "enable", "") == "off") {
            stopServing();
            return;
        }
        if (command.args.count("port"))
            netSettings().servePort = static_cast<int>(leadingInt(command.args.at("port"), true));
        if (command.args.count("bind")) netSettings().serveBind = command.args.at("bind");
        std::string error;
        if (!startServing(error)) netSettings().statusMsg = error;
    } else if (name == "quit") {
        g_quit = 1;
    }
}

int runQueuedCommands(SysMonitor &monitor, SysMetrics &sys) {
    int count = 0;
    Command command;
    while (netRoles().cmdQueue.pop(command)) {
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
    netRoles().cmdQueue.clear();
    netRoles().store.publish(MetricsSnapshot{});
    netRoles().hostStore.clear();
    netRoles().httpServer.setPushKey(crypto::Key{}, false);
    netRoles().httpServer.pushesReplaceLatest.store(true);
}
