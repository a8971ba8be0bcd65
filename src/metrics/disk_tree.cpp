// Joining counter-style disk names with the filesystem list, and the user's
// disk order.
#include "metrics/disk_tree.h"

#include <string_view>
#include <unordered_map>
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
    std::vector<DiskTree> &disks = metrics.disks;
    // Each listed name takes the first disk of that name not taken yet; the
    // others follow in their own order. One index, then one pass of moves.
    std::unordered_map<std::string_view, std::vector<size_t>> byName;
    for (size_t i = disks.size(); i-- > 0;) byName[disks[i].name].push_back(i);
    std::vector<size_t> take;
    take.reserve(disks.size());
    std::vector<char> taken(disks.size(), 0);
    for (const std::string &name : order) {
        auto it = byName.find(name);
        if (it == byName.end() || it->second.empty()) continue;
        take.push_back(it->second.back());
        taken[it->second.back()] = 1;
        it->second.pop_back();
    }
    for (size_t i = 0; i < disks.size(); ++i)
        if (!taken[i]) take.push_back(i);
    std::vector<DiskTree> result;
    result.reserve(disks.size());
    for (size_t i : take) result.push_back(std::move(disks[i]));
    disks = std::move(result);
}
