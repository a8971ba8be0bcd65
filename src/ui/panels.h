// Panel drawers called by render; H - 1 is the footer row, never drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/model_fwd.h"
#include "ui/proc_rows.h"

namespace ui {
class Terminal;
}

struct Thresholds;
struct ViewState;

// Aggregate CPU bar and, when any sensor is reported, the sensor line.
void drawCpuFixed(ui::Terminal &term, const ViewState &v, const Thresholds &t, int &row, int W,
                  int H, const SysMetrics &m);
// The row after them when they start at row (what drawCpuFixed leaves in row).
int cpuFixedEnd(int row, int H, const SysMetrics &m);
// Per-CPU grid, grouped, from content line `scroll` on.
void drawCpuPanel(ui::Terminal &term, const Thresholds &t, int y, int W, int H, const SysMetrics &m,
                  int ncols, int colW, int barW, int rows, uint64_t scroll);
// Content lines of the grid at ncols columns.
uint64_t cpuContentLines(const SysMetrics &m, int ncols);
// The CPUs a grid of `rows` lines scrolled to `scroll` shows: the first and
// last (counted from 1 in grid order) of `total`. False when it shows them
// all.
bool cpuShownRange(const SysMetrics &m, int ncols, uint64_t scroll, int rows, uint64_t &first,
                   uint64_t &last, uint64_t &total);
// "  [first-last/total]", the range a scrolled panel shows.
std::string rangeLabel(uint64_t first, uint64_t last, uint64_t total);

// Mem and Swap rows; advances row by 2 unless row is already past the end.
void drawMemSection(ui::Terminal &term, const Thresholds &t, int &row, int W, int H,
                    const SysMetrics &m);
int memSectionEnd(int row, int H);
// Three rows per GPU with a blank row between GPUs, or the "none" row.
void drawGpuSection(ui::Terminal &term, const Thresholds &t, int &row, int W, int H,
                    const std::vector<GpuInfo> &gpus);
// Rows the GPU section takes in the row budget.
int gpuSectionRows(size_t gpuCount);
// The row after the GPU section when it starts at row on a screen H rows high.
int gpuSectionEnd(int row, int H, size_t gpuCount);

// Disk panel body: `rows` rows from y, the rows of the view state's
// expansion from `scroll` on, the selected row marked.
void drawDiskPanel(ui::Terminal &term, const ViewState &v, const Thresholds &t, int y, int W, int H,
                   const SysMetrics &m, int rows, uint64_t scroll, uint64_t sel);
// Before a frame whose Disk panel has `rows` body rows (none: nothing
// changes): each disk's expansion bit from the expanded names, and the
// selected row found again from the selected disk's name and partition.
void reconcileDiskView(ViewState &v, const SysMetrics &m, int rows);
// One Disk row: the head, the label, a usage bar barW cells wide (0: none)
// with its usage text, and the rates at the right edge. A text that would
// run under the rates is left out.
void drawDiskLine(ui::Terminal &term, const Thresholds &t, int row, int W, bool selected,
                  const std::string &marker, const std::string &name, const std::string &kind,
                  const std::string &label, int nameCol, int labelW, int labelCol, int barW,
                  uint64_t used, uint64_t total, uint64_t size, double readRate, double writeRate);

// Net panel body: `rows` rows from y.
void drawNetPanel(ui::Terminal &term, const ViewState &v, int y, int W, int H, const SysMetrics &m,
                  int rows);
// Before a frame whose Net panel has `rows` body rows (none: nothing
// changes): the selected interface found again by name, or the first one
// taken when no name is selected.
void reconcileNetSelection(ViewState &v, const SysMetrics &m, int rows);

// Process panel body: `bodyRows` rows from y, the column names first, then
// the rows from the view's scroll on, the selected one marked. An empty
// table of a remote view says that the remote does not send one.
void drawProcPanel(ui::Terminal &term, const Thresholds &t, int y, int W, int H,
                   const std::vector<ProcRow> &rows, int bodyRows, const ProcView &v, bool remote);
