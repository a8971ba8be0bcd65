/*
 * Turns host rows into a sortable, filterable table on the terminal, with a selection that follows
 * a host by name. fleetOrder makes a list of indices into the rows, and selection, scrolling and
 * drawing all work through that list, so it must be rebuilt when the rows, the filter or the sort
 * change. fleetSyncSelection has to follow before drawFleet, which takes sel and scroll as they
 * are. drawFleet records where the columns and rows landed in FleetLayout, and fleetColumnAt reads
 * that to map a screen column back to a table column.
 */
#include "ui/fleet_view.h"
#include "metrics/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/draw.h"
#include "ui/format.h"
#include "ui/terminal.h"
#include "ui/text_width.h"
#include "ui/view_state.h"

namespace ui {

namespace {

struct ColumnInfo {
    const char *title;
    int width; // the name column's is its least
    bool rightAligned;
};
// Indexed by the FleetCol value, so the order here must match the enum. Each width includes the
// one blank column that putCell leaves at the end of a cell.
constexpr ColumnInfo kColumns[kFleetColCount] = {
    {"HOST", 12, false}, {"AGE", 6, true},   {"CPU%", 6, true}, {"LOAD", 6, true},
    {"MEM%", 6, true},   {"SWAP%", 6, true}, {"FS%", 6, true},  {"READ", 9, true},
    {"WRITE", 9, true},  {"RX", 9, true},    {"TX", 9, true},   {"TEMP", 6, true},
    {"GPU%", 6, true},
};
constexpr int kNameMax = 28;

// Sorts on the raw figure, not the clamped one on screen: 250 ranks above 120 although both show
// as 100. Negative figures, shown as "-" or as zero, come after real zeros when the busiest are
// first.
double sortValue(const FleetRow &r, FleetCol c) {
    switch (c) {
    case FleetCol::Age:
        return r.age;
    case FleetCol::Cpu:
        return r.cpu;
    case FleetCol::Load:
        return r.load1;
    case FleetCol::Mem:
        return r.mem;
    case FleetCol::Swap:
        return r.swap;
    case FleetCol::Fs:
        return r.fs;
    case FleetCol::Read:
        return r.read;
    case FleetCol::Write:
        return r.write;
    case FleetCol::Rx:
        return r.rx;
    case FleetCol::Tx:
        return r.tx;
    case FleetCol::Temp:
        return r.temp;
    case FleetCol::Gpu:
        return r.gpu;
    case FleetCol::Name:
        break;
    }
    return 0;
}

// Folds only ASCII letters, byte by byte, so the bytes of multibyte characters pass through
// unchanged and the locale plays no part.
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string fixed(const char *fmt, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string percentText(double v) {
    return v < 0 ? "-" : fixed("%.0f", clampShown(v, 0, 100));
}

// Each unit runs to about 100 before the next takes over, which keeps the text short: 99 gives
// "99s", 5400 gives "90m", 7200 gives "2h" and 432000 gives "5d". Negative and NaN ages show as
// "0s".
std::string ageText(double age) {
    age = clampShown(age, 0, 1e9);
    if (age < 100) return fixed("%.0fs", age);
    if (age < 6000) return fixed("%.0fm", age / 60);
    if (age < 360000) return fixed("%.0fh", age / 3600);
    return fixed("%.0fd", age / 86400);
}

// A cell's text and colour.
struct Cell {
    std::string text;
    int pair = kPairText;
};

Cell cellOf(const FleetRow &r, FleetCol c, const Thresholds &t) {
    auto usage = [&t](double v) {
        // The colour comes from the same clamped value as the text, so NaN is both shown and
        // coloured as 0. A negative figure gets a dim "-" instead.
        return Cell{percentText(v), v < 0 ? kPairDim : usagePair(t, clampShown(v, 0, 100) / 100)};
    };
    auto rate = [](double v) { return Cell{fmtRate(clampShown(v, 0, 1e18)), kPairText}; };
    switch (c) {
    case FleetCol::Name: {
        // The name is cut before the conflict mark is added, so a long name cannot push the mark
        // out here. The mark takes at most four columns (" x99"), hence the kNameMax + 4 in
        // layoutColumns.
        std::string name = fitColumns(r.host, kNameMax);
        if (r.conflict > 1) name += " x" + std::to_string(std::min(r.conflict, 99));
        return {name, r.conflict > 1 ? kPairMemWarn : r.stale ? kPairDim : kPairText};
    }
    case FleetCol::Age:
        // The trailing space stands in for the "!" of a stale host, so the ages stay aligned in
        // this right-aligned column.
        return {ageText(r.age) + (r.stale ? "!" : " "), r.stale ? kPairMemCrit : kPairDim};
    case FleetCol::Cpu:
        return usage(r.cpu);
    case FleetCol::Load:
        return {fixed("%.2f", clampShown(r.load1, 0, 1e6)), kPairText};
    case FleetCol::Mem:
        return usage(r.mem);
    case FleetCol::Swap:
        return usage(r.swap);
    case FleetCol::Fs:
        return usage(r.fs);
    case FleetCol::Read:
        return rate(r.read);
    case FleetCol::Write:
        return rate(r.write);
    case FleetCol::Rx:
        return rate(r.rx);
    case FleetCol::Tx:
        return rate(r.tx);
    case FleetCol::Temp:
        if (r.temp < 0) return {"-", kPairDim};
        return {fixed("%.0fC", clampShown(r.temp, 0, 999)),
                sensorPair(r.temp, t.tempWarn, t.tempCrit)};
    case FleetCol::Gpu:
        return usage(r.gpu);
    }
    return {};
}

// Start column of each column that fits in `width`; the name column takes
// what the others leave, up to kNameMax + 4.
int layoutColumns(int width, int starts[kFleetColCount]) {
    int fixedWidth = 0;
    int count = 1;
    for (int c = 1; c < kFleetColCount; ++c) {
        // Columns are dropped from the right once the name column could no longer keep its least
        // width. At width 80 the columns up to RX fit (12 + 1 + 63 = 76) and TX would need 85; the
        // name column then gets 80 - 63 - 1 = 16.
        if (kColumns[0].width + 1 + fixedWidth + kColumns[c].width > width) break;
        fixedWidth += kColumns[c].width;
        ++count;
    }
    const int nameWidth = std::clamp(width - fixedWidth - 1, kColumns[0].width, kNameMax + 4);
    // Screen column 0 stays free for the ">" of the selected row.
    starts[0] = 1;
    int x = 1 + nameWidth;
    for (int c = 1; c < count; ++c) {
        starts[c] = x;
        x += kColumns[c].width;
    }
    return count;
}

void putCell(Terminal &term, int row, int start, int width, bool right, const Cell &cell,
             bool selected = false) {
    std::string text = fitColumns(cell.text, width - 1);
    const int used = textColumns(text);
    // Right-aligned text ends one column before the next cell: "42" in a cell of width 6 starts at
    // start + 3 and leaves start + 5 blank.
    const int col = right ? start + width - 1 - used : start;
    cplain(term, row, col, text, cell.pair, selected);
}

} // namespace

std::vector<size_t> fleetOrder(const std::vector<FleetRow> &rows, const FleetView &v) {
    std::vector<size_t> order;
    order.reserve(rows.size());
    const std::string want = lower(v.filter);
    for (size_t i = 0; i < rows.size(); ++i)
        if (want.empty() || lower(rows[i].host).find(want) != std::string::npos) order.push_back(i);
    const FleetCol col = v.sort;
    const bool reverse = v.reverse;
    // Only indices are sorted; the rows stay where they are. With a figure as the sort column,
    // reverse flips the figures but ties still go by ascending name.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const FleetRow &x = rows[a], &y = rows[b];
        if (col != FleetCol::Name) {
            const double vx = sortValue(x, col), vy = sortValue(y, col);
            if (vx != vy) return reverse ? vx < vy : vx > vy; // busiest first
            return x.host < y.host;
        }
        return reverse ? x.host > y.host : x.host < y.host;
    });
    return order;
}

