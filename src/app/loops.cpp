#include "app/loops.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "app/app.h"
#include "app/fleet_mode.h"
#include "app/keys.h"
#include "app/net_control.h"
#include "app/proc_actions.h"
#include "app/remote_changes.h"
#include "app/signals.h"
#include "app/snapshot.h"
#include "base/log.h"
#include "gpu/gpu_monitor.h"
#include "metrics/host.h"
#include "metrics/sys_monitor.h"
#include "net/pusher.h"
#include "net/roles.h"
#include "net/sample_demand.h"
#include "net/server.h"
#include "net/store.h"
#include "net/url.h"
#include "ui/render.h"
#include "ui/terminal.h"
#include "ui/view_model.h"
#include "ui/view_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since the remote data was last new, once that is longer than a
// few poll periods; -1 before that, outside remote mode and before any data.
long staleSeconds(const App &app, Clock::time_point now) {
    if (!app.status.remoteMode || !app.status.remoteGotData || !app.status.remoteLastGoodKnown)
        return -1;
    const auto quiet =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - app.status.remoteLastGood);
    const long long fewPeriods = std::max<long long>(3LL * app.config.intervalMs, 3000);
    if (quiet.count() < fewPeriods) return -1;
    return static_cast<long>(quiet.count() / 1000);
}

FrameStatus readFrameStatus(App &app) {
    FrameStatus st;
    st.footer.serving = app.roles.httpServer.active.load();
    st.footer.port = app.roles.httpServer.port;
    st.footer.pushing = app.roles.pusher.active.load();
    st.footer.pushOk = app.roles.pusher.lastOk.load();
    if (st.footer.pushing && !st.footer.pushOk) st.footer.pushError = app.roles.pusher.lastError();
    st.remote = app.status.remoteMode;
    st.remoteHost = app.status.remoteHost;
    std::string host, name;
    int port = kDefaultRemotePort;
    if (st.remote && parseRemoteTarget(app.status.remoteTarget, host, port, name)) {
        st.remoteName = name;
        st.remoteLabel = host + ":" + std::to_string(port) + (name.empty() ? "" : "/" + name);
    }
    st.remoteGotData = app.status.remoteGotData;
    st.statusMsg = app.status.statusMsg;
    st.staleSeconds = staleSeconds(app, Clock::now());
    return st;
}

// The process table is read while the panel is on screen (or, before the
// first frame, may come on it) and while the document publishes it.
bool processesWanted(const App &app) {
    if (app.config.publishProcesses) return true;
    const ViewModel &vm = app.ui.model;
    if (!vm.view.proc.shown) return false;
    return vm.shown.panel(Focus::Proc).rows > 0 || vm.shown.panel(Focus::Disk).top < 0;
}

// Reads the process table for the panel when its gap since the last read
// has passed; a document that publishes the table gets it at the sampler's
// own pace.
void readProcessTable(const App &app, SysMonitor &monitor, Clock::time_point now,
                      Clock::time_point &nextRead) {
    if (!processesWanted(app)) return;
    if (!app.config.publishProcesses && now < nextRead) return;
    if (!monitor.processes().refresh(monitor.metrics().mem.total)) return;
    nextRead = now + tableReadGap(Clock::now() - now);
}

void drawShown(App &app, const MetricsSnapshot &shown, const SysMonitor &monitor) {
    app.ui.status = readFrameStatus(app);
    // A remote view shows the processes its document carried.
    const std::vector<ProcInfo> &procs =
        app.status.remoteMode ? shown.procs : monitor.processes().list();
    showFrame(app.terminal, app.ui, shown.sys, shown.gpus, frameTitle(app, shown), shown.ok,
              shown.error, procs);
}

} // namespace

