/*
 * Turns a process table and the panel's view settings into an ordered list of rows, and keeps the
 * selection and scroll valid for that list. The table is filtered first, then sorted, then nested
 * if a tree is wanted, so siblings inherit the sorted order. A cache compares the table with the
 * keys it stored and repeats that work only when a difference could change the rows. Rows hold
 * pointers into the caller's table, which must outlive them and stay in place.
 */
#include "ui/proc_rows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "metrics/model.h"

namespace {

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool containsFolded(const std::string &text, const std::string &part) {
    if (part.empty()) return true;
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                          [](char a, char b) { return lower(a) == lower(b); });
    return it != text.end();
}

// True when a goes before b in the chosen order; ties by pid, so the order
// is total and rows do not swap places between frames.
bool before(const ProcInfo &a, const ProcInfo &b, ProcSort sort, bool reverse) {
    int c = 0; // < 0: a first in the natural direction
    switch (sort) {
    case ProcSort::Cpu:
        c = a.cpu > b.cpu ? -1 : (a.cpu < b.cpu ? 1 : 0);
        break;
    case ProcSort::Mem:
        c = a.rss > b.rss ? -1 : (a.rss < b.rss ? 1 : 0);
        break;
    case ProcSort::Pid:
        break;
    case ProcSort::Name:
        c = a.name.compare(b.name);
        break;
    case ProcSort::Time:
        c = a.elapsed > b.elapsed ? -1 : (a.elapsed < b.elapsed ? 1 : 0);
        break;
    }
    // Sorting by pid leaves c at 0, so this line is then the whole order. Equal pids give false in
    // both directions, as std::sort needs.
    if (c == 0) c = a.pid < b.pid ? -1 : (a.pid > b.pid ? 1 : 0);
    return reverse ? c > 0 : c < 0;
}

// Deeper than any real process tree; also ends a loop of parents that a
// remote list could hold.
constexpr int kMaxDepth = 64;

} // namespace

bool procMatches(const ProcInfo &p, const std::string &filter) {
    return containsFolded(p.name, filter) || containsFolded(p.cmd, filter);
}

std::vector<ProcRow> procRows(const std::vector<ProcInfo> &procs, const ProcView &v) {
    std::vector<const ProcInfo *> kept;
    kept.reserve(procs.size());
    for (const ProcInfo &p : procs)
        if (procMatches(p, v.filter)) kept.push_back(&p);
    auto order = [&](const ProcInfo *a, const ProcInfo *b) {
        return before(*a, *b, v.sort, v.reverse);
    };
    std::sort(kept.begin(), kept.end(), order);
    std::vector<ProcRow> rows;
    rows.reserve(kept.size());
    if (!v.tree) {
        for (const ProcInfo *p : kept) rows.push_back({p, 0});
        return rows;
    }
    // Tree: a process whose parent is among the kept ones goes under it;
    // the others are roots. Siblings keep the chosen order.
    std::unordered_map<int32_t, const ProcInfo *> byPid;
    // When a pid occurs twice, emplace keeps the first entry in sorted order.
    for (const ProcInfo *p : kept) byPid.emplace(p->pid, p);
    std::unordered_map<int32_t, std::vector<const ProcInfo *>> children;
    std::vector<const ProcInfo *> roots;
    for (const ProcInfo *p : kept) {
        // A process that names itself as parent becomes a root. So does one whose parent was
        // filtered out, since byPid holds kept processes only.
        if (p->ppid != p->pid && byPid.count(p->ppid))
            children[p->ppid].push_back(p);
        else
            roots.push_back(p);
    }
    std::unordered_map<int32_t, bool> placed;
    std::vector<std::pair<const ProcInfo *, int>> stack;
    auto pushAll = [&](const std::vector<const ProcInfo *> &list, int depth) {
        // The stack pops from its end, so the list goes on backwards: for siblings A and B, B is
        // pushed first and A comes off first. A's children then land above B, which puts A's whole
        // subtree before B.
        for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back({*it, depth});
    };
    pushAll(roots, 0);
    while (!stack.empty()) {
        // This copies the pair, because pop_back ends the stack's own element and pushAll may move
        // the storage.
        auto [p, depth] = stack.back();
        stack.pop_back();
        // A process enters just one list, so this skips a row only when two entries share a pid;
        // the tree then shows the first one reached.
        if (placed[p->pid]) continue;
        placed[p->pid] = true;
        rows.push_back({p, depth});
        auto it = children.find(p->pid);
        // Children of a row at depth 64 are not pushed; the last loop lists them and whatever is
        // below them at depth 0.
        if (it != children.end() && depth < kMaxDepth) pushAll(it->second, depth + 1);
    }
    // Processes caught in a loop of parents have no root: list them at the end.
    for (const ProcInfo *p : kept)
        if (!placed[p->pid]) rows.push_back({p, 0});
    return rows;
}

// The result is compared for equality, never for order, so the raw bits of the CPU figure will do.
// Pid and Name give 0 because kept() compares those fields itself.
uint64_t ProcRowCache::sortValue(const ProcInfo &p, ProcSort sort) {
    switch (sort) {
    case ProcSort::Cpu: {
        uint64_t bits = 0;
        static_assert(sizeof bits == sizeof p.cpu);
        std::memcpy(&bits, &p.cpu, sizeof bits);
        return bits;
    }
    case ProcSort::Mem:
        return p.rss;
    case ProcSort::Time:
        return p.elapsed;
    case ProcSort::Pid:
    case ProcSort::Name:
        break;
    }
    return 0;
}

