// Joining counter-style disk names with the filesystem list, and the user's
// disk order.
#include "metrics/disk_tree.h"

#include <utility>

void buildDiskTree(const std::map<std::string, DiskStat> &stats, const std::vector<FsMount> &fs,
                   const std::vector<ZfsPool> &, std::vector<DiskTree> &disks) {
    disks.clear();
    // By mount point; a later filesystem on the same point wins.
    std::map<std::string, const FsMount *> byMount;
    for (const FsMount &m : fs) byMount[m.mount] = &m;
    if (stats.empty()) {
        for (const FsMount &m : fs) {
            DiskTree d;
            d.name = m.mount;
            DiskPartition p;
            p.name = m.mount;
            p.mounts.push_back(m);
            d.parts.push_back(std::move(p));
            disks.push_back(std::move(d));
        }
        return;
    }
    for (const auto &[key, stat] : stats) {
        if (key == "_Total") continue;
        size_t space = key.find(' ');
        std::string label = space == std::string::npos ? key : key.substr(space + 1);
        DiskTree d;
        d.name = label.empty() ? key : label;
        d.readRate = stat.readRate;
        d.writeRate = stat.writeRate;
        auto it = byMount.find(d.name);
        if (it != byMount.end()) {
            DiskPartition p;
            p.name = d.name;
            p.readRate = stat.readRate;
            p.writeRate = stat.writeRate;
            p.mounts.push_back(*it->second);
            d.parts.push_back(std::move(p));
        }
        disks.push_back(std::move(d));
    }
}

void reorderDiskTree(SysMetrics &metrics, const std::vector<std::string> &order) {
    if (order.empty()) return;
    std::vector<DiskTree> rest = std::move(metrics.disks);
    std::vector<DiskTree> result;
    result.reserve(rest.size());
    for (const std::string &name : order) {
        for (auto it = rest.begin(); it != rest.end(); ++it) {
            if (it->name == name) {
                result.push_back(std::move(*it));
                rest.erase(it);
                break;
            }
        }
    }
    for (DiskTree &d : rest) result.push_back(std::move(d));
    metrics.disks = std::move(result);
}
