// The per-tick snapshot of the local machine.
#pragma once

#include "metrics/model.h"

class SysMonitor;
class GpuMonitor;
struct ViewState;

// A new snapshot from the current state of both samplers (it does not
// sample): their metrics and GPU list, the host name, the version, the
// wall-clock time in ns, and the user's disk and interface order of `view`
// applied (the order lists brought up to date with the sample).
MetricsSnapshot buildLocalSnapshot(SysMonitor &monitor, GpuMonitor &gpu, ViewState &view);
