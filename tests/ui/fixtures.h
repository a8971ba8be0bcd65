// Small sample records for the drawing tests.
#pragma once

#include <string>
#include <vector>

#include "metrics/model.h"

// Device and file system type are the same in each record built here, so two mounts differ just in
// mount point and sizes.
inline FsMount mountOf(const std::string &mount, uint64_t used, uint64_t total) {
    FsMount fs;
    fs.device = "/dev/x";
    fs.mount = mount;
    fs.type = "ext4";
    fs.used = used;
    fs.total = total;
    return fs;
}

inline DiskPartition partOf(const std::string &name, std::vector<FsMount> mounts = {}) {
    DiskPartition p;
    p.name = name;
    // Widening before the shift matters: 10 << 30 is 10737418240, which does not fit a 32-bit int.
    p.size = uint64_t{10} << 30;
    p.mounts = std::move(mounts);
    return p;
}

inline DiskTree diskOf(const std::string &name, const std::string &type,
                       std::vector<DiskPartition> parts = {}) {
    DiskTree d;
    d.name = name;
    d.type = type;
    d.size = uint64_t{500} << 30;
    d.parts = std::move(parts);
    return d;
}

// sda with three partitions, sdb with two, sdc with one mounted partition.
inline std::vector<DiskTree> threeDisks() {
    // As a uint64_t, G keeps products such as 100 * G in 64 bits; G / 4 is 256 MiB.
    const uint64_t G = uint64_t{1} << 30;
    return {
        diskOf("sda", "ssd",
               {partOf("sda1", {mountOf("/boot", G / 4, G)}),
                partOf("sda2", {mountOf("/", 20 * G, 40 * G)}), partOf("sda3")}),
        diskOf("sdb", "hdd", {partOf("sdb1"), partOf("sdb2")}),
        diskOf("sdc", "ssd", {partOf("sdc1", {mountOf("/data", 30 * G, 100 * G)})}),
    };
}

inline NetIface ifaceOf(const std::string &name, uint64_t rxTotal, uint64_t txTotal,
                        double rxRate = 0, double txRate = 0) {
    NetIface n;
    n.name = name;
    n.rxTotal = rxTotal;
    n.txTotal = txTotal;
    n.rxRate = rxRate;
    n.txRate = txRate;
    return n;
}

// Numbers the CPUs consecutively: first 8 and count 4 add 8, 9, 10 and 11, and a count of 0 adds
// none.
inline CpuGroup groupOf(const std::string &label, uint32_t first, uint32_t count) {
    CpuGroup g;
    g.label = label;
    for (uint32_t i = 0; i < count; ++i) g.cpus.push_back(first + i);
    return g;
}

// User and idle add up to 100, so a user above 100 would make idle negative.
inline CpuUsage busyUsage(double user) {
    CpuUsage u;
    u.user = user;
    u.idle = 100 - user;
    return u;
}

// 8 CPUs in one group, sensors, memory, one disk and one interface.
inline SysMetrics smallMachine() {
    SysMetrics m;
    // The loads run 0, 10, up to 70. Their mean is 280 / 8 = 35, the figure given to agg below.
    for (int i = 0; i < 8; ++i) m.cpus.push_back(busyUsage(10.0 * i));
    m.agg = busyUsage(35);
    // Ids 0 to 7 match the eight entries pushed into m.cpus, so the two counts have to change
    // together.
    m.groups = {groupOf("", 0, 8)};
    m.mem.total = 16 * 1024 * 1024;
    m.mem.used = 4 * 1024 * 1024;
    m.mem.avail = 12 * 1024 * 1024;
    m.sensors.hasTemp = true;
    m.sensors.tempC = 50;
    m.disks = {diskOf("vda", "ssd", {partOf("vda1", {mountOf("/", 1 << 30, 4u << 30)})})};
    m.net = {ifaceOf("eth0", 1000, 2000)};
    m.uptime = 3725;
    m.procsRunning = 2;
    m.procsTotal = 100;
    return m;
}