bool takeRemoteSnapshot(App &app, MetricsSnapshot &shown) {
    MetricsSnapshot copy = app.roles.store.get();
    if (static_cast<uint64_t>(copy.time) == app.status.lastFetched) return false;
    applyDisplayOrders(app.ui.model.view, copy.sys);
    if (copy.ok) {
        app.status.remoteGotData = true;
        app.status.remoteLastGood = Clock::now();
        app.status.remoteLastGoodKnown = true;
    }
    // Before the first good snapshot a failure names the target, not a host.
    std::string host = (!copy.ok && !app.status.remoteGotData) ? app.status.remoteHost : copy.host;
    if (host.empty()) host = app.status.remoteHost;
    shown.sys = std::move(copy.sys);
    shown.gpus = std::move(copy.gpus);
    shown.host = std::move(host);
    shown.version = std::move(copy.version);
    shown.ok = copy.ok;
    shown.error = std::move(copy.error);
    shown.time = copy.time;
    shown.procs = std::move(copy.procs);
    app.status.lastFetched = static_cast<uint64_t>(copy.time);
    return true;
}

std::string frameTitle(const App &app, const MetricsSnapshot &shown) {
    if (!shown.host.empty()) return shown.host;
    if (app.status.remoteMode) return app.status.remoteHost;
    return app.config.hostName.empty() ? hostname() : app.config.hostName;
}

namespace {

LoopKey dispatchUserKey(App &app, int key, SysMonitor &monitor, const SysMetrics &shown) {
    ViewModel &vm = app.ui.model;
    // While the help is open, any key or click closes it and does nothing
    // else; a resize is still a resize.
    if (vm.view.helpShown && key != ui::kKeyResize) {
        if (key == ui::kKeyMouse) {
            // A press closes it; pointer movement does not.
            ui::MouseEvent ev;
            if (!app.terminal.readMouse(ev) || !ev.pressed) return LoopKey::None;
        }
        showHelp(vm, false);
        return LoopKey::Redraw;
    }
    switch (key) {
    case ui::kKeyF1:
    case 'h':
    case '?':
        showHelp(vm, true);
        return LoopKey::Redraw;
    case 'q':
    case 'Q':
        return LoopKey::Quit;
    case ui::kKeyResize:
        windowResized(vm);
        app.terminal.clear();
        app.terminal.refresh();
        return LoopKey::Redraw;
    case ui::kKeyMouse:
        return handleMouseEvent(app.terminal, vm, shown) ? LoopKey::Redraw : LoopKey::None;
    // Only the user's own keys open these prompts; a relay's "key" command
    // goes to handleKeys and cannot.
    case '/':
        keyProcFilter(app);
        return LoopKey::Redraw;
    case 'x':
        keyProcSignal(app, monitor.processes());
        return LoopKey::Redraw;
    default:
        handleKeys(app, key, monitor, shown);
        return LoopKey::Redraw;
    }
}

} // namespace

LoopKey dispatchKey(App &app, int key, SysMonitor &monitor, const SysMetrics &shown) {
    if (key == ui::kKeyNone) return LoopKey::None;
    // What the user changes is saved, even a setting a relay changed before.
    return runAction(app, Origin::User, [&] { return dispatchUserKey(app, key, monitor, shown); });
}

namespace {

constexpr int kKeyEscape = 27;

// One pass of the fleet table: sample (a relay's own table still serves
// its own figures), take new rows, draw, run commands, one key.
LoopKey fleetPass(App &app, SysMonitor &monitor, GpuMonitor &gpu, MetricsSnapshot &shown,
                  Clock::time_point &lastSample, Clock::duration period, bool &redraw) {
    const auto now = Clock::now();
    if (!app.status.remoteMode && now - lastSample >= period) {
        monitor.update();
        gpu.update();
        shown = buildLocalSnapshot(monitor, gpu, app.ui.model.view, app.config.publishProcesses,
                                   app.config.hostName);
        app.roles.store.publish(shown);
        lastSample = now;
    }
    const int periodMs =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(period).count());
    if (refreshFleet(app, std::max(periodMs, 1000)) || redraw) drawFleetScreen(app);
    redraw = runQueuedCommands(app, monitor, shown.sys) > 0;
    const int key = app.terminal.readKey();
    if (key != ui::kKeyNone) redraw = true;
    // Keys the user presses are saved as the user's, as in the panels.
    const FleetKey k = runAction(app, Origin::User, [&] { return handleFleetKey(app, key); });
    return k == FleetKey::Quit ? LoopKey::Quit : LoopKey::None;
}

} // namespace

