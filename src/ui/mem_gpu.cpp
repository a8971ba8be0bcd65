// Memory section (Mem and Swap bars) and the GPU section.
#include <algorithm>
#include <string_view>

#include "metrics/model.h"
#include "ui/draw.h"
#include "ui/format.h"
#include "ui/panels.h"
#include "ui/text_width.h"
#include "ui/view_state.h"

namespace {

// The used/total text ends at the right edge in a field of 20 bytes.
ui::TextBuf<24> fit20(std::string_view s) {
    // A longer text loses bytes from its front, so the percentage at its end survives. " 1.5G /
    // 5.5G  27.3%" has 19 bytes and gets one blank in front.
    ui::TextBuf<24> out;
    if (s.size() > 20) return out.add(s.substr(s.size() - 20));
    return out.addRight(s, 20);
}

// " used / total  pct%" (a 64-byte buffer's worth).
ui::TextBuf<64> usageText(uint64_t usedBytes, uint64_t totalBytes, double frac) {
    ui::TextBuf<64> buf;
    buf.add(' ').add(fmtMem(usedBytes)).add(" / ").add(fmtMem(totalBytes)).add("  ");
    // frac is a share from 0 to 1. The width of 4 lines up " 5.0" with "27.3".
    buf.fixed(frac * 100, 1, 4).add('%');
    return buf;
}

} // namespace

// Draws the Mem row and, if there is room, the Swap row, then moves row past both. Row H - 1 is
// left alone: when the section would start there or lower, nothing is drawn and row stays as it
// was. memSectionEnd repeats this arithmetic and has to change with it.
void drawMemSection(ui::Terminal &term, const Thresholds &t, int &row, int W, int H,
                    const SysMetrics &m) {
    if (row >= H - 1) return;
    // At W = 80 the bar gets a width of 54 from column 4 and the text starts at column 60. Narrow
    // screens still get a bar of 10.
    const int barW = std::max(W - 26, 10);
    const MemInfo &mem = m.mem;
    const double frac = mem.total ? static_cast<double>(mem.used) / mem.total : 0.0;
    ui::clearRow(term, row);
    ui::dim(term, row, 0, "Mem ");
    ui::BarRuns runs;
    // Shares of 0.1 percent or less add no run to the bar, here and for the other runs tested
    // against 0.001.
    if (frac > 0.001) runs.add(frac * 100, ui::usagePair(t, frac));
    if (mem.total) {
        const double buf = static_cast<double>(mem.buffers) / mem.total;
        const double cache = static_cast<double>(mem.cached) / mem.total;
        if (buf > 0.001) runs.add(buf * 100, ui::kPairMemBuf);
        if (cache > 0.001) runs.add(cache * 100, ui::kPairMemCache);
    }
    ui::drawBar(term, row, 4, barW, runs);
    // The memory figures count units of 1024 bytes, while fmtMem takes bytes.
    ui::plain(term, row, W - 20,
              fit20(usageText(mem.used * 1024, mem.total * 1024, frac).view()).view());

    const int srow = row + 1;
    if (srow < H - 1) {
        ui::clearRow(term, srow);
        ui::dim(term, srow, 0, "Swap");
        if (mem.swapTotal) {
            // Free swap above the total counts as nothing used; the unsigned subtraction would
            // otherwise wrap round to a huge number.
            const uint64_t usedSwap =
                mem.swapTotal > mem.swapFree ? mem.swapTotal - mem.swapFree : 0;
            const double sfrac = static_cast<double>(usedSwap) / mem.swapTotal;
            ui::BarRuns srun;
            if (sfrac > 0.001) srun.add(sfrac * 100, ui::usagePair(t, sfrac));
            ui::drawBar(term, srow, 4, barW, srun);
            ui::plain(term, srow, W - 20,
                      fit20(usageText(usedSwap * 1024, mem.swapTotal * 1024, sfrac).view()).view());
        } else {
            ui::plain(term, srow, 5, "no swap"); // one blank after the label
        }
    }
    // Counts the Swap row even when it did not fit, which puts row at H, beyond the reach of the
    // GPU section's row checks.
    row += 2;
}

int memSectionEnd(int row, int H) {
    return row >= H - 1 ? row : row + 2;
}

// Gives the row drawGpuSection would leave behind, without drawing, so both have to step alike.
// From row 10 with H = 13, one GPU has room for its title and load rows but not for memory, and
// the result is 12.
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