bool ProcRowCache::namesCount(const ProcView &v) const {
    return v.sort == ProcSort::Name || !v.filter.empty();
}

// The same address and size do not prove the same contents, so every entry is compared too.
// Figures outside the sort key may differ: sorted by memory, a new CPU figure leaves the rows
// valid, and it is read through their pointers.
const std::vector<ProcRow> *ProcRowCache::kept(const std::vector<ProcInfo> &procs,
                                               const ProcView &v) const {
    if (!valid_ || procs.data() != data_ || procs.size() != keys_.size() || v.sort != sort_ ||
        v.reverse != reverse_ || v.tree != tree_ || v.filter != filter_)
        return nullptr;
    // The view equals the stored one here, so names_ and cmds_ were filled under these same two
    // conditions and index i is in range.
    const bool names = namesCount(v);
    const bool cmds = !v.filter.empty();
    for (size_t i = 0; i < procs.size(); ++i) {
        const ProcInfo &p = procs[i];
        const Key &k = keys_[i];
        if (p.pid != k.pid || p.ppid != k.ppid || sortValue(p, v.sort) != k.value) return nullptr;
        if (names && p.name != names_[i]) return nullptr;
        if (cmds && p.cmd != cmds_[i]) return nullptr;
    }
    return &rows_;
}

// The reference is to the member itself, so a later call that remakes the rows changes what an
// earlier caller holds.
const std::vector<ProcRow> &ProcRowCache::rows(const std::vector<ProcInfo> &procs,
                                               const ProcView &v) {
    if (kept(procs, v)) return rows_;
    rows_ = procRows(procs, v);
    valid_ = true;
    data_ = procs.data();
    sort_ = v.sort;
    reverse_ = v.reverse;
    tree_ = v.tree;
    filter_ = v.filter;
    keys_.resize(procs.size());
    const bool names = namesCount(v);
    const bool cmds = !v.filter.empty();
    // Text that neither the order nor the filter reads is dropped, sparing the copies and the
    // comparisons.
    names_.resize(names ? procs.size() : 0);
    cmds_.resize(cmds ? procs.size() : 0);
    for (size_t i = 0; i < procs.size(); ++i) {
        keys_[i] = {procs[i].pid, procs[i].ppid, sortValue(procs[i], v.sort)};
        if (names) names_[i] = procs[i].name;
        if (cmds) cmds_[i] = procs[i].cmd;
    }
    return rows_;
}

std::string fmtElapsed(uint64_t s) {
    char buf[32];
    // 3599 gives "59:59", 3725 gives "1:02:05" and 90000 gives "1d01h".
    if (s < 3600)
        std::snprintf(buf, sizeof buf, "%02u:%02u", static_cast<unsigned>(s / 60),
                      static_cast<unsigned>(s % 60));
    else if (s < 86400)
        std::snprintf(buf, sizeof buf, "%u:%02u:%02u", static_cast<unsigned>(s / 3600),
                      static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
    else
        std::snprintf(buf, sizeof buf, "%llud%02uh", static_cast<unsigned long long>(s / 86400),
                      static_cast<unsigned>(s / 3600 % 24));
    return buf;
}

std::string procTitle(const ProcView &v) {
    // The sort's numeric value indexes kProcSorts, so the enum and that table must keep the same
    // order.
    std::string t = std::string(panelInfo(Focus::Proc).title) + "  by " +
                    kProcSorts[static_cast<int>(v.sort)] + (v.reverse ? " (reversed)" : "");
    if (v.tree) t += ", tree";
    if (!v.filter.empty()) t += ", filter \"" + v.filter + "\"";
    return t;
}

void reconcileProcSelection(const std::vector<ProcRow> &rows, uint64_t visible, ProcView &v) {
    // selPid is left alone, so the same process is selected again if it reappears, for example
    // after the filter changes.
    if (rows.empty()) {
        v.sel = v.scroll = 0;
        return;
    }
    const uint64_t before = v.sel;
    bool found = false;
    // A negative selPid means that no process is followed, and the search is skipped.
    for (size_t i = 0; i < rows.size() && v.selPid >= 0 && !found; ++i) {
        if (rows[i].proc->pid == v.selPid) {
            v.sel = i;
            found = true;
        }
    }
    // Until the user picks a process (or after it ended) the selection is
    // a row index.
    if (!found) {
        v.sel = std::min<uint64_t>(v.sel, rows.size() - 1);
        v.selPid = -1;
    }
    // A selection that moved to another row is scrolled into view; one that
    // stayed keeps the scroll the wheel gave the panel.
    visible = std::max<uint64_t>(visible, 1);
    if (v.sel != before) {
        if (v.sel < v.scroll) v.scroll = v.sel;
        // With 10 visible rows, scroll 5 and the selection moved to 20, scroll becomes 11, so rows
        // 11 to 20 show.
        if (v.sel >= v.scroll + visible) v.scroll = v.sel - visible + 1;
    }
    // This also applies when the selection stayed: if 30 rows shrink to 12 with 10 visible, scroll
    // may be at most 2.
    const uint64_t last = rows.size() > visible ? rows.size() - visible : 0;
    v.scroll = std::min(v.scroll, last);
}
