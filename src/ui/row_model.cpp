/*
 * Turns a metrics sample and the view state into the row sequences of the Disk and Net panels. The
 * disk functions rest on one height rule, rowsOfDisk: the row count, the row lookup and the
 * first-row offset each add up those heights in sample order, so they agree as long as they get
 * the same view and sample. Nothing is kept between calls.
 */
#include "ui/row_model.h"

#include <algorithm>

#include "metrics/model.h"
#include "ui/view_state.h"

std::vector<const NetIface *> netDisplayList(const ViewState &v, const SysMetrics &m) {
    std::vector<const NetIface *> list;
    list.reserve(m.net.size());
    if (v.netOrder.empty()) {
        for (const NetIface &n : m.net) list.push_back(&n);
        // Stable, so equal totals keep the sample order from frame to frame.
        const auto busier = [](const NetIface *a, const NetIface *b) {
            return a->rxTotal + a->txTotal > b->rxTotal + b->txTotal;
        };
        if (list.size() > 32) {
            std::stable_sort(list.begin(), list.end(), busier);
            return list;
        }
        // A few interfaces: sorted by insertion (as stable, no buffer).
        for (size_t i = 1; i < list.size(); ++i) {
            const NetIface *x = list[i];
            size_t j = i;
            for (; j > 0 && busier(x, list[j - 1]); --j) list[j] = list[j - 1];
            list[j] = x;
        }
        return list;
    }
    // Marks interfaces by index rather than by name, so each one enters the list exactly once: a
    // name absent from the sample adds nothing, and two interfaces sharing a name need two entries
    // to be both placed here.
    std::vector<bool> taken(m.net.size(), false);
    for (const std::string &name : v.netOrder) {
        for (size_t i = 0; i < m.net.size(); ++i) {
            if (!taken[i] && m.net[i].name == name) {
                taken[i] = true;
                list.push_back(&m.net[i]);
                break;
            }
        }
    }
    for (size_t i = 0; i < m.net.size(); ++i)
        if (!taken[i]) list.push_back(&m.net[i]);
    return list;
}

bool diskShowsParts(const ViewState &v, const SysMetrics &m, uint64_t disk) {
    // The expansion bits may be fewer than the disks; a disk without a bit counts as collapsed.
    // Both size tests must precede the indexing.
    return disk < m.disks.size() && disk < v.diskExpanded.size() && v.diskExpanded[disk] &&
           m.disks[disk].parts.size() >= 2;
}

static uint64_t rowsOfDisk(const ViewState &v, const SysMetrics &m, uint64_t disk) {
    return 1 + (diskShowsParts(v, m, disk) ? m.disks[disk].parts.size() : 0);
}

uint64_t diskRowCount(const ViewState &v, const SysMetrics &m) {
    uint64_t n = 0;
    for (uint64_t i = 0; i < m.disks.size(); ++i) n += rowsOfDisk(v, m, i);
    return n;
}

bool diskRowInfo(const ViewState &v, const SysMetrics &m, uint64_t row, uint64_t &disk,
                 uint64_t &part) {
    uint64_t r = 0;
    for (uint64_t i = 0; i < m.disks.size(); ++i) {
        const uint64_t n = rowsOfDisk(v, m, i);
        // With disk 0 expanded to 3 partitions it owns rows 0 to 3: row 0 is the disk, row 2 gives
        // part 1, and row 4 belongs to disk 1.
        if (row < r + n) {
            disk = i;
            if (row == r) {
                part = kNoRow;
                return false;
            }
            part = row - r - 1;
            return true;
        }
        r += n;
    }
    disk = kNoRow;
    part = kNoRow;
    return false;
}

uint64_t diskFirstRow(const ViewState &v, const SysMetrics &m, uint64_t disk) {
    uint64_t r = 0;
    for (uint64_t i = 0; i < m.disks.size() && i < disk; ++i) r += rowsOfDisk(v, m, i);
    return r;
}

std::string roleLabel(const std::string &role) {
    if (role == "log" || role == "logs") return "SLOG";
    if (role == "spares") return "spare";
    return role;
}

std::string partLabel(const DiskPartition &p) {
    std::string label;
    if (!p.mounts.empty()) {
        label = p.mounts[0].mount;
        // Three mounts starting with /data give "/data +2".
        if (p.mounts.size() >= 2) label += " +" + std::to_string(p.mounts.size() - 1);
    }
    if (label.empty() && !p.role.empty()) label = roleLabel(p.role);
    return label;
}
