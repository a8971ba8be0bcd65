// /sys/block: disks (size, queue/rotational, device/type), their partitions
// (sub-folders holding a "partition" file, with size), and the slaves/ and
// dm/name of virtual devices; sizes are in 512-byte sectors.
#include "metrics/platform/linux/block_topology.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "metrics/disk_tree.h"
#include "metrics/platform/linux/reader_state.h"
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

// Value of key in a short list of pairs; nullptr when absent.
const std::string *lookup(const std::vector<std::pair<std::string, std::string>> &list,
                          std::string_view key) {
    for (const auto &[k, v] : list)
        if (k == key) return &v;
    return nullptr;
}

// Puts each filesystem where the last build's placement (bufs.target) says:
// into its partition's mount list, whose size the build set, or as the
// figures of a disk without a partition table.
void placeFilesystems(const std::vector<FsMount> &fs, TopologyBuffers &bufs,
                      std::vector<DiskTree> &disks) {
    const auto &target = bufs.target;
    const auto &firstPart = bufs.firstPart;
    auto &counts = bufs.counts;
    std::fill(counts.begin(), counts.end(), 0);
    for (size_t i = 0; i < target.size(); ++i) {
        if (target[i].first < 0) continue;
        const size_t di = static_cast<size_t>(target[i].first);
        DiskTree &d = disks[di];
        if (target[i].second < 0) {
            // A filesystem on the whole disk (no partition table).
            if (d.total == 0) {
                d.used = fs[i].used;
                d.total = fs[i].total;
            }
            continue;
        }
        const size_t pi = static_cast<size_t>(target[i].second);
        d.parts[pi].mounts[counts[firstPart[di] + pi]++] = fs[i];
    }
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
        if (const std::string *dm = lookup(topo.dmNames, name)) return *dm;
    }
    return std::string(name);
}

std::string_view ueventDevName(std::string_view text) {
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        if (startsWith(line, "DEVNAME=")) return trimView(line.substr(8));
    }
    return {};
}

std::string_view baseDevice(std::string_view name, const BlockTopology &topo) {
    // Stacks are a few layers deep; the bound stops a cycle in bad input.
    for (int depth = 0; depth < 16; ++depth) {
        const std::string *next = lookup(topo.below, name);
        if (!next || next->empty()) break;
        name = *next;
    }
    return name;
}