// Three rows for each GPU and a blank one between neighbours: two GPUs take 7. Zero needs its own
// case, because 4 * 0 - 1 wraps round in size_t.
int gpuSectionRows(size_t gpuCount) {
    return gpuCount == 0 ? 1 : static_cast<int>(4 * gpuCount - 1);
}

static void drawGpuTitle(ui::Terminal &term, const Thresholds &t, int r, size_t j,
                         const GpuInfo &g) {
    ui::clearRow(term, r);
    ui::cplain(term, r, 0, ui::TextBuf<32>().add("GPU").num(j).view(), ui::kPairActive);
    const std::string name = ui::fitColumns(g.name, kNameColumns);
    ui::cplain(term, r, 4, "  " + name, ui::kPairGpuLabel);
    int x = 4 + 2 + ui::textColumns(name);
    ui::TextBuf<64> buf;
    // Draws the text gathered in buf, moves x behind it and empties buf for the next reading, so
    // an absent reading leaves no gap. After a name of 10 columns, x starts at 16 and a 12-byte
    // temperature moves it to 28. Bytes equal columns here because the readings are ASCII.
    auto reading = [&](int pair) {
        ui::cplain(term, r, x, buf.view(), pair);
        x += static_cast<int>(buf.size());
        buf.clear();
    };
    if (g.hasTemp) {
        buf.add("   Temp ").num(static_cast<unsigned>(g.tempC), 3).add('C');
        reading(ui::sensorPair(g.tempC, t.tempWarn, t.tempCrit));
    }
    if (g.hasPower) {
        // The colour is judged with the fraction, the text drops it: 249900 gives 249.9 for the
        // colour and shows 249W.
        const double watts = g.powerMw / 1000.0;
        buf.add("   Pwr ").num(static_cast<unsigned>(g.powerMw / 1000), 4).add('W');
        reading(ui::sensorPair(watts, t.powerWarn, t.powerCrit));
    }
    if (g.hasFan) {
        buf.add("   Fan ").num(static_cast<unsigned>(g.fanPct), 3).add('%');
        reading(ui::kPairGpuLabel);
    }
    if (g.smClockMHz != 0) {
        buf.add("   SM ").num(static_cast<unsigned>(g.smClockMHz)).add("MHz");
        reading(ui::kPairGpuLabel);
    }
    if (g.memClockMHz != 0) {
        buf.add("   Mem ").num(static_cast<unsigned>(g.memClockMHz)).add("MHz");
        reading(ui::kPairGpuLabel);
    }
}

// Draws title, load and memory rows for each GPU, testing each row against H - 1 first. Every way
// out sets row to the first row after what was drawn; without GPUs it moves on by one even if the
// notice did not fit, as gpuSectionEnd does.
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
        ui::BarRuns util;
        // g.util is already a percentage, unlike vfrac, which is a share and is multiplied by 100
        // for its bar.
        if (g.util != 0) util.add(static_cast<double>(g.util), ui::kPairGpuBar);
        ui::drawBar(term, r + 1, 4, barW, util);
        ui::TextBuf<96> buf;
        buf.num(static_cast<unsigned>(g.util), 5).add('%');
        ui::plain(term, r + 1, barW + 6, buf.view());
        if (r + 2 >= H - 1) {
            row = r + 2;
            return;
        }
        ui::clearRow(term, r + 2);
        const double vfrac = g.memTotal ? static_cast<double>(g.memUsed) / g.memTotal : 0.0;
        ui::BarRuns vram;
        if (vfrac > 0.001) vram.add(vfrac * 100, ui::usagePair(t, vfrac));
        ui::drawBar(term, r + 2, 4, barW, vram);
        buf.clear();
        // With no memory in use, only the total is shown. These figures go to fmtMem unscaled, as
        // they are bytes already, unlike those of the memory section.
        if (g.memUsed == 0)
            buf.add(" VRAM ").add(fmtMem(g.memTotal));
        else
            buf.add(' ')
                .add(fmtMem(g.memUsed))
                .add(" / ")
                .add(fmtMem(g.memTotal))
                .add("  ")
                .fixed(vfrac * 100, 1, 4)
                .add('%');
        ui::plain(term, r + 2, barW + 6, buf.view());
        r += 3;
        // Steps over a separator row only when another GPU follows, so after the last one r is the
        // row right below its memory bar.
        if (j + 1 < gpus.size() && r < H - 1) r += 1;
    }
    row = r;
}
