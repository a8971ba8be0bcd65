// Panel drawers called by render; H - 1 is the footer row, never drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/model.h"

// Aggregate CPU bar and, when any sensor is reported, the sensor line.
void drawCpuFixed(int &row, int W, int H, const SysMetrics &m);
// Per-CPU grid, grouped, from content line `scroll` on.
void drawCpuPanel(int y, int W, int H, const SysMetrics &m, int ncols, int colW, int barW, int rows,
                  uint64_t scroll);
// Content lines of the grid at ncols columns.
uint64_t cpuContentLines(const SysMetrics &m, int ncols);

// Mem and Swap rows; advances row by 2 unless row is already past the end.
void drawMemSection(int &row, int W, int H, const SysMetrics &m);
// Three rows per GPU with a blank row between GPUs, or the "none" row.
void drawGpuSection(int &row, int W, int H, const std::vector<GpuInfo> &gpus);
// Rows the GPU section takes in the row budget.
int gpuSectionRows(size_t gpuCount);

void drawDiskPanel(int y, int W, int H, const SysMetrics &m, int rows, uint64_t scroll,
                   uint64_t sel);
void drawDiskLine(int row, int W, bool selected, const std::string &marker, const std::string &name,
                  const std::string &kind, const std::string &label, int nameCol, int labelW,
                  int labelCol, int barW, uint64_t used, uint64_t total, uint64_t size,
                  double readRate, double writeRate);

// Net panel body: `rows` rows from y.
void drawNetPanel(int y, int W, int H, const SysMetrics &m, int rows);