std::chrono::nanoseconds tableReadGap(std::chrono::nanoseconds cost) {
    constexpr std::chrono::nanoseconds kShortest = std::chrono::seconds(1);
    constexpr std::chrono::nanoseconds kLongest = std::chrono::seconds(3);
    constexpr int kCostFactor = 1000;
    if (cost <= kShortest / kCostFactor) return kShortest;
    if (cost >= kLongest / kCostFactor) return kLongest;
    return cost * kCostFactor;
}

int runTerminalLoop(App &app, SysMonitor &monitor, GpuMonitor &gpu, MetricsSnapshot &shown,
                    int periodMs) {
    const auto period = std::chrono::milliseconds(periodMs);
    auto lastSample = Clock::now() - period; // the first pass samples at once
    bool redraw = true;
    long drawnStale = -1;
    bool unboundShown = false;
    bool ignoredShown = false;
    Clock::time_point nextTableRead{}; // the panel's next read of the process table
    while (!g_quit) {
        if (app.fleet.on && app.fleet.opened.empty()) {
            if (fleetPass(app, monitor, gpu, shown, lastSample, period, redraw) == LoopKey::Quit)
                break;
            if (!app.fleet.on || !app.fleet.opened.empty()) redraw = true;
            continue;
        }
        const auto now = Clock::now();
        bool fresh = false;
        if (app.status.remoteMode) {
            fresh = takeRemoteSnapshot(app, shown);
            // A stale view says so, and its age counts up on the screen.
            const long stale = staleSeconds(app, now);
            if (stale != drawnStale) redraw = true;
            drawnStale = stale;
        } else if (now - lastSample >= period) {
            monitor.update();
            gpu.update();
            readProcessTable(app, monitor, Clock::now(), nextTableRead);
            shown = buildLocalSnapshot(monitor, gpu, app.ui.model.view, app.config.publishProcesses,
                                       app.config.hostName);
            app.roles.store.publish(shown);
            app.roles.pusher.viewingRemote = false; // the store is this machine's again
            lastSample = now;
            fresh = true;
        }
        // A remote view's history is what it received.
        if (fresh && shown.ok) app.ui.history.record(shown.sys, shown.host);
        FleetMode &fleet = app.fleet;
        if (fleet.on && fleet.local) {
            // A pushed host opened from this relay's own table.
            MetricsSnapshot pushed;
            if (fresh || redraw) {
                if (openedLocalHost(app, pushed)) {
                    drawShown(app, pushed, monitor);
                } else {
                    closeFleetHost(app, monitor);
                    redraw = true;
                    continue;
                }
            }
        } else if (fresh || redraw) {
            drawShown(app, shown, monitor);
        }
        redraw = runQueuedCommands(app, monitor, shown.sys) > 0;
        // The relay's commands run although its replies could be recorded
        // ones: said once, on the status row (the push thread logs it).
        if (!unboundShown && app.roles.pusher.unboundNotice.load()) {
            unboundShown = true;
            app.status.statusMsg = "relay does not bind its replies";
            redraw = true;
        }
        // Commands of a reply not bound to its push were not run (a relay
        // that binds its replies, or push_accept_unbound = 0): said once too.
        if (!ignoredShown && app.roles.pusher.unboundReplies.load() > 0) {
            ignoredShown = true;
            app.status.statusMsg = "relay's commands ignored: its reply does not name this push";
            redraw = true;
        }
        // Blocks for up to one period (the input time-out set at start-up).
        const int key = app.terminal.readKey();
        if (fleet.on && key == kKeyEscape) {
            closeFleetHost(app, monitor);
            redraw = true;
            continue;
        }
        if (!fleet.on && key == 'f' && app.roles.httpServer.active.load() &&
            !app.status.remoteMode) {
            startLocalFleet(app);
            redraw = true;
            continue;
        }
        const LoopKey k = dispatchKey(app, key, monitor, shown.sys);
        if (k == LoopKey::Quit) break;
        if (k == LoopKey::Redraw) redraw = true;
    }
    stopFleet(app);
    stopNetRoles(app.roles);
    gpu.shutdown();
    diag("clean exit\n");
    shown = MetricsSnapshot{};
    diagClose();
    return 0;
}

