// Memory section (Mem and Swap bars) and the GPU section.
#include <algorithm>
#include <cstdio>

#include "metrics/model.h"
#include "ui/draw.h"
#include "ui/format.h"
#include "ui/panels.h"
#include "ui/text_width.h"
#include "ui/view_state.h"

namespace {

// The used/total text ends at the right edge in a field of 20 bytes.
std::string fit20(const std::string &s) {
    if (s.size() > 20) return s.substr(s.size() - 20);
    return std::string(20 - s.size(), ' ') + s;
}

std::string usageText(uint64_t usedBytes, uint64_t totalBytes, double frac) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %s / %s  %4.1f%%", fmtMem(usedBytes).c_str(),
                  fmtMem(totalBytes).c_str(), frac * 100);
    return buf;
}

} // namespace

void drawMemSection(ui::Terminal &term, const Thresholds &t, int &row, int W, int H,
                    const SysMetrics &m) {
    if (row >= H - 1) return;
    const int barW = std::max(W - 26, 10);
    const MemInfo &mem = m.mem;
    const double frac = mem.total ? static_cast<double>(mem.used) / mem.total : 0.0;
    ui::clearRow(term, row);
    ui::dim(term, row, 0, "Mem ");
    std::vector<ui::Seg> runs;
    if (frac > 0.001) runs.push_back({frac * 100, ui::usagePair(t, frac)});
    if (mem.total) {
        const double buf = static_cast<double>(mem.buffers) / mem.total;
        const double cache = static_cast<double>(mem.cached) / mem.total;
        if (buf > 0.001) runs.push_back({buf * 100, ui::kPairMemBuf});
        if (cache > 0.001) runs.push_back({cache * 100, ui::kPairMemCache});
    }
    ui::drawBar(term, row, 4, barW, runs);
    ui::plain(term, row, W - 20, fit20(usageText(mem.used * 1024, mem.total * 1024, frac)));

    const int srow = row + 1;
    if (srow < H - 1) {
        ui::clearRow(term, srow);
        ui::dim(term, srow, 0, "Swap");
        if (mem.swapTotal) {
            const uint64_t usedSwap =
                mem.swapTotal > mem.swapFree ? mem.swapTotal - mem.swapFree : 0;
            const double sfrac = static_cast<double>(usedSwap) / mem.swapTotal;
            std::vector<ui::Seg> srun;
            if (sfrac > 0.001) srun.push_back({sfrac * 100, ui::usagePair(t, sfrac)});
            ui::drawBar(term, srow, 4, barW, srun);
            ui::plain(term, srow, W - 20,
                      fit20(usageText(usedSwap * 1024, mem.swapTotal * 1024, sfrac)));
        } else {
            ui::plain(term, srow, 5, "no swap"); // one blank after the label
        }
    }
    row += 2;
}

int memSectionEnd(int row, int H) {
    return row >= H - 1 ? row : row + 2;
}

int gpuSectionEnd(int row, int H, size_t gpuCount) {
    if (gpuCount == 0) return row + 1;
    int r = row;
    for (size_t j = 0; j < gpuCount && r < H - 1; ++j) {
        if (r + 1 >= H - 1) return r + 1;
        if (r + 2 >= H - 1) return r + 2;
        r += 3;
        if (j + 1 < gpuCount && r < H - 1) r += 1;
    }
    return r;
}

int gpuSectionRows(size_t gpuCount) {
    return gpuCount == 0 ? 1 : static_cast<int>(4 * gpuCount - 1);
}

static void drawGpuTitle(ui::Terminal &term, const Thresholds &t, int r, size_t j,
                         const GpuInfo &g) {
    ui::clearRow(term, r);
    ui::cplain(term, r, 0, "GPU" + std::to_string(j), ui::kPairActive);
    const std::string name = ui::fitColumns(g.name, kNameColumns);
    ui::cplain(term, r, 4, "  " + name, ui::kPairGpuLabel);
    int x = 4 + 2 + ui::textColumns(name);
    char buf[64];
    auto reading = [&](int pair) {
        ui::cplain(term, r, x, buf, pair);
        x += static_cast<int>(std::string(buf).size());
    };
    if (g.hasTemp) {
        std::snprintf(buf, sizeof buf, "   Temp %3uC", static_cast<unsigned>(g.tempC));
        reading(ui::sensorPair(g.tempC, t.tempWarn, t.tempCrit));
    }
    if (g.hasPower) {
        const double watts = g.powerMw / 1000.0;
        std::snprintf(buf, sizeof buf, "   Pwr %4uW", static_cast<unsigned>(g.powerMw / 1000));
        reading(ui::sensorPair(watts, t.powerWarn, t.powerCrit));
    }
    if (g.hasFan) {
        std::snprintf(buf, sizeof buf, "   Fan %3u%%", static_cast<unsigned>(g.fanPct));
        reading(ui::kPairGpuLabel);
    }
    if (g.smClockMHz != 0) {
        std::snprintf(buf, sizeof buf, "   SM %uMHz", static_cast<unsigned>(g.smClockMHz));
        reading(ui::kPairGpuLabel);
    }
    if (g.memClockMHz != 0) {
        std::snprintf(buf, sizeof buf, "   Mem %uMHz", static_cast<unsigned>(g.memClockMHz));
        reading(ui::kPairGpuLabel);
    }
}

void drawGpuSection(ui::Terminal &term, const Thresholds &t, int &row, int W, int H,
                    const std::vector<GpuInfo> &gpus) {
    int r = row;
    if (gpus.empty()) {
        if (r < H - 1) {
            ui::clearRow(term, r);
            ui::dim(term, r, 0, "GPU: none reported");
        }
        row = r + 1;
        return;
    }
    const int barW = std::max(W - 26, 10);
    for (size_t j = 0; j < gpus.size() && r < H - 1; ++j) {
        const GpuInfo &g = gpus[j];
        drawGpuTitle(term, t, r, j, g);
        if (r + 1 >= H - 1) {
            row = r + 1;
            return;
        }
        ui::clearRow(term, r + 1);
        std::vector<ui::Seg> util;
        if (g.util != 0) util.push_back({static_cast<double>(g.util), ui::kPairGpuBar});
        ui::drawBar(term, r + 1, 4, barW, util);
        char buf[96];
        std::snprintf(buf, sizeof buf, "%5u%%", static_cast<unsigned>(g.util));
        ui::plain(term, r + 1, barW + 6, buf);
        if (r + 2 >= H - 1) {
            row = r + 2;
            return;
        }
        ui::clearRow(term, r + 2);
        const double vfrac = g.memTotal ? static_cast<double>(g.memUsed) / g.memTotal : 0.0;
        std::vector<ui::Seg> vram;
        if (vfrac > 0.001) vram.push_back({vfrac * 100, ui::usagePair(t, vfrac)});
        ui::drawBar(term, r + 2, 4, barW, vram);
        if (g.memUsed == 0)
            std::snprintf(buf, sizeof buf, " VRAM %s", fmtMem(g.memTotal).c_str());
        else
            std::snprintf(buf, sizeof buf, " %s / %s  %4.1f%%", fmtMem(g.memUsed).c_str(),
                          fmtMem(g.memTotal).c_str(), vfrac * 100);
        ui::plain(term, r + 2, barW + 6, buf);
        r += 3;
        if (j + 1 < gpus.size() && r < H - 1) r += 1;
    }
    row = r;
}