void fleetSyncSelection(FleetView &v, const std::vector<FleetRow> &rows,
                        const std::vector<size_t> &order, int visible) {
    if (!v.selName.empty())
        for (size_t k = 0; k < order.size(); ++k)
            if (rows[order[k]].host == v.selName) {
                v.sel = k;
                break;
            }
    // Reached with the old index when the named host is gone or filtered out: the selection then
    // stays at the same position, or moves to the last row if the list got shorter.
    if (v.sel >= order.size()) v.sel = order.empty() ? 0 : order.size() - 1;
    const size_t h = static_cast<size_t>(std::max(visible, 1));
    if (v.sel < v.scroll) v.scroll = v.sel;
    if (v.sel >= v.scroll + h) v.scroll = v.sel - h + 1;
    // Pulls the view back when the list ends before the window does: 15 hosts, 10 visible and
    // scroll 7 give scroll 5. The selection stays in view, since it is below order.size().
    if (v.scroll + h > order.size()) v.scroll = order.size() > h ? order.size() - h : 0;
    // With an empty order the old name is kept, so a filter that matches nothing does not lose the
    // selected host.
    if (!order.empty()) v.selName = rows[order[v.sel]].host;
}

void fleetMove(FleetView &v, const std::vector<FleetRow> &rows, const std::vector<size_t> &order,
               long delta, int visible) {
    // Also keeps the clamp below valid, as last would be -1 for an empty order.
    if (order.empty()) return;
    const long last = static_cast<long>(order.size()) - 1;
    v.sel = static_cast<size_t>(std::clamp(static_cast<long>(v.sel) + delta, 0L, last));
    // Must be set before the sync, which looks the selection up by name and would otherwise move
    // it back to the old host.
    v.selName = rows[order[v.sel]].host;
    fleetSyncSelection(v, rows, order, visible);
}

