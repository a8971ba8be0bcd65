/*
 * Fills a snapshot from what the two samplers already hold, stamps it with the current time and
 * puts disks and interfaces in the user's order; the form that returns a value fills a fresh
 * object through the other one.
 */
#include "app/snapshot.h"

#include <chrono>

#include "gpu/gpu_monitor.h"
#include "metrics/sys_monitor.h"
#include "ui/view_model.h"

MetricsSnapshot buildLocalSnapshot(SysMonitor &monitor, GpuMonitor &gpu, ViewState &view,
                                   bool withProcesses, const std::string &hostName) {
    MetricsSnapshot snap;
    buildLocalSnapshot(monitor, gpu, view, snap, withProcesses, hostName);
    return snap;
}

void buildLocalSnapshot(SysMonitor &monitor, GpuMonitor &gpu, ViewState &view,
                        MetricsSnapshot &snap, bool withProcesses, const std::string &hostName) {
    snap.sys = monitor.metrics();
    snap.gpus = gpu.gpus();
    snap.host = hostName.empty() ? monitor.host() : hostName;
    snap.version = kTarnVersion;
    snap.ok = true;
    // A reused snapshot may still hold an earlier error text.
    snap.error.clear();
    snap.time = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    // Must follow the copy into snap.sys, which would overwrite the ordering.
    applyDisplayOrders(view, snap.sys);
    // The else branch matters for a reused snapshot, which would otherwise go on carrying its last
    // process list.
    if (withProcesses)
        snap.procs = monitor.processes().busiest(kPublishedProcesses);
    else
        snap.procs.clear();
}
