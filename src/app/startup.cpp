#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/allocator.h"
#include "app/app.h"
#include "app/crash.h"
#include "app/fleet_mode.h"
#include "app/keys.h"
#include "app/loops.h"
#include "app/net_control.h"
#include "app/remote_changes.h"
#include "app/settings.h"
#include "app/signals.h"
#include "app/snapshot.h"
#include "app/token_file.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/process.h"
#include "crypto/random.h"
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
    std::string why;
    if (!crypto::libraryReady(why)) {
        std::fprintf(stderr, "tarn: %s\n", why.c_str());
        return false;
    }
    return crypto::selftest() && apiSelftest();
}

GpuSources gpuSources(const CliOptions &o) {
    GpuSources s;
    s.forceFallback = gpuFallbackForced(o);
    return s;
}

constexpr const char *kNoPushWhileViewing =
    "not pushing: this view shows a remote, and only this machine's own samples are pushed";

// The command line's roles are for this run: the settings file keeps the
// roles it holds (as it keeps its remote target over -r), so that one run
// with --push or --serve does not make every later run push or serve. A
// role the user switches with a key during the run is saved as usual.
void applyCommandLineNet(App &app, const CliOptions &o) {
    asRunOnlyChange(app, [&] {
        applyNetConfig(app, o.remoteGiven ? o.remote : std::string(), o.serveGiven, o.tokenGiven,
                       o.token, o.bindGiven, o.bind, o.portGiven, o.port, o.pushGiven, o.push,
                       o.pushTokenGiven, o.pushToken, o.pushIntervalGiven, o.pushIntervalMs);
        if (o.noServe) app.config.serveOn = false;
        if (o.noPush) app.config.pushUrl.clear();
        if (o.publicGiven) app.config.servePublic = true;
        if (o.nameGiven) app.config.hostName = o.name;
    });
}

// This process samples or polls for itself: /api keeps serving that, and
// pushed snapshots live in the host store only.
void serveOwnSamples(App &app) {
    app.roles.httpServer.pushesReplaceLatest.store(false);
}

// The push key for a server about to start; "" when it has one or needs
// none, else why pushes are refused.
std::string pushKeyProblem(App &app) {
    std::string why;
    if (!app.config.serveOn || givePushKeyToServer(app, why)) return "";
    diag("serve: pushes refused: %s\n", why.c_str());
    return "pushes refused: " + why;
}

class TerminalModeEnd {
public:
    explicit TerminalModeEnd(App &app) : app_(app) {}
    TerminalModeEnd(const TerminalModeEnd &) = delete;
    TerminalModeEnd &operator=(const TerminalModeEnd &) = delete;
    ~TerminalModeEnd() {
        try {
            saveConfig(app_);
        } catch (const std::exception &e) {
            diag("settings save: %s\n", e.what());
        }
        app_.terminal.close();
    }

private:
    App &app_;
};

