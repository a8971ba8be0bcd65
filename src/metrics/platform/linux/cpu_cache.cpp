// CPU groups by shared L3 cache: /sys/devices/system/cpu/cpuN/cache/index*/
// with level 3 and its shared_cpu_list; CPU numbers from the /proc/stat lines.
#include <algorithm>

#include "base/log.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/sysfs_io.h"
#include "metrics/platform/readers.h"

// Expands a CPU list such as "0-2,8" to 0, 1, 2, 8, ascending and without duplicates. Any
// malformed item fails the whole list and leaves out empty, so a caller never sees a partial
// result.
bool parseCpuList(std::string_view text, std::vector<uint32_t> &out) {
    out.clear();
    text = trimView(text);
    if (text.empty()) return false;
    constexpr uint64_t kMaxCpu = 1u << 20; // bounds a malformed "0-4294967295"
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        // The last item has no comma, so the whole remainder is dropped and the loop ends.
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
        size_t dash = item.find('-');
        uint64_t lo = 0, hi = 0;
        if (!parseU64(item.substr(0, dash), lo)) {
            out.clear();
            return false;
        }
        // An item without a dash is a range of one CPU.
        hi = lo;
        if (dash != std::string_view::npos && !parseU64(item.substr(dash + 1), hi)) {
            out.clear();
            return false;
        }
        // Checked before the expansion below, so a reversed or huge range adds nothing and the
        // cast to 32 bits cannot lose digits.
        if (hi < lo || hi >= kMaxCpu) {
            out.clear();
            return false;
        }
        for (uint64_t c = lo; c <= hi; ++c) out.push_back(static_cast<uint32_t>(c));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
}

// The groups hold indices into cpuNumbers, not CPU numbers: CPUs 0, 1, 4, 5 with lists "0-1" and
// "4-5" give CCD0 with 0, 1 and CCD1 with 2, 3.
std::vector<CpuGroup> groupByL3(const std::vector<uint32_t> &cpuNumbers,
                                const std::vector<CpuCacheInfo> &caches) {
    // Domain key per CPU index: the shared_cpu_list text (cache ids are not
    // unique on every machine); CPUs without cache information share "".
    std::vector<std::string> keys(cpuNumbers.size());
    for (size_t i = 0; i < cpuNumbers.size(); ++i)
        for (const CpuCacheInfo &c : caches)
            if (c.cpu == cpuNumbers[i]) keys[i] = c.l3Shared;
    std::vector<std::string> order; // domain keys by first (lowest) CPU index
    std::vector<CpuGroup> groups;
    for (size_t i = 0; i < keys.size(); ++i) {
        auto it = std::find(order.begin(), order.end(), keys[i]);
        // For a new key this equals the old size of order, which is the position the group
        // appended below takes.
        size_t g = static_cast<size_t>(it - order.begin());
        if (it == order.end()) {
            order.push_back(keys[i]);
            groups.emplace_back();
        }
        groups[g].cpus.push_back(static_cast<uint32_t>(i));
    }
    bool anyInfo = std::any_of(keys.begin(), keys.end(), [](auto &k) { return !k.empty(); });
    // With a single domain or no cache information there is nothing to tell apart, so one
    // unlabelled group takes every index; it is empty when cpuNumbers is.
    if (groups.size() <= 1 || !anyInfo) {
        CpuGroup all;
        for (size_t i = 0; i < cpuNumbers.size(); ++i) all.cpus.push_back(static_cast<uint32_t>(i));
        return {all};
    }
    // Indices are already ascending per group; order groups by lowest CPU.
    std::sort(groups.begin(), groups.end(),
              [](const CpuGroup &a, const CpuGroup &b) { return a.cpus.front() < b.cpus.front(); });
    for (size_t g = 0; g < groups.size(); ++g) groups[g].label = "CCD" + std::to_string(g);
    return groups;
}

// A failed read of the CPU lines is only logged; if numbers is empty, the loop is skipped and
// groupByL3 returns one empty group.
std::vector<CpuGroup> detectCcdGroups(ReaderState &rs) {
    const ReaderRoots &roots = rs.roots();
    std::string buf;
    std::vector<CpuTimes> times;
    std::vector<uint32_t> numbers;
    if (!readFileInto(roots.proc + "/stat", buf) || !parseProcStat(buf, times, &numbers))
        diag("readCpuTimes: CPU perf query failed\n");
    std::vector<CpuCacheInfo> caches;
    std::vector<std::string> entries;
    for (uint32_t cpu : numbers) {
        std::string dir = roots.sys + "/devices/system/cpu/cpu" + std::to_string(cpu) + "/cache";
        if (!listDir(dir, entries)) continue;
        std::sort(entries.begin(), entries.end(),
                  [](const std::string &a, const std::string &b) { return naturalLess(a, b); });
        for (const std::string &e : entries) {
            if (e.rfind("index", 0) != 0) continue;
            uint64_t level = 0;
            // Other cache levels and unreadable entries are passed over; a CPU left without a
            // level 3 entry gets the empty key in groupByL3.
            if (!readU64File(dir + "/" + e + "/level", buf, level) || level != 3) continue;
            std::vector<uint32_t> shared;
            if (!readFileInto(dir + "/" + e + "/shared_cpu_list", buf) ||
                !parseCpuList(buf, shared))
                continue;
            // The parsed list only proves the text valid. The key is the text itself, still in buf
            // from the read above, trimmed so that equal lists compare equal.
            caches.push_back({cpu, std::string(trimView(buf))});
            break;
        }
    }
    std::vector<CpuGroup> groups = groupByL3(numbers, caches);
    diag("detectCcdGroups: %zu cpus in %zu groups\n", numbers.size(), groups.size());
    return groups;
}
