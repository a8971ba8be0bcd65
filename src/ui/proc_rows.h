// The rows of the process panel: the table filtered by name or command line,
// sorted by the chosen order, or laid out as a tree of children under their
// parents. Shared by drawing and by the keys, so both see the same rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/view_state.h"

struct ProcInfo;

struct ProcRow {
    const ProcInfo *proc = nullptr;
    int depth = 0; // tree mode: levels below a root
};

std::vector<ProcRow> procRows(const std::vector<ProcInfo> &procs, const ProcView &v);

// The rows last made, kept while the table and the view are the same in all
// that orders, filters and nests them (the ids, parents, the sort key, and
// names and command lines where they count): a table read once a second is
// sorted once, not once per frame. The rows point into the table, so they
// are kept only for the same table storage.
class ProcRowCache {
public:
    // The rows of procs under v: the kept ones when they still hold, else
    // made anew and kept.
    const std::vector<ProcRow> &rows(const std::vector<ProcInfo> &procs, const ProcView &v);
    // The kept rows when they hold for procs under v; null otherwise.
    const std::vector<ProcRow> *kept(const std::vector<ProcInfo> &procs, const ProcView &v) const;

private:
    struct Key {
        int32_t pid = 0;
        int32_t ppid = 0;
        uint64_t value = 0; // the sort key's bits
    };
    static uint64_t sortValue(const ProcInfo &p, ProcSort sort);
    bool namesCount(const ProcView &v) const;

    bool valid_ = false;
    const ProcInfo *data_ = nullptr;
    ProcSort sort_ = ProcSort::Cpu;
    bool reverse_ = false;
    bool tree_ = false;
    std::string filter_;
    std::vector<Key> keys_;
    std::vector<std::string> names_, cmds_; // when the order or the filter reads them
    std::vector<ProcRow> rows_;
};
// The process matches the filter (a part of its name or command line,
// letters in either case).
bool procMatches(const ProcInfo &p, const std::string &filter);
// Elapsed time in at most 8 columns: "mm:ss", "h:mm:ss", then "12d03h".
std::string fmtElapsed(uint64_t seconds);
// Title of the panel: the order, the direction, the tree and the filter.
std::string procTitle(const ProcView &v);
// Finds the selected process again by id (the selection follows it when
// rows move); without it, keeps the index within the rows. A selection that
// moved is scrolled among the `visible` rows; the scroll stays within the
// rows.
void reconcileProcSelection(const std::vector<ProcRow> &rows, uint64_t visible, ProcView &v);
