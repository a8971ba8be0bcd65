// Process panel body: a row of column names, then one row per process.
#include <algorithm>
#include <cstdio>

#include "metrics/model.h"
#include "ui/draw.h"
#include "ui/format.h"
#include "ui/panels.h"
#include "ui/proc_rows.h"
#include "ui/text_width.h"

namespace {

// Columns before the command: pid, user, state, CPU, memory, threads, time.
constexpr const char *kProcHead = "    PID USER       S  CPU%  MEM%   RSS  THR     TIME  COMMAND";
// The last fixed fields start at column 27 and take 25 columns, so they end at 51; two blanks
// follow and the command starts at 54. The heading text and the columns written out in
// drawProcPanel must move together with this value.
constexpr int kCommandCol = 54;
constexpr int kUserColumns = 10;

std::string commandText(const ProcInfo &p, int room) {
    if (p.cmd.empty()) return "[" + p.name + "]"; // kernel threads have no command line
    // The command line when it fits, else the name.
    const std::string cmd = ui::safeText(p.cmd);
    if (ui::textColumns(cmd) <= room) return cmd;
    return p.name;
}

} // namespace

void drawProcPanel(ui::Terminal &term, const Thresholds &t, int y, int W, int H,
                   const std::vector<ProcRow> &rows, int bodyRows, const ProcView &v, bool remote) {
    if (bodyRows <= 0) return;
    for (int r = y; r < y + bodyRows && r < H - 1; ++r) ui::clearRow(term, r);
    if (y >= H - 1) return;
    ui::dim(term, y, 0, kProcHead);
    const int items = bodyRows - 1;
    const int first = y + 1;
    if (rows.empty()) {
        if (items > 0 && first < H - 1)
            ui::dim(term, first, 0,
                    !v.filter.empty() ? "no process matches the filter"
                    : remote          ? "the remote sends no processes (api_processes is off there)"
                                      : "no processes");
        return;
    }
    const uint64_t n = rows.size();
    // A scroll past the end becomes n, which draws no row. The selection is held to n - 1, which
    // cannot wrap because an empty list has returned above.
    const uint64_t start = std::min(v.scroll, n);
    const uint64_t sel = std::min(v.sel, n - 1);
    int row = first;
    for (uint64_t i = start; i < n && row < first + items && row < H - 1; ++i, ++row) {
        const ProcInfo &p = *rows[i].proc;
        const bool selected = i == sel;
        if (selected)
            ui::selRow(term, row);
        else
            ui::clearRow(term, row);
        char buf[96];
        std::snprintf(buf, sizeof buf, "%c%6d ", selected ? '>' : ' ', p.pid);
        ui::plain(term, row, 0, buf, selected);
        ui::plain(term, row, 8, ui::fitColumns(p.user, kUserColumns), selected);
        std::snprintf(buf, sizeof buf, "%c", p.state >= 32 && p.state < 127 ? p.state : '?');
        ui::plain(term, row, 19, buf, selected);
        // 9999.9 prints six characters from column 21, filling the gap up to column 27; the cap
        // keeps a larger figure from running into the next field.
        std::snprintf(buf, sizeof buf, "%5.1f", std::min(p.cpu, 9999.9));
        ui::cplain(term, row, 21, buf, ui::usagePair(t, p.cpu / 100.0), selected);
        std::snprintf(buf, sizeof buf, "%5.1f %5s %4d %8s", std::min(p.mem, 100.0),
                      fmtMem(p.rss).c_str(), p.threads, fmtElapsed(p.elapsed).c_str());
        ui::plain(term, row, 27, buf, selected);
        std::string lead;
        // Depth 3 gives four blanks and then the branch mark. Beyond depth 16 the lead stays at 32
        // blanks with no mark.
        for (int d = 0; d < rows[i].depth && d < 16; ++d)
            lead += d + 1 == rows[i].depth ? "`-" : "  ";
        // With W at 80 and depth 2 the lead takes 4 columns and 22 remain; the floor of 1 keeps
        // the width positive on a narrow screen.
        const int room = std::max(W - kCommandCol - static_cast<int>(lead.size()), 1);
        ui::plain(term, row, kCommandCol, lead + ui::fitColumns(commandText(p, room), room),
                  selected);
    }
}
