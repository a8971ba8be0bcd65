/*
 * Runs the table of hosts, and the step into one host and back, on the state in app.fleet.
 * refreshFleet fills the rows from the relay poller or from this process's host store, reorder
 * derives the displayed order from them, and drawFleetScreen draws both. Key and mouse handling
 * then read the layout of that last frame for paging and hit tests. The order holds indices into
 * the rows, so a change of rows, filter or sorting must be followed by reorder before the
 * selection is used.
 */
#include "app/fleet_mode.h"
#include "metrics/model.h"

#include <algorithm>

#include "app/app.h"
#include "app/keys.h"
#include "app/net_control.h"
#include "net/fleet.h"
#include "net/roles.h"
#include "net/url.h"
#include "ui/terminal.h"

namespace {

constexpr int kKeyEscape = 27;

// The table's rows on screen (the layout of the last frame, else a guess).
int visibleRows(const ui::Terminal &term, const FleetMode &fleet) {
    // Zero before the first frame and after a resize; the guess is then the height less 4, so 20
    // rows for a height of 24, and at least 1.
    if (fleet.layout.rows > 0) return fleet.layout.rows;
    int h = 0, w = 0;
    term.size(h, w);
    return std::max(h - 4, 1);
}

void reorder(const ui::Terminal &term, FleetMode &fleet) {
    fleet.order = ui::fleetOrder(fleet.rows, fleet.view);
    // Must come after the new order is stored, since the selection is matched against it.
    ui::fleetSyncSelection(fleet.view, fleet.rows, fleet.order, visibleRows(term, fleet));
}

int fleetPeriodMs(const App &app) {
    // One fetch per period; a relay's whole table is not needed four times
    // a second.
    return std::max(1000, app.config.intervalMs);
}

// A local host only needs its name recorded. A relay's host takes a connection of its own to
// "relay:port/name", so the table's poller is stopped first and started again if connecting fails.
void openSelected(App &app) {
    FleetMode &fleet = app.fleet;
    const std::string name = ui::fleetSelected(fleet.view, fleet.rows, fleet.order);
    if (name.empty()) return;
    if (fleet.local) {
        fleet.opened = name;
        app.status.statusMsg = "host " + name + " (Esc: back to the fleet)";
        return;
    }
    std::string error;
    app.roles.fleetPoller.stop();
    const std::string target = fleet.relayHost + ":" + std::to_string(fleet.relayPort) + "/" + name;
    if (!connectRemote(app, target, error, ConnectBy::User)) {
        app.status.statusMsg = "open failed: " + error;
        // The restart's own error is dropped so that the status keeps the reason why opening
        // failed.
        std::string ignored;
        startRemoteFleet(app, fleet.relayHost, fleet.relayPort, ignored);
        return;
    }
    // Set only once connected; until then the mode still counts as showing the table.
    fleet.opened = name;
    app.status.statusMsg = "Esc: back to the fleet";
}

// Cancelling leaves the filter as it was; no input without a cancel removes it. The selection
// restarts at the top because old positions mean nothing under a new filter, and the caller must
// reorder afterwards.
void applyFilterPrompt(ui::Terminal &term, FleetMode &fleet) {
    std::string text;
    bool cancelled = false;
    const bool given = promptInput(term, "Filter hosts by name: ", text, cancelled);
    if (cancelled) return;
    fleet.view.filter = given ? text : std::string();
    fleet.view.sel = 0;
    fleet.view.scroll = 0;
    fleet.view.selName.clear();
}

FleetKey handleFleetMouse(App &app) {
    FleetMode &fleet = app.fleet;
    ui::MouseEvent ev;
    // Only presses act, so releasing the button does not trigger a second action.
    if (!app.terminal.readMouse(ev) || !ev.pressed) return FleetKey::None;
    const ui::FleetLayout &l = fleet.layout;
    if (ev.row == l.titleRow) {
        ui::FleetCol col;
        if (!ui::fleetColumnAt(l, ev.col, col)) return FleetKey::None;
        // A press on the current sort column flips its direction; another column starts
        // unreversed.
        if (col == fleet.view.sort)
            fleet.view.reverse = !fleet.view.reverse;
        else
            fleet.view.sort = col, fleet.view.reverse = false;
        reorder(app.terminal, fleet);
        return FleetKey::Redraw;
    }
    if (ev.row < l.firstRow || ev.row >= l.firstRow + l.rows) return FleetKey::None;
    // Screen row to position in the order: with firstRow 3 and scroll 10, a press on row 5 gives
    // 12. The check below catches presses under the last host.
    const size_t idx = fleet.view.scroll + static_cast<size_t>(ev.row - l.firstRow);
    if (idx >= fleet.order.size()) return FleetKey::None;
    // A press on the selected host opens it; elsewhere it selects.
    if (idx == fleet.view.sel) {
        openSelected(app);
    } else {
        fleet.view.sel = idx;
        // The name is stored along with the position so that the two keep describing the same
        // host.
        fleet.view.selName = fleet.rows[fleet.order[idx]].host;
    }
    return FleetKey::Redraw;
}

} // namespace

bool isFleetTarget(const std::string &target, std::string &host, int &port) {
    if (target.empty() || target.back() != '/') return false;
    // Written before parsing, so port may be changed even when the result is false.
    port = kDefaultRemotePort;
    return parseHostPort(target.substr(0, target.size() - 1), host, port) && isPlainHost(host);
}

// The mode is switched on before the poller starts, so it stays on, with the relay's address kept,
// even when starting fails. Rows and view are left alone, which lets a return from a host keep its
// place in the table.
bool startRemoteFleet(App &app, const std::string &host, int port, std::string &error) {
    FleetMode &fleet = app.fleet;
    fleet.on = true;
    fleet.local = false;
    fleet.relayHost = host;
    fleet.relayPort = port;
    fleet.opened.clear();
    fleet.generation = 0;
    return app.roles.fleetPoller.start(host, port, app.config.remoteToken, fleetPeriodMs(app),
                                       error);
}

