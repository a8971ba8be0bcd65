#include "app/net_control.h"

#include <cstdlib>

#include "app/globals.h"
#include "app/keys.h"
#include "base/strings.h"
#include "crypto/sha256.h"
#include "metrics/sys_monitor.h"
#include "net/host_store.h"
#include "net/poller.h"
#include "net/pusher.h"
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
    if (portGiven) g_servePort = port;
    if (tokenGiven) {
        g_serveToken = token;
        g_remoteToken = token;
        g_pushToken = token;
    }
    if (bindGiven) g_serveBind = bind;
    if (serve) g_serveOn = true;
    g_remoteTarget = !remote.empty() ? remote : g_remoteConfig;
    if (!g_remoteTarget.empty()) g_remoteMode = true;
    if (pushGiven) g_pushUrl = push;
    if (pushTokenGiven) g_pushToken = pushToken;
    if (pushIntervalGiven) g_pushIntervalMs = pushIntervalMs;
}

bool resolvePushKey(crypto::Key &key) {
    for (const std::string *token : {&g_pushToken, &g_serveToken, &g_remoteToken}) {
        if (token->empty()) continue;
        key = crypto::sha256(*token);
        return true;
    }
    return false;
}

bool startServing(std::string &error) {
    if (g_httpServer.active.load()) return true;
    if (!g_httpServer.start(g_serveBind, g_servePort, g_serveToken, error)) return false;
    g_serveOn = true;
    return true;
}

bool startPusher(std::string &error) {
    if (g_pusher.active.load()) return true;
    crypto::Key key;
    if (!resolvePushKey(key)) {
        error = "no token configured for push (set push_token, serve_token or --token)";
        return false;
    }
    g_httpServer.setPushKey(key, true);
    const int period = g_pushIntervalMs > 0 ? g_pushIntervalMs : g_intervalMs;
    g_pusher.printFailures = !haveTerminal();
    return g_pusher.start(g_pushUrl, key, period, error);
}

bool connectRemote(const std::string &target, std::string &error) {
    std::string host, name;
    int port = kDefaultRemotePort;
    if (!parseRemoteTarget(target, host, port, name)) {
        error = "invalid host:port '" + target + "'";
        return false;
    }
    g_remotePoller.stop();
    if (!g_remotePoller.start(host, port, g_remoteToken, g_intervalMs, error,
                              remoteDocumentPath(name)))
        return false;
    g_remoteTarget = target;
    g_remoteHost = host;
    g_remoteMode = true;
    g_remoteGotData = false;
    // Only a snapshot published by the new poller counts as new.
    g_lastFetched = static_cast<uint64_t>(g_store.get().time);
    return true;
}

void disconnectRemote(SysMonitor &monitor) {
    if (!g_remoteMode) return;
    g_remotePoller.stop();
    g_remoteMode = false;
    g_remoteTarget.clear();
    g_remoteGotData = false;
    monitor.reset();
}

namespace {

void stopServing() {
    g_httpServer.stop();
    g_serveOn = false;
}

std::string argOr(const Command &command, const std::string &name, const std::string &def) {
    auto it = command.args.find(name);
    return it == command.args.end() ? def : it->second;
}

} // namespace

void keyConnect() {
    if (g_remoteMode) {
        g_statusMsg = "already connected to " + g_remoteHost;
        return;
    }
    if (!haveTerminal()) {
        g_statusMsg = "connect needs a terminal; use the connect command";
        return;
    }
    std::string text;
    bool cancelled = false;
    if (!promptInput("Connect to [host:port]: ", text, cancelled) || cancelled) return;
    std::string error;
    if (!connectRemote(text, error)) g_statusMsg = error;
}

void keyDisconnect(SysMonitor &monitor) {
    disconnectRemote(monitor);
}

void keyServe() {
    if (g_httpServer.active.load()) {
        stopServing();
        g_statusMsg = "serving stopped";
        return;
    }
    if (!haveTerminal()) {
        g_statusMsg = "serve needs a terminal; use the serve command";
        return;
    }
    std::string text;
    bool cancelled = false;
    promptInput("Serve port [" + std::to_string(g_servePort) + "]: ", text, cancelled);
    if (cancelled) return;
    if (!text.empty()) {
        int port = 0;
        if (!parsePort(text, port)) {
            g_statusMsg = "invalid port: " + text;
            return;
        }
        g_servePort = port;
    }
    text.clear();
    promptInput("Bind [" + g_serveBind + "]: ", text, cancelled);
    if (cancelled) return;
    if (!text.empty()) g_serveBind = text;
    std::string error;
    if (startServing(error))
        g_statusMsg = "serving on " + g_serveBind + ":" + std::to_string(g_httpServer.port);
    else
        g_statusMsg = "serve failed: " + error;
}

void execRemoteCommand(const Command &command, SysMonitor &monitor, SysMetrics &sys) {
    const std::string &name = command.cmd;
    if (name == "key") {
        const std::string key = argOr(command, "key", "");
        if (!key.empty()) handleKeys(static_cast<unsigned char>(key[0]), monitor, sys);
    } else if (name == "focus") {
        const std::string panel = argOr(command, "panel", "");
        if (panel == "cpu")
            g_focus = kFocusCpu;
        else if (panel == "disk")
            g_focus = kFocusDisk;
        else if (panel == "net")
            g_focus = kFocusNet;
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
        if (!target.empty() && !connectRemote(target, error)) g_statusMsg = error;
    } else if (name == "disconnect") {
        disconnectRemote(monitor);
    } else if (name == "serve") {
        if (argOr(command, "enable", "") == "off") {
            stopServing();
            return;
        }
        if (command.args.count("port"))
            g_servePort = static_cast<int>(leadingInt(command.args.at("port"), true));
        if (command.args.count("bind")) g_serveBind = command.args.at("bind");
        std::string error;
        if (!startServing(error)) g_statusMsg = error;
    } else if (name == "quit") {
        g_quit = 1;
    }
}

int runQueuedCommands(SysMonitor &monitor, SysMetrics &sys) {
    int count = 0;
    Command command;
    while (g_cmdQueue.pop(command)) {
        execRemoteCommand(command, monitor, sys);
        ++count;
    }
    return count;
}

void stopNetRoles() {
    g_httpServer.stop();
    g_remotePoller.stop();
    g_pusher.stop();
}

void resetNetState() {
    stopNetRoles();
    g_cmdQueue.clear();
    g_store.publish(MetricsSnapshot{});
    g_hostStore.clear();
    g_httpServer.setPushKey(crypto::Key{}, false);
    g_httpServer.pushesReplaceLatest.store(true);
}
