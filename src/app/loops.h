// The two main loops (terminal and headless) and the orderly shutdown that
// follows each of them.
#pragma once

#include <chrono>
#include <string>

#include "metrics/model_fwd.h"

class SysMonitor;
class GpuMonitor;
struct App;

// Runs until "q"/"Q" or a quit request (g_quit): samples once per period
// (or takes the store's snapshot in remote mode), draws when something
// changed, runs queued commands, waits up to one period for a key. Then
// stops the network roles, shuts the GPU monitor down, closes the debug log
// and returns the exit status 0. `shown` is the displayed snapshot.
int runTerminalLoop(App &app, SysMonitor &monitor, GpuMonitor &gpu, MetricsSnapshot &shown,
                    int periodMs);

// Runs until a quit request: runs queued commands as they arrive, samples
// and publishes every app.config.intervalMs (local mode), and sleeps in between until
// the next sample is due or a command or the quit signal arrives.
// `sampledAtStart`: start-up has just published a sample, so the first one
// here is one period later. Then stops the roles and the GPU monitor;
// returns 0.
int runHeadlessLoop(App &app, SysMonitor &monitor, GpuMonitor &gpu, bool sampledAtStart);

// Steps of a terminal pass, separated for tests.

// Takes the store's snapshot into `shown` when its time stamp differs from
// app.status.lastFetched; true when it was taken (a redraw is due).
bool takeRemoteSnapshot(App &app, MetricsSnapshot &shown);
// Header title of the displayed snapshot.
std::string frameTitle(const App &app, const MetricsSnapshot &shown);

enum class LoopKey { None, Quit, Redraw };
// What one key read from the screen means for the loop (ERR: no key). F1,
// "h" and "?" open the help overlay; while it is open the next key or click
// only closes it.
LoopKey dispatchKey(App &app, int key, SysMonitor &monitor, const SysMetrics &shown);

// How long the terminal waits before it reads the process table for the
// panel again, after a read that took `cost`: at least a second (the
// sampler's own limit), else 1000 times the cost, so that on a machine with
// many processes the reading takes at most a tenth of a percent of the
// time; at most three seconds (top's own delay).
std::chrono::nanoseconds tableReadGap(std::chrono::nanoseconds cost);