int runTerminalMode(App &app, const CliOptions &o, int periodMs) {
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
    ui::initThemes(app.ui.themes);
    const std::string settingsHint = ignoredLinesHint(loadConfig(app));
    applyCommandLineNet(app, o);
    // On every way out of terminal mode (the loop's end, a start-up failure,
    // an exception): the settings are saved, then curses mode ends.
    TerminalModeEnd end{app};
    // A target ending in "/" is a relay's whole fleet: the table, not a
    // remote view (this machine is sampled as usual meanwhile).
    std::string fleetHost;
    int fleetPort = 0;
    const bool fleetView =
        app.status.remoteMode && isFleetTarget(app.status.remoteTarget, fleetHost, fleetPort);
    if (fleetView) app.status.remoteMode = false;

    if (!app.terminal.open()) {
        std::fputs("tarn: initscr() failed\n", stderr);
        diag("initscr() returned NULL\n");
        return 1;
    }
    diag("initscr ok\n");
    app.ui.asciiOnly = !ui::termUtf8();
    installCrashHandler();
    app.terminal.setup(periodMs, app.ui.themes); // input mode, time-out, keypad, colours
    app.terminal.enableMouse();
    diag("initColors ok\n");

    SysMonitor monitor;
    diag("SysMonitor constructed\n");
    GpuMonitor gpu(gpuSources(o));
    gpu.init();
    diag("gpu.init ok (status=%s)\n", gpu.status().c_str());
    monitor.update();
    diag("first sys.update ok\n");
    // The first sample is published before any role starts, so no client
    // and no relay ever sees an empty document.
    MetricsSnapshot shown;
    if (!app.status.remoteMode) {
        shown = buildLocalSnapshot(monitor, gpu, app.ui.model.view, false, app.config.hostName);
        app.roles.store.publish(shown);
    }

    serveOwnSamples(app);
    const std::string keyProblem = pushKeyProblem(app);
    std::string error, warning;
    if (app.config.serveOn &&
        (!serveAllowed(app.config, app.config.serveBind, error, warning) ||
         !app.roles.httpServer.start(app.config.serveBind, app.config.servePort,
                                     app.config.serveToken, error))) {
        app.terminal.close();
        std::fprintf(stderr, "tarn: serve failed: %s\n", error.c_str());
        gpu.shutdown();
        return 1;
    }

    if (fleetView) {
        error.clear();
        app.roles.remotePoller.printFailures = false; // the status row shows them
        if (!startRemoteFleet(app, fleetHost, fleetPort, error)) {
            app.terminal.close();
            std::fprintf(stderr, "tarn: fleet '%s' failed: %s\n", app.status.remoteTarget.c_str(),
                         error.c_str());
            gpu.shutdown();
            return 1;
        }
    }
    if (app.status.remoteMode) {
        std::string host, name;
        int port = 0;
        error.clear();
        app.roles.remotePoller.printFailures = false; // the status row shows them
        if (!parseRemoteTarget(app.status.remoteTarget, host, port, name) ||
            !isResolvableHost(host)) {
            error = "invalid host:port '" + app.status.remoteTarget + "'";
        } else {
            app.roles.remotePoller.start(host, port, app.config.remoteToken,
                                         std::max(500, app.config.intervalMs), error,
                                         remoteDocumentPath(name));
        }
        if (!error.empty()) {
            app.terminal.close();
            std::fprintf(stderr, "tarn: remote '%s' failed: %s\n", app.status.remoteTarget.c_str(),
                         error.c_str());
            gpu.shutdown();
            return 1;
        }
        app.status.remoteHost = host;
        shown.host = host;
    }
    app.status.lastFetched = static_cast<uint64_t>(app.roles.store.get().time);
    if (!settingsHint.empty()) app.status.statusMsg = settingsHint;

    if (app.config.serveOn && !warning.empty()) app.status.statusMsg = warning;
    if (!keyProblem.empty()) app.status.statusMsg = keyProblem;
    if (!app.config.pushUrl.empty() && app.status.remoteMode) {
        // The store holds the remote's data, which must not go out under
        // this machine's name.
        app.status.statusMsg = kNoPushWhileViewing;
        diag("push: %s\n", kNoPushWhileViewing);
    } else if (!app.config.pushUrl.empty()) {
        error.clear();
        if (!startPusher(app, error)) app.status.statusMsg = "push disabled: " + error;
    }
    return runTerminalLoop(app, monitor, gpu, shown, periodMs);
}

