// /sys/block: disks (size, queue/rotational, device/type), their partitions
// (sub-folders holding a "partition" file, with size), and the slaves/ and
// dm/name of virtual devices; sizes are in 512-byte sectors.
#include "metrics/platform/linux/block_topology.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

#include "metrics/platform/linux/sysfs_io.h"
#include "metrics/platform/readers.h"

namespace {

constexpr std::array<std::string_view, 6> kVirtualPrefixes = {"loop", "ram", "zram",
                                                              "dm-",  "md",  "nbd"};

bool startsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

std::string_view baseName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

bool isVirtualBlockDevice(std::string_view name) {
    for (std::string_view p : kVirtualPrefixes)
        if (startsWith(name, p)) return true;
    return false;
}

std::string_view diskKind(std::string_view name, int64_t scsiType, int64_t rotational) {
    if (startsWith(name, "sr") || scsiType == 5) return "cd";
    if (startsWith(name, "nvme")) return "nvme";
    if (rotational == 0) return "ssd";
    if (rotational == 1) return "hdd";
    return "";
}

std::string sourceKernelName(std::string_view source, std::string_view resolved,
                             const BlockTopology &topo) {
    // Only device nodes name a block device (not "server:/export").
    if (resolved.empty() && !startsWith(source, "/dev/")) return {};
    std::string_view name = baseName(resolved.empty() ? source : resolved);
    if (resolved.empty() && startsWith(source, "/dev/mapper/")) {
        auto it = topo.dmNames.find(name);
        if (it != topo.dmNames.end()) return it->second;
    }
    return std::string(name);
}

std::string_view baseDevice(std::string_view name, const BlockTopology &topo) {
    // Stacks are a few layers deep; the bound stops a cycle in bad input.
    for (int depth = 0; depth < 16; ++depth) {
        auto it = topo.below.find(name);
        if (it == topo.below.end() || it->second.empty()) break;
        name = it->second;
    }
    return name;
}

void buildTopologyTree(const BlockTopology &topo, const std::map<std::string, DiskStat> &stats,
                       const std::vector<FsMount> &fs, const std::vector<std::string> &fsKernel,
                       std::vector<DiskTree> &disks) {
    auto rates = [&](const std::string &name, double &r, double &w) {
        auto it = stats.find(name);
        r = it == stats.end() ? 0 : it->second.readRate;
        w = it == stats.end() ? 0 : it->second.writeRate;
    };
    size_t nd = 0;
    for (const BlockDisk &bd : topo.disks) {
        DiskTree &d = reuseSlot(disks, nd);
        d.name = bd.name;
        d.type = bd.type;
        d.role.clear();
        rates(bd.name, d.readRate, d.writeRate);
        d.size = bd.sizeSectors * 512;
        d.used = d.total = 0;
        size_t np = 0;
        for (const BlockPart &bp : bd.parts) {
            DiskPartition &p = reuseSlot(d.parts, np);
            p.name = bp.name;
            p.role.clear();
            rates(bp.name, p.readRate, p.writeRate);
            p.size = bp.sizeSectors * 512;
            p.mounts.clear();
        }
        d.parts.resize(np);
    }
    disks.resize(nd);
    for (size_t i = 0; i < fs.size() && i < fsKernel.size(); ++i) {
        std::string_view base = baseDevice(fsKernel[i], topo);
        for (DiskTree &d : disks) {
            if (d.name == base) {
                // A filesystem on the whole disk (no partition table).
                if (d.total == 0) {
                    d.used = fs[i].used;
                    d.total = fs[i].total;
                }
                break;
            }
            auto p = std::find_if(d.parts.begin(), d.parts.end(),
                                  [&](const DiskPartition &dp) { return dp.name == base; });
            if (p != d.parts.end()) {
                p->mounts.push_back(fs[i]);
                break;
            }
        }
    }
}

void readBlockTopology(BlockTopology &topo) {
    static thread_local std::vector<std::string> names, entries;
    static thread_local std::string path, buf, block;
    joinPath(block, readerRoots().sys, "/block/");
    topo.below.clear();
    topo.dmNames.clear();
    listDir(block, names);
    std::sort(names.begin(), names.end());
    size_t nd = 0;
    for (const std::string &name : names) {
        if (isVirtualBlockDevice(name)) {
            if (!startsWith(name, "dm-") && !startsWith(name, "md")) continue;
            listDir(joinPath(path, block, name, "/slaves"), entries);
            std::sort(entries.begin(), entries.end(),
                      [](const std::string &a, const std::string &b) { return naturalLess(a, b); });
            topo.below[name] = entries.empty() ? std::string() : entries.front();
            if (readFileInto(joinPath(path, block, name, "/dm/name"), buf) &&
                !trimView(buf).empty())
                topo.dmNames[std::string(trimView(buf))] = name;
            continue;
        }
        BlockDisk &d = reuseSlot(topo.disks, nd);
        d.name = name;
        uint64_t v = 0;
        d.sizeSectors = readU64File(joinPath(path, block, name, "/size"), v) ? v : 0;
        int64_t rot = readU64File(joinPath(path, block, name, "/queue/rotational"), v)
                          ? static_cast<int64_t>(v)
                          : -1;
        int64_t scsi = -1;
        if (!startsWith(name, "nvme") &&
            readU64File(joinPath(path, block, name, "/device/type"), v))
            scsi = static_cast<int64_t>(v);
        d.type = diskKind(name, scsi, rot);
        listDir(joinPath(path, block, name), entries);
        std::sort(entries.begin(), entries.end(),
                  [](const std::string &a, const std::string &b) { return naturalLess(a, b); });
        size_t np = 0;
        for (const std::string &e : entries) {
            // Partition folders carry the disk's name as prefix (sda1, nvme0n1p2).
            if (!startsWith(e, name) || e == name) continue;
            if (!pathExists(joinPath(path, block, name, "/" + e + "/partition"))) continue;
            BlockPart &p = reuseSlot(d.parts, np);
            p.name = e;
            p.sizeSectors = readU64File(joinPath(path, block, name, "/" + e + "/size"), v) ? v : 0;
        }
        d.parts.resize(np);
    }
    topo.disks.resize(nd);
}

namespace {

// The kernel name of a mount source: symlinks under the device root resolved
// (by-uuid, by-label, mapper), else the name itself.
void kernelNameOf(const std::string &source, const BlockTopology &topo, std::string &out) {
    static thread_local std::string devPath;
    char real[PATH_MAX];
    const char *resolved = "";
    if (startsWith(source, "/dev/") &&
        ::realpath(joinPath(devPath, readerRoots().dev, std::string_view(source).substr(4)).c_str(),
                   real))
        resolved = real;
    out = sourceKernelName(source, resolved, topo);
}

} // namespace

void buildPlatformDiskTree(const std::map<std::string, DiskStat> &stats,
                           const std::vector<FsMount> &fs, const std::vector<ZfsPool> &,
                           std::vector<DiskTree> &disks) {
    static thread_local BlockTopology topo;
    static thread_local std::vector<std::string> fsKernel;
    readBlockTopology(topo);
    fsKernel.resize(fs.size());
    for (size_t i = 0; i < fs.size(); ++i) kernelNameOf(fs[i].device, topo, fsKernel[i]);
    buildTopologyTree(topo, stats, fs, fsKernel, disks);
}
