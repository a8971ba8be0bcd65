#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/crash.h"
#include "app/globals.h"
#include "app/keys.h"
#include "app/loops.h"
#include "app/net_control.h"
#include "app/settings.h"
#include "app/signals.h"
#include "app/snapshot.h"
#include "app/token_file.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/process.h"
#include "crypto/selftest.h"
#include "crypto/token.h"
#include "gpu/gpu_monitor.h"
#include "metrics/sys_monitor.h"
#include "net/api_selftest.h"
#include "net/command.h"
#include "net/poller.h"
#include "net/pusher.h"
#include "net/roles.h"
#include "net/server.h"
#include "net/store.h"
#include "net/url.h"
#include "ui/terminal.h"
#include "ui/theme.h"

namespace {

// --selftest: the crypto checks first, the API document only when they pass.
bool runSelftests() {
    return crypto::selftest() && apiSelftest();
}

void applyCommandLineNet(const CliOptions &o) {
    applyNetConfig(o.remoteGiven ? o.remote : std::string(), o.serveGiven, o.tokenGiven, o.token,
                   o.bindGiven, o.bind, o.portGiven, o.port, o.pushGiven, o.push, o.pushTokenGiven,
                   o.pushToken, o.pushIntervalGiven, o.pushIntervalMs);
}

// Hands the push key (if any token is set) to the API server, so that it
// accepts pushed frames.
void givePushKeyToServer() {
    crypto::Key key{};
    if (resolvePushKey(key)) netRoles().httpServer.setPushKey(key, true);
    // This process samples or polls for itself: /api keeps serving that, and
    // pushed snapshots live in the host store only.
    netRoles().httpServer.pushesReplaceLatest.store(false);
}

int runTerminalMode(const CliOptions &o, int periodMs) {
    // Refused before anything is written: a redirected or piped run, or a
    // terminal that cannot place the cursor, would only get escape codes.
    std::string why;
    if (!ui::terminalUsable(why)) {
        std::fprintf(stderr,
                     "tarn: %s; the monitor needs a terminal that can place the cursor "
                     "(use -d with --serve, --remote or --push to run without one)\n",
                     why.c_str());
        diag("terminal refused: %s\n", why.c_str());
        return 1;
    }
    ui::initThemes();
    loadConfig();
    applyCommandLineNet(o);
    // Registered after onExit, so it runs before curses mode ends.
    std::atexit(saveConfig);

    if (!ui::openTerminal()) {
        std::fputs("tarn: initscr() failed\n", stderr);
        diag("initscr() returned NULL\n");
        return 1;
    }
    diag("initscr ok\n");
    installCrashHandler();
    ui::setupTerminal(periodMs); // input mode, time-out, keypad, colours
    enableMouse();
    diag("initColors ok\n");

    SysMonitor monitor;
    diag("SysMonitor constructed\n");
    GpuMonitor gpu;
    gpu.init();
    diag("gpu.init ok (status=%s)\n", gpu.status().c_str());
    monitor.update();
    diag("first sys.update ok\n");
    // The first sample is published before any role starts, so no client
    // and no relay ever sees an empty document.
    MetricsSnapshot shown;
    if (!netSettings().remoteMode) {
        shown = buildLocalSnapshot(monitor, gpu);
        netRoles().store.publish(shown);
    }

    givePushKeyToServer();
    std::string error;
    if (netSettings().serveOn &&
        !netRoles().httpServer.start(netSettings().serveBind, netSettings().servePort,
                                     netSettings().serveToken, error)) {
        ui::closeTerminal();
        std::fprintf(stderr, "tarn: serve failed: %s\n", error.c_str());
        gpu.shutdown();
        return 1;
    }

    if (netSettings().remoteMode) {
        std::string host, name;
        int port = 0;
        error.clear();
        netRoles().remotePoller.printFailures = false; // the status row shows them
        if (!parseRemoteTarget(netSettings().remoteTarget, host, port, name) || !isPlainHost(host)) {
            error = "invalid host:port '" + netSettings().remoteTarget + "'";
        } else {
            netRoles().remotePoller.start(host, port, netSettings().remoteToken, std::max(500, netSettings().intervalMs), error,
                                 remoteDocumentPath(name));
        }
        if (!error.empty()) {
            ui::closeTerminal();
            std::fprintf(stderr, "tarn: remote '%s' failed: %s\n",
                         netSettings().remoteTarget.c_str(), error.c_str());
            gpu.shutdown();
            return 1;
        }
        netSettings().remoteHost = host;
        shown.host = host;
    }
    netSettings().lastFetched = static_cast<uint64_t>(netRoles().store.get().time);

    if (!netSettings().pushUrl.empty()) {
        error.clear();
        if (!startPusher(error)) netSettings().statusMsg = "push disabled: " + error;
    }
    return runTerminalLoop(monitor, gpu, shown, periodMs);
}

int runHeadlessMode(const CliOptions &o) {
    loadConfig();
    applyCommandLineNet(o);
    netSettings().remoteHost =
        netSettings().remoteTarget.substr(0, netSettings().remoteTarget.find_first_of(":/"));
    if (!netSettings().serveOn && netSettings().remoteTarget.empty() &&
        netSettings().pushUrl.empty()) {
        std::fputs("tarn: --headless requires --serve (or --listen), --remote and/or --push\n",
                   stderr);
        return 2;
    }

    SysMonitor monitor;
    GpuMonitor gpu;
    gpu.init();
    // As in terminal mode: the first sample is out before any role starts.
    if (!netSettings().remoteMode) {
        monitor.update();
        netRoles().store.publish(buildLocalSnapshot(monitor, gpu));
    }

    givePushKeyToServer();
    std::string error;
    if (netSettings().serveOn) {
        if (!netRoles().httpServer.start(netSettings().serveBind, netSettings().servePort,
                                         netSettings().serveToken, error)) {
            std::fprintf(stderr, "tarn: serve failed: %s\n", error.c_str());
            gpu.shutdown();
            return 1;
        }
        std::fprintf(stderr, "tarn %s serving on %s:%d\n", kTarnVersion,
                     netSettings().serveBind.c_str(), netRoles().httpServer.port);
    }
    if (netSettings().remoteMode) {
        std::string host, name;
        int port = 0;
        if (!parseRemoteTarget(netSettings().remoteTarget, host, port, name) || !isPlainHost(host)) {
            std::fprintf(stderr, "tarn: bad remote '%s'\n", netSettings().remoteTarget.c_str());
            netRoles().httpServer.stop();
            gpu.shutdown();
            return 1;
        }
        error.clear();
        if (!netRoles().remotePoller.start(host, port, netSettings().remoteToken,
                                           std::max(500, netSettings().intervalMs), error,
                                           remoteDocumentPath(name))) {
            std::fprintf(stderr, "tarn: remote failed: %s\n", error.c_str());
            netRoles().httpServer.stop();
            gpu.shutdown();
            return 1;
        }
    }
    if (!netSettings().pushUrl.empty()) {
        error.clear();
        if (!startPusher(error)) {
            std::fprintf(stderr, "tarn: push failed: %s\n", error.c_str());
            netRoles().httpServer.stop();
            netRoles().remotePoller.stop();
            gpu.shutdown();
            return 1;
        }
        int periodMs = netSettings().pushIntervalMs > 0 ? netSettings().pushIntervalMs
                                                        : netSettings().intervalMs;
        std::fprintf(stderr, "tarn pushing to %s every %gs\n", netSettings().pushUrl.c_str(),
                     periodMs / 1000.0);
    }
    return runHeadlessLoop(monitor, gpu, !netSettings().remoteMode);
}

} // namespace