void startLocalFleet(App &app) {
    FleetMode &fleet = app.fleet;
    fleet.on = true;
    fleet.local = true;
    fleet.opened.clear();
    // Forgets the previous refresh, so reopening the table does not wait out the rest of an old
    // period.
    fleet.lastLocal = {};
}

// For local rows periodMs limits how often the store is summarized. For a relay it is not used:
// the poller keeps its own pace and take() reports whether there is anything new.
bool refreshFleet(App &app, int periodMs) {
    FleetMode &fleet = app.fleet;
    if (fleet.local) {
        const auto now = std::chrono::steady_clock::now();
        if (now - fleet.lastLocal < std::chrono::milliseconds(periodMs)) return false;
        fleet.lastLocal = now;
        fleet.rows.clear();
        for (const HostCopy &h : app.roles.hostStore.all(now))
            fleet.rows.push_back(summarizeHost(*h.snap, h.status));
        // Set anew at each refresh, so the notice goes away once the server is active.
        fleet.error =
            app.roles.httpServer.active.load() ? "" : "not serving: no host can push here";
    } else if (!app.roles.fleetPoller.take(fleet.rows, fleet.error, fleet.generation)) {
        return false;
    }
    reorder(app.terminal, fleet);
    return true;
}

void drawFleetScreen(App &app) {
    FleetMode &fleet = app.fleet;
    std::string title =
        fleet.local ? "this relay" : fleet.relayHost + ":" + std::to_string(fleet.relayPort);
    // One status line, by priority: the fleet's error, then the wait for a relay's first data,
    // then the general message.
    std::string status = fleet.error;
    if (status.empty() && !fleet.local && !app.roles.fleetPoller.gotData())
        status = "waiting for the relay ...";
    if (status.empty()) status = app.status.statusMsg;
    ui::drawFleet(app.terminal, fleet.rows, fleet.order, fleet.view, app.ui.thresholds, title,
                  status, fleet.layout);
}

FleetKey handleFleetKey(App &app, int key) {
    FleetMode &fleet = app.fleet;
    const int page = visibleRows(app.terminal, fleet);
    switch (key) {
    case ui::kKeyNone:
        return FleetKey::None;
    case 'q':
    case 'Q':
        return FleetKey::Quit;
    case 'j':
    case ui::kKeyDown:
        ui::fleetMove(fleet.view, fleet.rows, fleet.order, 1, page);
        return FleetKey::Redraw;
    case 'k':
    case ui::kKeyUp:
        ui::fleetMove(fleet.view, fleet.rows, fleet.order, -1, page);
        return FleetKey::Redraw;
    case ui::kKeyPageDown:
        ui::fleetMove(fleet.view, fleet.rows, fleet.order, page, page);
        return FleetKey::Redraw;
    case ui::kKeyPageUp:
        ui::fleetMove(fleet.view, fleet.rows, fleet.order, -page, page);
        return FleetKey::Redraw;
    case 'o':
        ui::fleetCycleSort(fleet.view);
        // Each newly chosen column starts in its unreversed direction.
        fleet.view.reverse = false;
        reorder(app.terminal, fleet);
        return FleetKey::Redraw;
    case 'O':
        fleet.view.reverse = !fleet.view.reverse;
        reorder(app.terminal, fleet);
        return FleetKey::Redraw;
    case '/':
        applyFilterPrompt(app.terminal, fleet);
        reorder(app.terminal, fleet);
        return FleetKey::Redraw;
    case '\n':
    case '\r':
    case ui::kKeyEnter:
        openSelected(app);
        return FleetKey::Redraw;
    case kKeyEscape:
        // The own table closes back to the panels; a relay's is the screen.
        if (fleet.local) fleet.on = false;
        return FleetKey::Redraw;
    case ui::kKeyMouse:
        return handleFleetMouse(app);
    case ui::kKeyResize:
        app.terminal.clear();
        // The old frame's row count no longer fits; zero makes reorder work from the new terminal
        // size.
        fleet.layout.rows = 0;
        reorder(app.terminal, fleet);
        return FleetKey::Redraw;
    default:
        return FleetKey::None;
    }
}

// A local host has no connection to drop, so clearing its name is enough. For a relay, the host's
// connection is closed before polling restarts, and the status is cleared first so that a restart
// error remains visible.
void closeFleetHost(App &app, SysMonitor &monitor) {
    FleetMode &fleet = app.fleet;
    fleet.opened.clear();
    app.status.statusMsg.clear();
    if (fleet.local) return;
    disconnectRemote(app, monitor);
    std::string error;
    if (!startRemoteFleet(app, fleet.relayHost, fleet.relayPort, error))
        app.status.statusMsg = "fleet: " + error;
}

bool openedLocalHost(App &app, MetricsSnapshot &snap) {
    const FleetMode &fleet = app.fleet;
    HostCopy h;
    if (!app.roles.hostStore.get(fleet.opened, h, std::chrono::steady_clock::now())) return false;
    snap = *h.snap;
    if (h.status.stale) {
        // Marks only the caller's copy, not the stored snapshot. The age is cut to whole seconds,
        // so 12.7 reads "12 s".
        snap.ok = false;
        snap.error = "no push for " + std::to_string(static_cast<long>(h.status.age)) + " s";
    }
    return true;
}

void stopFleet(App &app) {
    // Called whatever the source of the rows, so a local table also passes through the poller's
    // stop.
    app.roles.fleetPoller.stop();
    app.fleet.on = false;
}
