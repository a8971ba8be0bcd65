// One host of a fleet as a table of every host shows it: a compact summary
// that a relay computes from the host's latest snapshot.
#pragma once

#include <string>

// One host's row. Figures a host does not report are negative.
struct FleetRow {
    std::string host;
    double age = 0; // seconds since its last push
    bool stale = false;
    int conflict = 0; // processes pushing under the name (0: no conflict)
    double cpu = 0;   // busy percent of all CPUs (100 less idle)
    double load1 = 0;
    double mem = 0;   // percent of memory in use
    double swap = -1; // percent of swap in use; -1 without swap
    double fs = -1;   // percent used of the fullest filesystem; -1 without any
    double read = 0;  // bytes/s, all disks
    double write = 0;
    double rx = 0; // bytes/s, all interfaces
    double tx = 0;
    double temp = -1; // hottest sensor (CPU or GPU), °C; -1 without one
    int gpu = -1;     // highest GPU utilisation, percent; -1 without a GPU
};
