// A small machine's snapshot, as the fleet benchmarks push or keep it by
// the thousand: 4 CPUs, one disk, a filesystem, two interfaces, counters;
// figures varied by `i`.
#pragma once

#include <string>

#include "base/version.h"
#include "metrics/model.h"

inline MetricsSnapshot agentSnapshot(const std::string &host, int i) {
    MetricsSnapshot s;
    s.version = kTarnVersion;
    s.host = host;
    s.sys.uptime = 86400 + i;
    s.sys.load = {0.5 + i % 7, 0.4, 0.3};
    s.sys.procsRunning = 2;
    s.sys.procsTotal = 180;
    s.sys.agg = {12.0 + i % 50, 0, 3, 84.0 - i % 50, 1, 0, 0, 0};
    for (int c = 0; c < 4; ++c) s.sys.cpus.push_back({10.0 + c, 0, 3, 86.0 - c, 1, 0, 0, 0});
    s.sys.groups.push_back({"", {0, 1, 2, 3}});
    s.sys.mem = {8000000, 3000000, 5000000, 2000000, 1900000, 100000, 2000000};
    s.sys.net = {{"eth0", 12345, 6789, 0, 0}, {"docker0", 0, 0, 0, 0}};
    DiskTree d;
    d.name = "vda";
    d.type = "ssd";
    d.size = 64000000000ull;
    d.readRate = 1000;
    d.writeRate = 50000;
    s.sys.disks.push_back(d);
    s.sys.fs.push_back({"/dev/vda1", "/", "ext4", 20000000000ull, 60000000000ull});
    s.sys.counters.cpuMs.assign(4, {1000000, 0, 200000, 8000000, 10000, 0, 3000, 0});
    s.sys.counters.disks.push_back({"vda", 1ull << 34, 1ull << 35, 100000, 200000});
    s.sys.counters.net = {{"eth0", 1ull << 30, 1ull << 29}, {"docker0", 0, 0}};
    return s;
}
