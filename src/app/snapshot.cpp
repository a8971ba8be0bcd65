#include "app/snapshot.h"

#include <chrono>

#include "gpu/gpu_monitor.h"
#include "metrics/sys_monitor.h"
#include "ui/view_model.h"

MetricsSnapshot buildLocalSnapshot(SysMonitor &monitor, GpuMonitor &gpu, ViewState &view,
                                   bool withProcesses, const std::string &hostName) {
    MetricsSnapshot snap;
    snap.sys = monitor.metrics();
    snap.gpus = gpu.gpus();
    snap.host = hostName.empty() ? monitor.host() : hostName;
    snap.version = kTarnVersion;
    snap.ok = true;
    snap.time = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    applyDisplayOrders(view, snap.sys);
    if (withProcesses) snap.procs = monitor.processes().busiest(kPublishedProcesses);
    return snap;
}
