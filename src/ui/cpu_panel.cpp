// Aggregate CPU bar, sensor line and the grouped per-CPU grid.
#include <cmath>

#include "metrics/model.h"
#include "ui/draw.h"
#include "ui/format.h"
#include "ui/panels.h"
#include "ui/text_width.h"
#include "ui/view_state.h"

namespace {

// One content line of the grid: a group title or one slice of its CPUs.
struct CpuLine {
    int group = 0;
    int isTitle = 0;
    int slice = 0;
};

double busyPercent(const CpuUsage &u) {
    return u.user + u.nice + u.system + u.irq + u.softirq + u.steal;
}

// The number of lines contentList gives.
uint64_t lineCount(const SysMetrics &m, int ncols) {
    if (ncols < 1) ncols = 1;
    uint64_t n = m.groups.size() >= 2 ? m.groups.size() : 0;
    for (const CpuGroup &g : m.groups)
        n += (g.cpus.size() + static_cast<size_t>(ncols) - 1) / static_cast<size_t>(ncols);
    return n;
}

// Line i of contentList (i below lineCount), found without the list.
CpuLine lineAt(const SysMetrics &m, int ncols, uint64_t i) {
    if (ncols < 1) ncols = 1;
    const bool titles = m.groups.size() >= 2;
    for (size_t g = 0; g < m.groups.size(); ++g) {
        if (titles) {
            if (i == 0) return {static_cast<int>(g), 1, 0};
            --i;
        }
        const uint64_t n = m.groups[g].cpus.size();
        const uint64_t slices =
            (n + static_cast<uint64_t>(ncols) - 1) / static_cast<uint64_t>(ncols);
        if (i < slices) return {static_cast<int>(g), 0, static_cast<int>(i)};
        i -= slices;
    }
    return {};
}

std::vector<CpuLine> contentList(const SysMetrics &m, int ncols) {
    std::vector<CpuLine> lines;
    lines.reserve(lineCount(m, ncols));
    if (ncols < 1) ncols = 1;
    const bool titles = m.groups.size() >= 2;
    for (size_t g = 0; g < m.groups.size(); ++g) {
        if (titles) lines.push_back({static_cast<int>(g), 1, 0});
        const size_t n = m.groups[g].cpus.size();
        const size_t slices = (n + ncols - 1) / ncols;
        for (size_t s = 0; s < slices; ++s)
            lines.push_back({static_cast<int>(g), 0, static_cast<int>(s)});
    }
    return lines;
}

void drawCpuLine(ui::Terminal &term, const Thresholds &t, int row, int W, const SysMetrics &m,
                 const CpuGroup &group, int slice, int ncols, int colW, int barW) {
    int x = 0;
    const size_t begin = static_cast<size_t>(slice) * ncols;
    for (size_t i = begin; i < begin + ncols && i < group.cpus.size(); ++i) {
        if (x + colW > W) break; // cells are drawn whole or not at all
        const uint32_t idx = group.cpus[i];
        ui::dim(term, row, x, ui::TextBuf<24>().add("cpu").num(idx, 2, '0').view());
        double busy = 0;
        ui::BarRuns runs;
        if (idx < m.cpus.size()) {
            busy = busyPercent(m.cpus[idx]);
            if (busy > 0.01) runs.add(busy, ui::usagePair(t, busy / 100));
        }
        ui::drawBar(term, row, x + 5, barW, runs);
        const double r = std::round(clampShown(busy, 0, 100));
        ui::plain(term, row, x + barW + 7,
                  ui::TextBuf<24>().num(r > 0 ? static_cast<unsigned>(r) : 0u, 3).add('%').view());
        x += colW;
    }
}

} // namespace

uint64_t cpuContentLines(const SysMetrics &m, int ncols) {
    return lineCount(m, ncols);
}

bool cpuShownRange(const SysMetrics &m, int ncols, uint64_t scroll, int rows, uint64_t &first,
                   uint64_t &last, uint64_t &total) {
    if (ncols < 1) ncols = 1;
    const std::vector<CpuLine> lines = contentList(m, ncols);
    uint64_t before = 0, shown = 0;
    total = 0;
    for (uint64_t i = 0; i < lines.size(); ++i) {
        if (lines[i].isTitle) continue;
        const size_t n = m.groups[lines[i].group].cpus.size();
        const uint64_t cells =
            std::min<uint64_t>(ncols, n - static_cast<size_t>(lines[i].slice) * ncols);
        total += cells;
        if (i < scroll)
            before += cells;
        else if (i < scroll + static_cast<uint64_t>(std::max(rows, 0)))
            shown += cells;
    }
    if (shown == total || shown == 0) return false;
    first = before + 1;
    last = before + shown;
    return true;
}