void fleetCycleSort(FleetView &v) {
    v.sort = static_cast<FleetCol>((static_cast<int>(v.sort) + 1) % kFleetColCount);
}

std::string fleetSelected(const FleetView &v, const std::vector<FleetRow> &rows,
                          const std::vector<size_t> &order) {
    return v.sel < order.size() ? rows[order[v.sel]].host : std::string();
}

void drawFleet(Terminal &term, const std::vector<FleetRow> &rows, const std::vector<size_t> &order,
               const FleetView &v, const Thresholds &t, const std::string &title,
               const std::string &status, FleetLayout &layout) {
    int H = 0, W = 0;
    term.size(H, W);
    term.erase();
    if (H < 1 || W < 1) return;
    size_t stale = 0, conflicts = 0;
    // Counts over all rows, so stale and conflicting hosts hidden by the filter still show in the
    // header.
    for (const FleetRow &r : rows) {
        stale += r.stale ? 1 : 0;
        conflicts += r.conflict > 1 ? 1 : 0;
    }
    std::string head =
        "tarn fleet @ " + safeText(title) + "   " + std::to_string(rows.size()) + " hosts";
    if (order.size() != rows.size()) head += " (" + std::to_string(order.size()) + " shown)";
    if (stale) head += ", " + std::to_string(stale) + " stale";
    if (conflicts) head += ", " + std::to_string(conflicts) + " in conflict";
    head += std::string("   sort: ") + kColumns[static_cast<int>(v.sort)].title +
            (v.reverse ? " (reversed)" : "");
    if (!v.filter.empty()) head += "   filter: " + safeText(v.filter);
    headerLine(term, 0, fitColumns(head, W - 1));
    if (H < 2) return;
    clearRow(term, 1);
    if (!status.empty()) dim(term, 1, 0, fitColumns(safeText(status), W - 1));

    layout.colCount = layoutColumns(W, layout.colStart);
    layout.titleRow = 2;
    layout.firstRow = 3;
    // Four rows are taken by the header, status, column titles and footer: a screen of 24 leaves
    // 20 host rows, at rows 3 to 22.
    layout.rows = std::max(H - 4, 0);
    // With three rows, row 2 belongs to the footer, so the titles are left out.
    if (H > 3) {
        clearRow(term, 2);
        for (int c = 0; c < layout.colCount; ++c) {
            // The distance to the next start gives the name column its stretched width; the last
            // column has no next start and uses its table width.
            const int width = c + 1 < layout.colCount ? layout.colStart[c + 1] - layout.colStart[c]
                                                      : kColumns[c].width;
            std::string t = kColumns[c].title;
            if (static_cast<int>(v.sort) == c) t += v.reverse ? "^" : "v";
            putCell(term, 2, layout.colStart[c], width, kColumns[c].rightAligned,
                    Cell{t, static_cast<int>(v.sort) == c ? kPairActive : kPairHeader});
        }
    }
    for (int k = 0; k < layout.rows; ++k) {
        const int row = layout.firstRow + k;
        const size_t idx = v.scroll + static_cast<size_t>(k);
        if (idx >= order.size()) {
            clearRow(term, row);
            continue;
        }
        const FleetRow &r = rows[order[idx]];
        const bool selected = idx == v.sel;
        // The whole row is painted first, because the cells write only their own text and the gaps
        // between them keep this background.
        if (selected) {
            selRow(term, row);
            cplain(term, row, 0, ">", kPairText, true);
        } else {
            clearRow(term, row);
        }
        for (int c = 0; c < layout.colCount; ++c) {
            const int width = c + 1 < layout.colCount ? layout.colStart[c + 1] - layout.colStart[c]
                                                      : kColumns[c].width;
            putCell(term, row, layout.colStart[c], width, kColumns[c].rightAligned,
                    cellOf(r, static_cast<FleetCol>(c), t), selected);
        }
    }
    // Depends on rows, not order, so a filter that hides every host does not bring up this
    // message. Row 3 is clear of the footer only from five rows up.
    if (rows.empty() && H > 4) dim(term, 3, 1, "no host has pushed to this relay yet");
    std::string foot = "  j/k move | PgUp/PgDn page | o sort | O reverse | / filter | Enter open | "
                       "Esc back | q quit";
    headerLine(term, H - 1, fitColumns(foot, W - 1));
    term.refresh();
}

bool fleetColumnAt(const FleetLayout &layout, int col, FleetCol &out) {
    // Searches from the right, so the first start at or before col is the column that holds it.
    // Column 0 lies before every start of a drawn table and gives false, as does a layout with no
    // columns yet.
    for (int c = layout.colCount - 1; c >= 0; --c)
        if (col >= layout.colStart[c]) {
            out = static_cast<FleetCol>(c);
            return true;
        }
    return false;
}

} // namespace ui
