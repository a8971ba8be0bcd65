// The fleet table: one row per host a relay keeps, sortable by any column
// and filtered by name. The row model (which rows, in which order, where the
// selection is) serves drawing, keys and the mouse alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "metrics/fleet_row.h"

struct Thresholds;

namespace ui {

class Terminal;

// The columns, in screen order.
enum class FleetCol : int { Name, Age, Cpu, Load, Mem, Swap, Fs, Read, Write, Rx, Tx, Temp, Gpu };
inline constexpr int kFleetColCount = 13;

// What the user chose in the table. The selection follows the host's name
// when rows come and go or the order changes.
struct FleetView {
    size_t sel = 0;    // index into the shown order
    size_t scroll = 0; // first shown row
    std::string selName;
    FleetCol sort = FleetCol::Name;
    bool reverse = false; // against the column's natural order
    std::string filter;   // part of the name, any case; empty: every host
};

// Where the last frame put the table (for the mouse): -1 before one.
struct FleetLayout {
    int titleRow = -1; // the column titles
    int firstRow = -1; // the first host row
    int rows = 0;      // host rows shown
    int colStart[kFleetColCount] = {};
    int colCount = 0; // columns that fit
};

// Indices into `rows` of the hosts shown, in shown order: the filter, then
// the sort column (names ascending, figures busiest first; reverse flips),
// ties by name.
std::vector<size_t> fleetOrder(const std::vector<FleetRow> &rows, const FleetView &v);
// Finds the selection again by name in `order` and keeps it in view of
// `visible` rows.
void fleetSyncSelection(FleetView &v, const std::vector<FleetRow> &rows,
                        const std::vector<size_t> &order, int visible);
// Moves the selection by `delta` rows (clamped) and records its name.
void fleetMove(FleetView &v, const std::vector<FleetRow> &rows, const std::vector<size_t> &order,
               long delta, int visible);
// Sort by the next column; after the last, the first again.
void fleetCycleSort(FleetView &v);
// The selected host's name; empty when nothing is shown.
std::string fleetSelected(const FleetView &v, const std::vector<FleetRow> &rows,
                          const std::vector<size_t> &order);

// Draws the whole screen: header (title, counts, sort and filter), status
// row, column titles, the visible rows (only those), footer with the keys.
// Colours follow the usage and temperature thresholds.
void drawFleet(Terminal &term, const std::vector<FleetRow> &rows, const std::vector<size_t> &order,
               const FleetView &v, const Thresholds &t, const std::string &title,
               const std::string &status, FleetLayout &layout);

// The column at screen column `col` of the title row; false outside them.
bool fleetColumnAt(const FleetLayout &layout, int col, FleetCol &out);

} // namespace ui