void buildTopologyTree(const BlockTopology &topo, const std::map<std::string, DiskStat> &stats,
                       const std::vector<FsMount> &fs, const std::vector<std::string> &fsKernel,
                       std::vector<DiskTree> &disks, TopologyBuffers &bufs) {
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
        }
        d.parts.resize(np);
    }
    disks.resize(nd);
    // Where each filesystem goes: (disk, partition), partition -1 for the
    // whole disk, disk -1 for none, found in one sorted index of the disk
    // and partition names (the first disk in order that has the name wins:
    // entries of one name sort by disk, then partition). Mount lists are
    // then sized and assigned in place so their strings keep their buffers
    // from the previous cycle; the index keeps its storage too.
    using Place = TopologyBuffers::Place;
    auto &byName = bufs.byName;
    auto &target = bufs.target;
    auto &firstPart = bufs.firstPart;
    auto &counts = bufs.counts;
    byName.clear();
    firstPart.assign(disks.size() + 1, 0);
    for (size_t di = 0; di < disks.size(); ++di) {
        const DiskTree &d = disks[di];
        byName.emplace_back(d.name, Place{static_cast<int>(di), -1});
        for (size_t pi = 0; pi < d.parts.size(); ++pi)
            byName.emplace_back(d.parts[pi].name,
                                Place{static_cast<int>(di), static_cast<int>(pi)});
        firstPart[di + 1] = firstPart[di] + d.parts.size();
    }
    std::sort(byName.begin(), byName.end());
    target.assign(fs.size(), {-1, -1});
    counts.assign(firstPart.back(), 0);
    for (size_t i = 0; i < fs.size() && i < fsKernel.size(); ++i) {
        const std::string_view base = baseDevice(fsKernel[i], topo);
        auto it = std::lower_bound(byName.begin(), byName.end(), base,
                                   [](const std::pair<std::string_view, Place> &e,
                                      std::string_view k) { return e.first < k; });
        if (it == byName.end() || it->first != base) continue;
        target[i] = it->second;
        if (it->second.second >= 0)
            ++counts[firstPart[static_cast<size_t>(it->second.first)] +
                     static_cast<size_t>(it->second.second)];
    }
    for (size_t di = 0; di < disks.size(); ++di)
        for (size_t pi = 0; pi < disks[di].parts.size(); ++pi)
            disks[di].parts[pi].mounts.resize(counts[firstPart[di] + pi]);
    placeFilesystems(fs, bufs, disks);
    // Each counter's position, for the cycles that only refresh the figures.
    auto &keys = bufs.statKeys;
    keys.clear();
    for (const auto &kv : stats) keys.emplace_back(kv.first);
    bufs.statCount = keys.size();
    auto position = [&keys](std::string_view name) {
        auto it = std::lower_bound(keys.begin(), keys.end(), name);
        return it != keys.end() && *it == name ? static_cast<int>(it - keys.begin()) : -1;
    };
    bufs.diskStat.resize(disks.size());
    bufs.partStat.resize(firstPart.back());
    for (size_t di = 0; di < disks.size(); ++di) {
        bufs.diskStat[di] = position(disks[di].name);
        for (size_t pi = 0; pi < disks[di].parts.size(); ++pi)
            bufs.partStat[firstPart[di] + pi] = position(disks[di].parts[pi].name);
    }
    keys.clear(); // views into stats: not kept past this call
}

bool refreshTopologyTree(const BlockTopology &topo, const std::map<std::string, DiskStat> &stats,
                         const std::vector<FsMount> &fs, std::vector<DiskTree> &disks,
                         TopologyBuffers &bufs) {
    const auto &firstPart = bufs.firstPart;
    auto &counts = bufs.counts;
    if (disks.size() != topo.disks.size() || firstPart.size() != disks.size() + 1 ||
        bufs.diskStat.size() != disks.size() || bufs.partStat.size() != firstPart.back() ||
        counts.size() != firstPart.back() || bufs.target.size() != fs.size() ||
        bufs.statCount != stats.size())
        return false;
    for (size_t di = 0; di < disks.size(); ++di) {
        const DiskTree &d = disks[di];
        const BlockDisk &bd = topo.disks[di];
        if (d.name != bd.name || d.parts.size() != bd.parts.size() ||
            firstPart[di + 1] - firstPart[di] != bd.parts.size())
            return false;
        // counts holds each partition's number of filesystems of the build.
        for (size_t pi = 0; pi < d.parts.size(); ++pi)
            if (d.parts[pi].name != bd.parts[pi].name ||
                d.parts[pi].mounts.size() != counts[firstPart[di] + pi])
                return false;
    }
    auto &now = bufs.statNow;
    now.clear();
    for (const auto &kv : stats) now.push_back(&kv.second);
    auto rates = [&now](int at, double &r, double &w) {
        r = at < 0 ? 0 : now[static_cast<size_t>(at)]->readRate;
        w = at < 0 ? 0 : now[static_cast<size_t>(at)]->writeRate;
    };
    for (size_t di = 0; di < disks.size(); ++di) {
        DiskTree &d = disks[di];
        const BlockDisk &bd = topo.disks[di];
        d.type = bd.type;
        d.role.clear();
        rates(bufs.diskStat[di], d.readRate, d.writeRate);
        d.size = bd.sizeSectors * 512;
        d.used = d.total = 0;
        for (size_t pi = 0; pi < d.parts.size(); ++pi) {
            DiskPartition &p = d.parts[pi];
            p.role.clear();
            rates(bufs.partStat[firstPart[di] + pi], p.readRate, p.writeRate);
            p.size = bd.parts[pi].sizeSectors * 512;
        }
    }
    now.clear();
    placeFilesystems(fs, bufs, disks);
    return true;
}

