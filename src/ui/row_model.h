// Row models of the Disk and Net panels, shared by the drawing code and the
// key handling so both work on exactly the rows on screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/model_fwd.h"

struct ViewState;

// "No disk / no partition" in the row model's out-parameters.
inline constexpr uint64_t kNoRow = UINT64_MAX;

// Interfaces in display order: the user's order (v.netOrder) first, the rest
// in sample order; without a user order busiest first (rx + tx totals).
// The pointers refer into m.net.
std::vector<const NetIface *> netDisplayList(const ViewState &v, const SysMetrics &m);

// True when disk i shows its partition rows: its expansion bit is set and
// it has two or more partitions.
bool diskShowsParts(const ViewState &v, const SysMetrics &m, uint64_t disk);
// One row per disk plus the partition rows of every expanded disk (v's
// expansion bits).
uint64_t diskRowCount(const ViewState &v, const SysMetrics &m);
// Maps a row to (disk, partition). True for a partition row; false with
// part = kNoRow for a disk row; false with disk = part = kNoRow past the end.
bool diskRowInfo(const ViewState &v, const SysMetrics &m, uint64_t row, uint64_t &disk,
                 uint64_t &part);
// First row of disk i (its own row); diskRowCount(m) when i is past the end.
uint64_t diskFirstRow(const ViewState &v, const SysMetrics &m, uint64_t disk);

// Pool role as shown: "log"/"logs" are "SLOG", "spares" is "spare".
std::string roleLabel(const std::string &role);
// First mount point, " +N" for N further mounts; else the role label.
std::string partLabel(const DiskPartition &p);
