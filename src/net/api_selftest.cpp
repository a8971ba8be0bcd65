/*
 * Builds a fixed snapshot, writes it as JSON and checks that the text survives compression and
 * parses back into the expected entries. The expected names are literals in both the sample and
 * the final comparison, so the two must be changed together.
 */
#include "net/api_selftest.h"

#include <string>

#include "metrics/model.h"
#include "net/gzip.h"
#include "net/json_document.h"

namespace {

// A small snapshot with one of each list the reader must keep apart: an
// interface, a disk with a partition and its mount, a filesystem and a GPU.
MetricsSnapshot selftestSample() {
    MetricsSnapshot s;
    s.host = "selftest";
    s.version = "0.10.0";
    s.ok = true;
    s.time = 0;
    s.sys.uptime = 123.4;
    s.sys.load = {0.5, 0, 0};
    s.sys.mem.total = 16000;
    CpuUsage cpu;
    cpu.user = 10.0;
    cpu.idle = 90.0;
    s.sys.cpus.push_back(cpu);
    NetIface eth;
    eth.name = "eth0";
    eth.rxRate = 1.0;
    eth.txRate = 2.0;
    s.sys.net.push_back(eth);
    FsMount root;
    root.device = "/dev/sda1";
    root.mount = "/";
    root.type = "ext4";
    root.used = 100;
    root.total = 1000;
    DiskPartition part;
    part.name = "sda1";
    part.mounts.push_back(root);
    DiskTree disk;
    disk.name = "sda";
    disk.parts.push_back(part);
    s.sys.disks.push_back(disk);
    // The same mount appears under the partition and in the filesystem list.
    s.sys.fs = part.mounts;
    GpuInfo gpu;
    gpu.name = "GPU0";
    gpu.util = 50;
    gpu.memTotal = 8000;
    s.gpus.push_back(gpu);
    return s;
}

} // namespace

bool apiSelftest() {
    return apiSelftestDocument(snapshotToJson(selftestSample()));
}

bool apiSelftestDocument(const std::string &json) {
    std::string gz, back;
    if (!gzipCompress(json, gz)) return false;
    // The unpacked text must match byte for byte; success from both gzip calls is not enough.
    if (!gzipDecompress(gz, back) || back != json) return false;

    MetricsSnapshot parsed;
    if (!snapshotFromJson(json, parsed)) return false;
    // The counts are tested before each [0] access, and short-circuiting keeps an empty list from
    // being indexed. Exact counts also catch entries that the reader put in the wrong list.
    return parsed.host == "selftest" && parsed.sys.net.size() == 1 &&
           parsed.sys.net[0].name == "eth0" && parsed.gpus.size() == 1 &&
           parsed.gpus[0].name == "GPU0" && parsed.sys.disks.size() == 1 &&
           parsed.sys.disks[0].parts.size() == 1;
}