void readBlockTopology(const ReaderState &rs, BlockTopology &topo, TopologyBuffers &bufs) {
    std::vector<std::string> &names = bufs.names, &entries = bufs.entries;
    std::string &path = bufs.path, &buf = bufs.buf, &block = bufs.block;
    joinPath(block, rs.roots().sys, "/block/");
    size_t nb = 0, nm = 0;
    listDir(block, names);
    std::sort(names.begin(), names.end());
    size_t nd = 0;
    for (const std::string &name : names) {
        if (isVirtualBlockDevice(name)) {
            if (!startsWith(name, "dm-") && !startsWith(name, "md")) continue;
            listDir(joinPath(path, block, name, "/slaves"), entries);
            std::sort(entries.begin(), entries.end(),
                      [](const std::string &a, const std::string &b) { return naturalLess(a, b); });
            auto &below = reuseSlot(topo.below, nb);
            below.first = name;
            if (entries.empty())
                below.second.clear();
            else
                below.second = entries.front();
            if (readFileInto(joinPath(path, block, name, "/dm/name"), buf) &&
                !trimView(buf).empty()) {
                auto &dm = reuseSlot(topo.dmNames, nm);
                dm.first.assign(trimView(buf));
                dm.second = name;
            }
            continue;
        }
        BlockDisk &d = reuseSlot(topo.disks, nd);
        d.name = name;
        uint64_t v = 0;
        d.sizeSectors = readU64File(joinPath(path, block, name, "/size"), buf, v) ? v : 0;
        int64_t rot = readU64File(joinPath(path, block, name, "/queue/rotational"), buf, v)
                          ? static_cast<int64_t>(v)
                          : -1;
        int64_t scsi = -1;
        if (!startsWith(name, "nvme") &&
            readU64File(joinPath(path, block, name, "/device/type"), buf, v))
            scsi = static_cast<int64_t>(v);
        d.type = diskKind(name, scsi, rot);
        listDir(joinPath(path, block, name), entries);
        std::sort(entries.begin(), entries.end(),
                  [](const std::string &a, const std::string &b) { return naturalLess(a, b); });
        size_t np = 0;
        for (const std::string &e : entries) {
            // Partition folders carry the disk's name as prefix (sda1, nvme0n1p2).
            if (!startsWith(e, name) || e == name) continue;
            joinPath(path, block, name, "/").append(e).append("/partition");
            if (!pathExists(path)) continue;
            BlockPart &p = reuseSlot(d.parts, np);
            p.name = e;
            joinPath(path, block, name, "/").append(e).append("/size");
            p.sizeSectors = readU64File(path, buf, v) ? v : 0;
        }
        d.parts.resize(np);
    }
    topo.disks.resize(nd);
    topo.below.resize(nb);
    topo.dmNames.resize(nm);
}

namespace {

// The kernel name of a mount source: symlinks under the device root resolved
// (by-uuid, by-label, mapper), else the name itself.
bool knownDevice(std::string_view name, const BlockTopology &topo) {
    if (lookup(topo.below, name)) return true;
    for (const BlockDisk &d : topo.disks) {
        if (d.name == name) return true;
        for (const BlockPart &p : d.parts)
            if (p.name == name) return true;
    }
    return false;
}

// The kernel name of a mount source: symlinks under the device root resolved
// (by-uuid, by-label, mapper), else the name itself. A node the topology does
// not know (such as /dev/root, or a /dev that is not the host's) is found by
// the device number of the mounted filesystem instead.
void kernelNameOf(const ReaderState &rs, const FsMount &fs, const BlockTopology &topo,
                  TopologyBuffers &bufs, std::string &out) {
    std::string &path = bufs.path, &buf = bufs.buf;
    char real[PATH_MAX];
    const char *resolved = "";
    const std::string &source = fs.device;
    if (!startsWith(source, "/dev/")) {
        out.clear();
        return;
    }
    if (::realpath(joinPath(path, rs.roots().dev, std::string_view(source).substr(4)).c_str(),
                   real))
        resolved = real;
    out = sourceKernelName(source, resolved, topo);
    if (knownDevice(out, topo)) return;
    struct stat st;
    if (::stat(fs.mount.c_str(), &st) != 0) return;
    std::string num = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::string_view name;
    if (readFileInto(joinPath(path, rs.roots().sys, "/dev/block/", num, "/uevent"), buf) &&
        !(name = ueventDevName(buf)).empty())
        out.assign(name);
}

} // namespace

