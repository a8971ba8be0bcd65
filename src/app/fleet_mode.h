// The fleet screen mode: a table of every host a relay keeps, in place of
// the panels. Its rows come from a relay's /api/fleet (tarn -r relay:port/)
// or, in the terminal of a relay itself (the f key), from its own host
// store. Enter shows the selected host in full; Escape comes back to the
// table at the same row.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "metrics/fleet_row.h"
#include "metrics/model.h"
#include "ui/fleet_view.h"

class SysMonitor;
struct App;

struct FleetMode {
    bool on = false;    // the table, or a host opened from it, is shown
    bool local = false; // rows from this process's own host store
    std::string relayHost;
    int relayPort = 0;
    std::string opened; // host shown in full; empty: the table
    std::vector<FleetRow> rows;
    std::vector<size_t> order;
    std::string error;
    uint64_t generation = 0;
    std::chrono::steady_clock::time_point lastLocal{};
    ui::FleetView view;
    ui::FleetLayout layout;
};

// A remote target that names a relay's whole fleet: "HOST[:PORT]/".
bool isFleetTarget(const std::string &target, std::string &host, int &port);

// Starts the table on a relay's rows (polled once per period).
bool startRemoteFleet(App &app, const std::string &host, int port, std::string &error);
// Opens the table on this process's own pushed hosts (a serving tarn).
void startLocalFleet(App &app);
// Takes new rows (from the poller, or from the own store once per period);
// true when the table changed.
bool refreshFleet(App &app, int periodMs);
void drawFleetScreen(App &app);

enum class FleetKey { None, Redraw, Quit };
// One key (or mouse event) while the table is shown.
FleetKey handleFleetKey(App &app, int key);
// Escape while a host opened from the table is shown: back to the table.
void closeFleetHost(App &app, SysMonitor &monitor);
// The pushed host opened from the own table, as the screen shows it; false
// when the store no longer keeps it.
bool openedLocalHost(App &app, MetricsSnapshot &snap);
// Stops the fleet poller (shutdown).
void stopFleet(App &app);
