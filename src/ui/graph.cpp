// History graphs: braille dots on UTF-8 screens (two samples a column, four
// levels a row), ASCII levels otherwise (one sample a column); the newest
// sample at the right edge, scaled to the graph's top.
#include "ui/graph.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "ui/draw.h"
#include "ui/format.h"
#include "ui/terminal.h"
#include "ui/text_width.h"
#include "ui/view_state.h"

namespace {

// Braille dot bits from the bottom of a cell up, left and right column.
constexpr unsigned kLeftDots[4] = {0x40, 0x04, 0x02, 0x01};
constexpr unsigned kRightDots[4] = {0x80, 0x20, 0x10, 0x08};
constexpr char kAsciiLevels[] = " .:|#";

// Quarter rows a sample fills.
int levelOf(double v, double top, int rows) {
    if (top <= 0 || v <= 0) return 0;
    const int full = rows * 4;
    const int h = static_cast<int>(std::lround(v / top * full));
    return std::clamp(h, 1, full); // anything above 0 shows
}

// Appends a character of the Basic Multilingual Plane as three UTF-8 bytes.
void appendUtf8(std::string &out, unsigned cp) {
    const char bytes[3] = {static_cast<char>(0xE0 | (cp >> 12)),
                           static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
}

ui::TextBuf<16> pct(double v) {
    ui::TextBuf<16> buf;
    buf.fixed(v, 0).add('%');
    return buf;
}

// Three significant digits at most ("169M/s", "16.6M/s", "950B/s"), so
// that a label fits the narrowest graph.
ui::TextBuf<32> rate(double v) {
    if (!std::isfinite(v) || v < 0) v = 0;
    static constexpr const char *kUnits[] = {"B", "K", "M", "G", "T", "P"};
    size_t unit = 0;
    while (v >= 999.5 && unit + 1 < std::size(kUnits)) {
        v /= 1000;
        ++unit;
    }
    ui::TextBuf<32> buf;
    if (unit == 0 || v >= 99.95)
        buf.fixed(std::min(v, 999.0), 0);
    else if (v >= 9.995)
        buf.fixed(v, 1);
    else
        buf.fixed(v, 2);
    return buf.add(kUnits[unit]).add("/s");
}

void drawGraphCells(ui::Terminal &term, int row, int col, int width, int rows, const History &h,
                    double top, int pair, bool ascii, CellWidths &widths) {
    if (width <= 0 || rows <= 0) return;
    // Each sample's level once, newest first, rather than once per row.
    const size_t samples = static_cast<size_t>(width) * (ascii ? 1 : 2);
    std::vector<int> levels(samples);
    for (size_t k = 0; k < samples; ++k) levels[k] = levelOf(h.at(k), top, rows);
    std::string line;
    line.reserve(static_cast<size_t>(width) * 3);
    for (int r = 0; r < rows; ++r) {
        const int below = (rows - 1 - r) * 4; // quarter rows under this cell row
        bool oneColumn = true;
        line.clear();
        for (int c = 0; c < width; ++c) {
            const size_t k = static_cast<size_t>(width - 1 - c); // cells from the right
            if (ascii) {
                const int fill = std::clamp(levels[k] - below, 0, 4);
                line += kAsciiLevels[fill];
                continue;
            }
            const int right = std::clamp(levels[2 * k] - below, 0, 4);
            const int left = std::clamp(levels[2 * k + 1] - below, 0, 4);
            unsigned bits = 0;
            for (int d = 0; d < left; ++d) bits |= kLeftDots[d];
            for (int d = 0; d < right; ++d) bits |= kRightDots[d];
            if (bits) {
                oneColumn = oneColumn && widths.of(bits) == 1;
                appendUtf8(line, 0x2800 + bits);
            } else {
                line += ' ';
            }
        }
        if (oneColumn)
            ui::cells(term, row + r, col, line, pair);
        else
            ui::cplain(term, row + r, col, line, pair);
    }
}

} // namespace

CellWidths::CellWidths() {
    std::fill(std::begin(w), std::end(w), kUnasked);
}

int CellWidths::of(unsigned bits) {
    signed char &cell = w[bits & 0xFF];
    if (cell == kUnasked)
        cell = static_cast<signed char>(ui::termCharWidth(0x2800 + (bits & 0xFF)));
    return cell;
}

void drawGraph(ui::Terminal &term, int row, int col, int width, int rows, const History &h,
               double top, int pair, bool ascii) {
    CellWidths widths;
    drawGraphCells(term, row, col, width, rows, h, top, pair, ascii, widths);
}

std::vector<GraphSpec> graphSpecs(const SysMetrics &m, const Histories &h,
                                  const std::string &diskName, const std::string &netName) {
    std::vector<GraphSpec> out;
    out.reserve(2 + 2 * (h.disks.size() + h.net.size()));
    out.push_back({"CPU", &h.cpu, true, ui::kPairCpuUser});
    out.push_back({"Mem", &h.mem, true, ui::kPairMemOk});
    auto add = [&](const char *a, const char *b, const std::string &name, const RatePair &p) {
        out.push_back({std::string(a) + " " + name, &p.a, false, ui::kPairMemOk});
        out.push_back({std::string(b) + " " + name, &p.b, false, ui::kPairMemWarn});
    };
    // The selected disk and interface (else the first ones) come first, then
    // every other one in the sample's order, as far as the width goes.
    auto addAll = [&](const std::map<std::string, RatePair> &map, const auto &items,
                      const std::string &want, const char *a, const char *b) {
        std::string first = want;
        if (!map.count(first)) first = items.empty() ? "" : items.front().name;
        auto it = map.find(first);
        if (it != map.end()) add(a, b, it->first, it->second);
        return first;
    };
    const std::string disk = addAll(h.disks, m.disks, diskName, "R", "W");
    const std::string net = addAll(h.net, m.net, netName, "RX", "TX");
    for (const DiskTree &d : m.disks) {
        auto it = h.disks.find(d.name);
        if (d.name != disk && it != h.disks.end()) add("R", "W", d.name, it->second);
    }
    for (const NetIface &n : m.net) {
        auto it = h.net.find(n.name);
        if (n.name != net && it != h.net.end()) add("RX", "TX", n.name, it->second);
    }
    return out;
}

void drawGraphStrip(ui::Terminal &term, int y, int W, int H, int rows,
                    const std::vector<GraphSpec> &specs, bool ascii) {
    CellWidths widths;
    drawGraphStrip(term, y, W, H, rows, specs, ascii, widths);
}

void drawGraphStrip(ui::Terminal &term, int y, int W, int H, int rows,
                    const std::vector<GraphSpec> &specs, bool ascii, CellWidths &widths) {
    if (rows < 2 || specs.empty() || y >= H - 1) return;
    rows = std::min(rows, H - 1 - y);
    if (rows < 2) return;
    // As many graphs side by side as get kMinGraphColumns each.
    size_t n = specs.size();
    while (n > 1 && W / static_cast<int>(n) - 1 < kMinGraphColumns) --n;
    const int colW = W / static_cast<int>(n);
    const int graphW = std::max(colW - 1, 1);
    for (int r = y; r < y + rows; ++r) ui::clearRow(term, r);
    for (size_t i = 0; i < n; ++i) {
        const GraphSpec &g = specs[i];
        const int col = static_cast<int>(i) * colW;
        const size_t shown = static_cast<size_t>(graphW) * (ascii ? 1 : 2);
        const double peak = g.history->peak(shown);
        const double now = g.history->at(0);
        const double top = g.percent ? 100.0 : std::max(peak, 1.0);
        // Percentages with the figure of now; rates only with their peak
        // (the panel rows show the rates of now), so the label fits.
        std::string label = g.title;
        if (g.percent)
            label.append(" ").append(pct(now).view()).append(" peak ").append(pct(peak).view());
        else
            label.append(" peak ").append(rate(peak).view());
        ui::dim(term, y, col, ui::fitColumns(label, graphW));
        drawGraphCells(term, y + 1, col, graphW, rows - 1, *g.history, top, g.pair, ascii, widths);
    }
}
