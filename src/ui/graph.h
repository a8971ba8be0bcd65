// The history graphs drawn in the rows the panels leave.
#pragma once

#include <string>
#include <vector>

#include "metrics/model.h"
#include "ui/history.h"

namespace ui {
class Terminal;
}

// Narrowest graph drawn; fewer graphs are shown on a narrow screen.
inline constexpr int kMinGraphColumns = 16;

struct GraphSpec {
    std::string title;
    const History *history = nullptr;
    bool percent = false; // scaled to 100 %, else to its peak on screen
    int pair = 0;
};

// The terminal's width of each braille cell (by its dot bits), asked the
// first time a graph draws the cell: rows of one-column cells need no
// measuring when they are drawn. The widths are those of the character set
// the display opened with, so one record serves every frame.
struct CellWidths {
    static constexpr signed char kUnasked = 127;
    signed char w[256];
    CellWidths();
    int of(unsigned bits);
};

// `rows` rows from (row, col), `width` columns, of the newest samples scaled
// so that `top` fills the graph: braille dots, or ASCII levels (ascii).
void drawGraph(ui::Terminal &term, int row, int col, int width, int rows, const History &h,
               double top, int pair, bool ascii);
// CPU and memory, then the named disk's read and write and the named
// interface's receive and send (the first ones when the names are not
// found), then those of every other disk and interface.
std::vector<GraphSpec> graphSpecs(const SysMetrics &m, const Histories &h,
                                  const std::string &diskName, const std::string &netName);
// The graphs side by side: a label row (title, figure now, peak) over
// rows - 1 graph rows.
void drawGraphStrip(ui::Terminal &term, int y, int W, int H, int rows,
                    const std::vector<GraphSpec> &specs, bool ascii);
// The same with the cell widths kept in `widths` (the caller's record).
void drawGraphStrip(ui::Terminal &term, int y, int W, int H, int rows,
                    const std::vector<GraphSpec> &specs, bool ascii, CellWidths &widths);
