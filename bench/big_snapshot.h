// The snapshot of a large machine shared by the benchmarks: 64 CPUs in eight
// groups, 8 disks with partitions and mounts, 10 interfaces, 2 GPUs.
#pragma once

#include <string>

#include "metrics/model.h"

// Builds the snapshot from constants and loop formulas without reading the machine, so every call
// in one build returns equal data. Everything but the GPUs goes into the nested system metrics
// through one reference. Partitions, disks and groups are filled first and then copied into their
// parent, so a change made after the push would be lost.
inline MetricsSnapshot bigSnapshot() {
    MetricsSnapshot s;
    s.version = kTarnVersion;
    s.host = "build-server-07";
    s.time = 1767150000123456789;
    SysMetrics &m = s.sys;
    m.uptime = 864123.25;
    m.load = {12.34, 10.5, 9.87};
    m.procsRunning = 17;
    m.procsTotal = 1432;
    m.agg = {23.4, 0.1, 5.6, 68.2, 1.2, 0.3, 0.9, 0.3};
    for (int c = 0; c < 64; ++c) {
        // 37 shares no factor with 100, so all 64 values differ: CPU 3 gives 111 % 100 = 11, thus
        // 10.67. The peak is 96.03 at CPU 27, which keeps 100 - busy positive.
        const double busy = (c * 37 % 100) * 0.97;
        m.cpus.push_back({busy * 0.7, 0.01 * c, busy * 0.2, 100 - busy, 0.5, 0.1, 0.2, 0});
    }
    for (int g = 0; g < 8; ++g) {
        CpuGroup group{"CCD" + std::to_string(g), {}};
        // Indexes into the CPU list above: group 7 holds 56 to 63, so the two loop bounds must
        // change together.
        for (uint32_t c = 0; c < 8; ++c) group.cpus.push_back(g * 8 + c);
        m.groups.push_back(group);
    }
    m.mem = {263856128, 101234567, 162621561, 8388604, 8123456, 1234567, 45678901};
    m.sensors = {true, 61.5, true, 187.25, true, 1450};
    for (int n = 0; n < 10; ++n) {
        // Interface 0 gets zero for both values scaled by n alone.
        m.net.push_back({"enp" + std::to_string(n) + "s0f1", 123456.7 * (n + 1), 65432.1 * n,
                         987654321012ull * (n + 1), 123456789ull * n});
    }
    for (int d = 0; d < 8; ++d) {
        DiskTree disk;
        disk.name = "nvme" + std::to_string(d) + "n1";
        disk.type = "nvme";
        disk.role = d == 0 ? "system" : "";
        disk.readRate = 1048576.5 * d;
        disk.writeRate = 524288.25 * d;
        disk.size = 2000398934016ull;
        for (int p = 1; p <= 3; ++p) {
            DiskPartition part;
            part.name = disk.name + "p" + std::to_string(p);
            part.readRate = 1000.5 * p;
            part.writeRate = 2000.5 * p;
            part.size = 600000000000ull + p;
            // d * 3 + p numbers the mount points 1 to 24 without repeats; disk 7, partition 3
            // gives 24.
            part.mounts.push_back({"/dev/" + part.name, "/srv/data" + std::to_string(d * 3 + p),
                                   "ext4", 123456789012ull * p, 590000000000ull});
            // The same mount appears in the flat list and under its partition, so both views
            // agree.
            m.fs.push_back(part.mounts.back());
            disk.parts.push_back(part);
        }
        m.disks.push_back(disk);
    }
    // The GPUs differ only in the number in their name.
    for (int g = 0; g < 2; ++g) {
        GpuInfo gpu;
        gpu.name = "NVIDIA RTX A6000 #" + std::to_string(g);
        gpu.util = 87;
        gpu.memUtil = 45;
        gpu.memUsed = 30123456789ull;
        gpu.memTotal = 51527024640ull;
        gpu.tempC = 71;
        gpu.powerMw = 281000;
        gpu.fanPct = 64;
        gpu.hasFan = gpu.hasTemp = gpu.hasPower = true;
        gpu.smClockMHz = 1800;
        gpu.memClockMHz = 8001;
        s.gpus.push_back(gpu);
    }
    return s;
}
