// The per-tick snapshot of the local machine.
#pragma once

#include <string>

#include "metrics/model_fwd.h"

#include <cstddef>

class SysMonitor;
class GpuMonitor;
struct ViewState;

// How many of the busiest processes the document carries when publishing
// them is on.
inline constexpr size_t kPublishedProcesses = 20;

// A new snapshot from the current state of both samplers (it does not
// sample): their metrics and GPU list, the host name (hostName, or the
// machine's when empty), the version, the wall-clock time in ns, and the
// user's disk and interface order of `view` applied (the order lists brought
// up to date with the sample); with withProcesses, the busiest processes of
// the monitor's table.
MetricsSnapshot buildLocalSnapshot(SysMonitor &monitor, GpuMonitor &gpu, ViewState &view,
                                   bool withProcesses = false, const std::string &hostName = {});
// The same into `into`: every member is set, and its buffers are reused.
void buildLocalSnapshot(SysMonitor &monitor, GpuMonitor &gpu, ViewState &view,
                        MetricsSnapshot &into, bool withProcesses = false,
                        const std::string &hostName = {});
