// The rows of the process panel: the table filtered by name or command line,
// sorted by the chosen order, or laid out as a tree of children under their
// parents. Shared by drawing and by the keys, so both see the same rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/model.h"
#include "ui/view_state.h"

struct ProcRow {
    const ProcInfo *proc = nullptr;
    int depth = 0; // tree mode: levels below a root
};

std::vector<ProcRow> procRows(const std::vector<ProcInfo> &procs, const ProcView &v);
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