// The topology and the kernel name of each filesystem's source, kept between
// cycles. Both are found again when the devices with counters change (a disk,
// partition or dm device came or went), when the filesystems change (a mount
// or an unmount), and every kRescanMs (a resized disk or partition, a
// re-pointed device link).
struct TreeCache {
    RescanClock clock;
    BlockTopology topo;
    TopologyBuffers bufs;
    std::vector<std::string> statNames;       // counter names at the last scan
    std::vector<std::string> sources, points; // filesystems at the last scan
    std::vector<std::string> fsKernel;
    bool treeBuilt = false; // bufs hold the build of this topology and fsKernel
};

void ReaderPartsDeleter::operator()(TreeCache *c) const {
    delete c;
}

namespace {

// Copies the keys of stats into names; true when they differed.
bool refreshNames(std::vector<std::string> &names, const std::map<std::string, DiskStat> &stats) {
    bool same = names.size() == stats.size();
    if (same) {
        size_t i = 0;
        for (const auto &kv : stats)
            if (names[i++] != kv.first) {
                same = false;
                break;
            }
    }
    if (same) return false;
    names.resize(stats.size());
    size_t i = 0;
    for (const auto &kv : stats) names[i++] = kv.first;
    return true;
}

// Copies the sources and mount points of fs; true when they differed.
bool refreshMounts(TreeCache &c, const std::vector<FsMount> &fs) {
    bool same = c.sources.size() == fs.size();
    for (size_t i = 0; same && i < fs.size(); ++i)
        same = c.sources[i] == fs[i].device && c.points[i] == fs[i].mount;
    if (same) return false;
    c.sources.resize(fs.size());
    c.points.resize(fs.size());
    for (size_t i = 0; i < fs.size(); ++i) {
        c.sources[i] = fs[i].device;
        c.points[i] = fs[i].mount;
    }
    return true;
}

} // namespace

void buildPlatformDiskTree(ReaderState &rs, const std::map<std::string, DiskStat> &stats,
                           const std::vector<FsMount> &fs, const std::vector<ZfsPool> &pools,
                           std::vector<DiskTree> &disks) {
    if (!rs.tree) rs.tree.reset(new TreeCache);
    TreeCache &c = *rs.tree;
    // Both refreshes run every cycle so that each keeps its own record.
    const bool devices = refreshNames(c.statNames, stats);
    const bool mounts = refreshMounts(c, fs);
    if (c.clock.due(rs) || devices || mounts) {
        readBlockTopology(rs, c.topo, c.bufs);
        c.fsKernel.resize(fs.size());
        for (size_t i = 0; i < fs.size(); ++i)
            kernelNameOf(rs, fs[i], c.topo, c.bufs, c.fsKernel[i]);
        c.clock.built(rs);
        c.treeBuilt = false;
    }
    if (c.topo.disks.empty()) {
        // No block devices to be seen (no /sys, or a container that hides
        // them): one disk per filesystem, as when there are no disk counters.
        buildDiskTree({}, fs, pools, disks);
        c.treeBuilt = false;
        return;
    }
    // Between changes only the figures move: the tree is refreshed in place.
    if (c.treeBuilt && refreshTopologyTree(c.topo, stats, fs, disks, c.bufs)) return;
    buildTopologyTree(c.topo, stats, fs, c.fsKernel, disks, c.bufs);
    c.treeBuilt = true;
}