int runHeadlessMode(App &app, const CliOptions &o) {
    const std::string settingsHint = ignoredLinesHint(loadConfig(app));
    if (!settingsHint.empty()) std::fprintf(stderr, "tarn: %s\n", settingsHint.c_str());
    applyCommandLineNet(app, o);
    app.status.remoteHost =
        app.status.remoteTarget.substr(0, app.status.remoteTarget.find_first_of(":/"));
    if (!app.config.serveOn && app.status.remoteTarget.empty() && app.config.pushUrl.empty()) {
        std::fputs("tarn: --headless requires --serve (or --listen), --remote and/or --push\n",
                   stderr);
        return 2;
    }

    SysMonitor monitor;
    GpuMonitor gpu(gpuSources(o));
    gpu.init();
    // As in terminal mode: the first sample is out before any role starts.
    if (!app.status.remoteMode) {
        monitor.update();
        app.roles.store.publish(
            buildLocalSnapshot(monitor, gpu, app.ui.model.view, false, app.config.hostName));
    }

    serveOwnSamples(app);
    const std::string keyProblem = pushKeyProblem(app);
    std::string error;
    if (app.config.serveOn) {
        std::string warning;
        if (!serveAllowed(app.config, app.config.serveBind, error, warning) ||
            !app.roles.httpServer.start(app.config.serveBind, app.config.servePort,
                                        app.config.serveToken, error)) {
            std::fprintf(stderr, "tarn: serve failed: %s\n", error.c_str());
            gpu.shutdown();
            return 1;
        }
        std::fprintf(stderr, "tarn %s serving on %s:%d\n", kTarnVersion,
                     app.config.serveBind.c_str(), app.roles.httpServer.port);
        if (!warning.empty()) std::fprintf(stderr, "tarn: warning: %s\n", warning.c_str());
        if (!keyProblem.empty()) std::fprintf(stderr, "tarn: warning: %s\n", keyProblem.c_str());
    }
    if (app.status.remoteMode) {
        std::string host, name;
        int port = 0;
        if (!parseRemoteTarget(app.status.remoteTarget, host, port, name) ||
            !isResolvableHost(host)) {
            std::fprintf(stderr, "tarn: bad remote '%s'\n", app.status.remoteTarget.c_str());
            app.roles.httpServer.stop();
            gpu.shutdown();
            return 1;
        }
        error.clear();
        if (!app.roles.remotePoller.start(host, port, app.config.remoteToken,
                                          std::max(500, app.config.intervalMs), error,
                                          remoteDocumentPath(name))) {
            std::fprintf(stderr, "tarn: remote failed: %s\n", error.c_str());
            app.roles.httpServer.stop();
            gpu.shutdown();
            return 1;
        }
    }
    if (!app.config.pushUrl.empty() && app.status.remoteMode) {
        std::fprintf(stderr, "tarn: %s\n", kNoPushWhileViewing);
    } else if (!app.config.pushUrl.empty()) {
        error.clear();
        if (!startPusher(app, error)) {
            std::fprintf(stderr, "tarn: push failed: %s\n", error.c_str());
            app.roles.httpServer.stop();
            app.roles.remotePoller.stop();
            gpu.shutdown();
            return 1;
        }
        int periodMs =
            app.config.pushIntervalMs > 0 ? app.config.pushIntervalMs : app.config.intervalMs;
        std::fprintf(stderr, "tarn pushing to %s every %gs\n", app.config.pushUrl.c_str(),
                     periodMs / 1000.0);
    }
    return runHeadlessLoop(app, monitor, gpu, !app.status.remoteMode);
}

} // namespace

int generateToken(const CliOptions &o, const std::function<std::string()> &makeToken,
                  std::string &out, std::string &err) {
    std::string token = makeToken();
    if (token.empty()) {
        err = "tarn: could not generate a token: no working random source\n";
        return 1;
    }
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

bool gpuFallbackForced(const CliOptions &o) {
    return o.fallback || environmentHas("TARN_FORCE_FALLBACK");
}

int sharedStartup(App &app, const CliOptions &o) {
    app.config.intervalMs = intervalToMs(o.interval);
    int periodMs = terminalPeriodMs(o.interval);

    // One log per kind of process (and port), so that starting an agent does
    // not take the log of the terminal run or of a relay on another port.
    const std::string logName = !o.headless   ? "tarn"
                                : o.portGiven ? "tarn-agent-" + std::to_string(o.port)
                                              : "tarn-agent";
    diagOpen(logName.c_str());
    installAbortHandler();
    installCrashHandler();
    const std::string cwd = currentFolder();
    if (!cwd.empty()) diag("cwd: %s\n", cwd.c_str());
    diag("tarn start (pid %lu)\n", processId());

    return periodMs;
}

int runTarn(int argc, char **argv) {
    CliResult parsed = parseCommandLine(argc, argv, runSelftests);
    if (parsed.exit) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.status;
    }
    // The network options take effect over the settings file, once it is
    // read (applyCommandLineNet).
    const CliOptions &o = parsed.options;
    keepFreedMemory();
    App app;

    if (o.genToken) {
        std::string out, err, why;
        int status = generateToken(
            o,
            [&why] {
                std::string token;
                return crypto::randomToken(24, token, why) ? token : std::string();
            },
            out, err);
        if (status != 0 && !why.empty()) err += "tarn: " + why + "\n";
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        return status;
    }

    int periodMs = sharedStartup(app, o);
    QuitSignals quitSignals(app.roles.cmdQueue);
    const int status = o.headless ? runHeadlessMode(app, o) : runTerminalMode(app, o, periodMs);
    // The roles stop before the queue the quit handler wakes goes away.
    stopNetRoles(app.roles);
    return status;
}