std::string rangeLabel(uint64_t first, uint64_t last, uint64_t total) {
    return ui::TextBuf<80>()
        .add("  [")
        .num(first)
        .add('-')
        .num(last)
        .add('/')
        .num(total)
        .add(']')
        .str();
}

void drawCpuFixed(ui::Terminal &term, const ViewState &v, const Thresholds &t, int &row, int W,
                  int H, const SysMetrics &m) {
    if (row >= H - 1) return;
    ui::clearRow(term, row);
    const char *title = panelInfo(Focus::Cpu).title;
    if (v.focus == kFocusCpu)
        ui::boldText(term, row, 0, title, ui::kPairActive);
    else
        ui::dim(term, row, 0, title);
    const CpuUsage &a = m.agg;
    ui::BarRuns runs;
    const std::pair<double, int> parts[] = {
        {a.user, ui::kPairCpuUser}, {a.nice, ui::kPairCpuNice},    {a.system, ui::kPairCpuSys},
        {a.irq, ui::kPairCpuIrq},   {a.softirq, ui::kPairCpuSoft}, {a.steal, ui::kPairCpuSteal},
    };
    for (const auto &[value, pair] : parts)
        if (value > 0.01) runs.add(value, pair);
    const int barW = std::max(W - 13, 10);
    ui::drawBar(term, row, 3, barW, runs);
    ui::plain(term, row, barW + 5,
              ui::TextBuf<32>().fixed(clampShown(busyPercent(a), 0, 100), 1, 5).add('%').view());
    row += 1;

    const SensorInfo &s = m.sensors;
    if ((s.hasTemp || s.hasPower || s.hasFan) && row < H - 1) {
        ui::clearRow(term, row);
        int x = 0;
        ui::TextBuf<64> buf;
        if (s.hasTemp) {
            buf.add("  Temp ").fixed(clampShown(s.tempC, -999, 9999), 1).add('C');
            ui::cplain(term, row, x, buf.view(), ui::sensorPair(s.tempC, t.tempWarn, t.tempCrit));
            x += static_cast<int>(buf.size());
        }
        if (s.hasPower) {
            buf.clear();
            buf.add("  Pwr ").fixed(clampShown(s.powerW, -1e6, 1e6), 0).add('W');
            ui::cplain(term, row, x, buf.view(),
                       ui::sensorPair(s.powerW, t.powerWarn, t.powerCrit));
            x += static_cast<int>(buf.size());
        }
        if (s.hasFan) {
            buf.clear();
            buf.add("  Fan ").snum(s.fanRpm).add("rpm");
            ui::cplain(term, row, x, buf.view(), ui::kPairDim);
        }
        row += 1;
    }
}

int cpuFixedEnd(int row, int H, const SysMetrics &m) {
    if (row >= H - 1) return row;
    ++row;
    const SensorInfo &s = m.sensors;
    if ((s.hasTemp || s.hasPower || s.hasFan) && row < H - 1) ++row;
    return row;
}

void drawCpuPanel(ui::Terminal &term, const Thresholds &t, int y, int W, int H, const SysMetrics &m,
                  int ncols, int colW, int barW, int rows, uint64_t scroll) {
    for (int r = y; r < y + rows && r < H - 1; ++r) ui::clearRow(term, r);
    // The lines drawn are found one by one, not listed in full.
    const uint64_t total = lineCount(m, ncols);
    if (total == 0) {
        if (y < H - 1) {
            ui::clearRow(term, y);
            ui::dim(term, y, 0, "no CPUs");
        }
        return;
    }
    const uint64_t first = std::min<uint64_t>(scroll, total);
    if (first == total || y >= H - 1) return;
    int row = y;
    for (uint64_t i = first; i < total && row < y + rows && row < H - 1; ++i, ++row) {
        ui::clearRow(term, row);
        const CpuLine line = lineAt(m, ncols, i);
        const CpuGroup &group = m.groups[line.group];
        if (line.isTitle) {
            ui::TextBuf<160> buf;
            buf.add(ui::fitColumns(group.label, kNameColumns))
                .add("   [")
                .num(static_cast<unsigned>(group.cpus.size()))
                .add(" threads]");
            // A peer's document held more CPUs than are kept: said on the
            // first title.
            if (i == 0 && m.cut.cpus != 0)
                buf.add("   (").num(m.cpus.size()).add(" of ").num(m.cut.cpus).add(" CPUs)");
            ui::dim(term, row, 0, buf.view());
        } else {
            drawCpuLine(term, t, row, W, m, group, line.slice, ncols, colW, barW);
        }
    }
}