namespace {

// The API server is the only reader of this machine's samples: no terminal
// (headless), no push, no remote view. The loop may then sample on demand,
// where the readers' figures do not depend on a regular cadence.
bool samplesOnDemand(const App &app, const SysMonitor &monitor) {
    return monitor.spacedSamplesKeepFigures() && app.roles.httpServer.active.load() &&
           !app.roles.pusher.active.load() && !app.status.remoteMode;
}

int msUntil(Clock::time_point due, Clock::time_point now) {
    if (due == Clock::time_point::max()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

} // namespace

int runHeadlessLoop(App &app, SysMonitor &monitor, GpuMonitor &gpu, bool sampledAtStart) {
    const auto period = std::chrono::milliseconds(app.config.intervalMs);
    const DemandPolicy policy = DemandPolicy::forPeriod(period);
    SampleDemand &demand = app.roles.httpServer.demand;
    CommandQueue &queue = app.roles.cmdQueue;
    auto lastSample = sampledAtStart ? Clock::now() : Clock::now() - period;
    // Each sample is built in the store, over the buffers of the previous
    // one: one copy of the sample and no allocation per tick.
    while (!g_quit) {
        Command command;
        SysMetrics sys;
        bool haveSys = false;
        while (!g_quit && queue.pop(command)) {
            if (!haveSys) {
                sys = monitor.metrics(); // commands act on the monitor's own sample
                haveSys = true;
            }
            execRemoteCommand(app, command, monitor, sys);
        }
        const bool onDemand = samplesOnDemand(app, monitor);
        if (!onDemand) {
            demand.disable();
        } else if (!demand.enabled()) {
            demand.enable(policy, lastSample, [&queue] { queue.wake(); });
        }
        if (app.status.remoteMode) {
            if (g_quit) break;
            // Nothing to sample: sleep until a command or the quit signal.
            queue.waitForWork(-1);
            continue;
        }
        // While no client asks, samples come an idle period apart; a
        // request makes the next one due a period after the last, or now.
        const auto asked = onDemand ? demand.lastAsked() : Clock::time_point::min();
        auto due = onDemand ? policy.nextSample(lastSample, asked) : lastSample + period;
        auto now = Clock::now();
        if (now >= due) {
            monitor.update();
            gpu.update();
            if (app.config.publishProcesses)
                monitor.processes().refresh(monitor.metrics().mem.total);
            app.roles.store.publishInPlace([&](MetricsSnapshot &latest) {
                buildLocalSnapshot(monitor, gpu, app.ui.model.view, latest,
                                   app.config.publishProcesses, app.config.hostName);
            });
            app.roles.pusher.viewingRemote = false;
            lastSample = now;
            if (onDemand) demand.published(now);
            due = onDemand ? policy.nextSample(lastSample, asked) : lastSample + period;
            now = Clock::now();
        }
        if (g_quit) break;
        // A request that came meanwhile is planned for first; one that comes
        // while the loop sleeps past its period wakes it.
        if (onDemand && !demand.sleeping(asked, policy.idleAt(lastSample, asked))) continue;
        // Sleep until the next sample is due, or until a command, a request
        // or the quit signal arrives.
        queue.waitForWork(msUntil(due, now));
    }
    demand.disable();
    stopNetRoles(app.roles);
    gpu.shutdown();
    return 0;
}
