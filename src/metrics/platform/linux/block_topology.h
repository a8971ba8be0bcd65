// The Linux disk tree: physical disks of /sys/block with their partitions,
// and the filesystems attached by following their source device down
// through device-mapper and md layers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metrics/model.h"

struct ReaderState;

struct BlockPart {
    std::string name;
    uint64_t sizeSectors = 0;
};
struct BlockDisk {
    std::string name;
    std::string type; // "cd", "nvme", "ssd", "hdd" or empty
    uint64_t sizeSectors = 0;
    std::vector<BlockPart> parts; // natural order
};
struct BlockTopology {
    std::vector<BlockDisk> disks; // ascending by name
    // A dm-*/md* device -> the first device below it (its first slave).
    std::vector<std::pair<std::string, std::string>> below;
    // Device-mapper names (/dev/mapper/NAME) -> dm-N.
    std::vector<std::pair<std::string, std::string>> dmNames;
};

// Devices of /sys/block that are not physical disks.
bool isVirtualBlockDevice(std::string_view name);
// "cd" for sr* or SCSI type 5, "nvme" for nvme*, else by rotation (0 "ssd",
// 1 "hdd"); empty when unknown. scsiType and rotational are -1 when absent.
std::string_view diskKind(std::string_view name, int64_t scsiType, int64_t rotational);
// The kernel name of a filesystem source after symlinks were resolved
// (resolved may be empty): "/dev/mapper/vg-root" -> "dm-1" through dmNames;
// empty for a source that is no device node.
std::string sourceKernelName(std::string_view source, std::string_view resolved,
                             const BlockTopology &topo);
// DEVNAME of a /sys/dev/block/MAJ:MIN/uevent text; empty when absent.
std::string_view ueventDevName(std::string_view text);
// Follows dm/md devices down to the partition or disk below them.
std::string_view baseDevice(std::string_view name, const BlockTopology &topo);

// Buffers the topology reading and the tree building reuse from cycle to
// cycle (kept by the reader that owns them), so that neither allocates what
// an earlier cycle already sized.
struct TopologyBuffers {
    // Reading: folder listings, paths and file contents.
    std::vector<std::string> names, entries;
    std::string path, buf, block;
    // Building: where each filesystem goes, through a sorted index of the
    // disk and partition names.
    using Place = std::pair<int, int>; // (disk, partition); partition -1: the whole disk
    std::vector<std::pair<std::string_view, Place>> byName;
    std::vector<Place> target;
    std::vector<size_t> firstPart, counts;
    // Where each disk's and each partition's counter is among the counters
    // of the last build (their position in name order, -1: none), and the
    // number of counters then; for refreshTopologyTree.
    std::vector<std::string_view> statKeys;
    std::vector<int> diskStat, partStat;
    size_t statCount = 0;
    std::vector<const DiskStat *> statNow;
};

// Rebuilds disks: one per topology disk, in its order, sizes in bytes, rates
// of the disk's and each partition's own counter; each filesystem of fs
// (fsKernel[i] its source's kernel name) goes under the partition it lives
// on, or gives its disk used/total when it covers the whole disk.
void buildTopologyTree(const BlockTopology &topo, const std::map<std::string, DiskStat> &stats,
                       const std::vector<FsMount> &fs, const std::vector<std::string> &fsKernel,
                       std::vector<DiskTree> &disks, TopologyBuffers &bufs);

// Brings the tree of the last buildTopologyTree with these buffers up to date
// when nothing it was built from changed but the figures: the same topology
// and fsKernel, counters of the same names (stats), filesystems with the same
// sources and mount points (fs). Gives the tree buildTopologyTree would give,
// without its index; false (disks left for a full build) when disks is not
// that tree's shape.
bool refreshTopologyTree(const BlockTopology &topo, const std::map<std::string, DiskStat> &stats,
                         const std::vector<FsMount> &fs, std::vector<DiskTree> &disks,
                         TopologyBuffers &bufs);

// Reads the topology under the sys root (reusing topo's buffers and bufs).
void readBlockTopology(const ReaderState &rs, BlockTopology &topo, TopologyBuffers &bufs);
