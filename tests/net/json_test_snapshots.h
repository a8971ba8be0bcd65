// A snapshot that exercises every part of the JSON document.
#pragma once

#include "metrics/model.h"

// Every list filled, names with bytes that need escaping, a negative time and
// distinct figures everywhere (reals exact at six significant digits, integers
// below 2^53), so a field read into the wrong place shows.
inline MetricsSnapshot richSnapshot() {
    MetricsSnapshot s;
    s.version = "0.10.2";
    s.host = "h\to\x01st \"q\" \\ \n\r \x1b\x7f caf\xC3\xA9 \xE6\x97\xA5";
    s.time = -1500000000;
    s.ok = false;
    s.error = "bad \"thing\"\b\f";
    SysMetrics &m = s.sys;
    m.uptime = 12345.5;
    m.load = {0.25, -1.5, 3e-07};
    m.procsRunning = 3;
    m.procsTotal = -4;
    m.agg = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5};
    m.cpus = {{10, 0.125, 20, 60, 1, 2, 3, 4}, {11, 12, 13, 14, 15, 16, 17, 18.75}};
    m.groups = {{"CCD0", {0}}, {"CCD\t1", {1, 4000000000u}}, {"", {}}};
    m.mem = {16000000, 1000, 2000, 3000, 4000, 5000, 6000};
    m.sensors = {true, 45.5, true, 12.25, true, 1200};
    m.net = {{"eth0", 1.5, 2.5, 123456789012, 5}, {"w\xC3\xA4n \"x\"", 1e+06, 0, 7, 8}};
    FsMount root{"/dev/sda1", "/", "ext4", 100, 1000};
    FsMount spaced{"/dev/sda2", "/mnt/with space\\", "btrfs", 300, 4000};
    DiskPartition p1{"sda1", "root", 10.5, 20.5, 512000, {root}};
    DiskPartition p2{"sda2", "", 30.5, 40.5, 1024000, {spaced, root}};
    DiskPartition bare{"nvme0n1p1", "efi", 0, 1, 2, {}};
    m.disks = {{"sda", "ssd", "system", 50.5, 60.5, 9000000, 11, 12, {p1, p2}},
               {"nvme0n1", "nvme", "", 1, 2, 3, 4, 5, {bare}},
               {"sr0", "cd", "", 0, 0, 0, 0, 0, {}}};
    m.fs = {root, spaced};
    m.zfs = {{"tank", {"sdb", "sd\"c"}, {{"cache", "nvme1"}, {"log", "nv\\me2"}}, 77, 88},
             {"empty", {}, {}, 0, 0}};
    GpuInfo g1;
    g1.name = "GPU \"0\"";
    g1.util = 50;
    g1.memUtil = 60;
    g1.memUsed = 7000;
    g1.memTotal = 8000;
    g1.tempC = -5;
    g1.powerMw = 150000;
    g1.fanPct = 33;
    g1.hasFan = true;
    g1.hasTemp = false;
    g1.hasPower = true;
    g1.smClockMHz = 1800;
    g1.memClockMHz = 7000;
    GpuInfo g2 = g1;
    g2.name = "iGPU";
    g2.util = 1;
    g2.hasFan = false;
    g2.hasTemp = true;
    s.gpus = {g1, g2};
    return s;
}