void onExit() {
    ui::closeTerminal();
}

int generateToken(const CliOptions &o, const std::function<std::string()> &makeToken,
                  std::string &out, std::string &err) {
    std::string token = makeToken();
    if (!o.writeConfig) {
        out = "token: " + token + "\n";
        return 0;
    }
    std::string path = configPath();
    ensureConfigDir();
    std::string text = withServeToken(readFileText(path), token);
    std::string why;
    if (!writeFileAtomic(path, text, 0600, why)) {
        err = "tarn: could not write " + path + "\n";
        return 1;
    }
    out = "token: " + token + "\nwritten to " + path + "\n";
    return 0;
}

int sharedStartup(const CliOptions &o) {
    if (o.fallback) setEnvironment("TARN_FORCE_FALLBACK", "1");
    netSettings().intervalMs = intervalToMs(o.interval);
    int periodMs = terminalPeriodMs(o.interval);

    diagOpen();
    installAbortHandler();
    installCrashHandler();
    const std::string cwd = currentFolder();
    if (!cwd.empty()) diag("cwd: %s\n", cwd.c_str());
    diag("tarn start (pid %lu)\n", processId());

    installQuitSignals();
    std::atexit(onExit);
    return periodMs;
}

int runTarn(int argc, char **argv) {
    CliResult parsed = parseCommandLine(argc, argv, runSelftests);
    if (parsed.exit) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.status;
    }
    const CliOptions &o = parsed.options;
    applyParsedOptions(o);

    if (o.genToken) {
        std::string out, err;
        int status = generateToken(
            o, [] { return crypto::randomToken(24); }, out, err);
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        return status;
    }

    int periodMs = sharedStartup(o);
    return o.headless ? runHeadlessMode(o) : runTerminalMode(o, periodMs);
}
