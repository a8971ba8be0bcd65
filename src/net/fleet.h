// The fleet summary: one compact row per kept host, what a table of every
// host needs, served by a relay at /api/fleet in one request and read back
// by a viewer. Built from the host store's snapshots, without sockets.
#pragma once

#include <string>
#include <vector>

#include "metrics/fleet_row.h"
#include "net/host_store.h"

// Rows a viewer reads from one reply; the rest are ignored.
inline constexpr size_t kMaxFleetRows = 20000;

FleetRow summarizeHost(const MetricsSnapshot &snap, const HostStatus &status);
// The /api/fleet document: a JSON array of row objects, by host name.
std::string fleetJson(const std::vector<HostCopy> &hosts);
// Reads a /api/fleet document; false when it is not a JSON array.
bool fleetFromJson(const std::string &text, std::vector<FleetRow> &rows);
