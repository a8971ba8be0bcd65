// Joining disk counters and filesystems into the disk panel's tree, and
// putting that tree into the user's order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "metrics/model.h"

// Rebuilds disks from counter-style names ("0 C:", "1 D: E:", "sda"): one disk
// per counter (the label after the first space, else the whole key), with the
// filesystem mounted at exactly that name as its single partition. Without
// counters: one disk per filesystem, named after its mount point.
void buildDiskTree(const std::map<std::string, DiskStat> &stats, const std::vector<FsMount> &fs,
                   const std::vector<ZfsPool> &pools, std::vector<DiskTree> &disks);

// Moves the disks named in order (first match each, in that order) to the
// front; the rest follow in their current order. An empty order changes nothing.
void reorderDiskTree(SysMetrics &metrics, const std::vector<std::string> &order);
