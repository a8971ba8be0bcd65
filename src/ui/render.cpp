#include "ui/render.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "metrics/host.h"
#include "metrics/model.h"
#include "ui/draw.h"
#include "ui/format.h"
#include "ui/graph.h"
#include "ui/help_overlay.h"
#include "ui/panels.h"
#include "ui/proc_rows.h"
#include "ui/row_model.h"
#include "ui/terminal.h"
#include "ui/text_width.h"
#include "ui/theme.h"
#include "ui/view_state.h"

namespace {

int ceilDiv(int a, int b) {
    return b > 0 ? (a + b - 1) / b : 0;
}

std::string cutTo(const std::string &s, int W) {
    // Texts that would reach the last column are cut to W - 1 columns.
    const std::string safe = ui::safeText(s);
    if (W >= 1 && ui::textColumns(safe) >= W)
        return safe.substr(0, ui::bytesForColumns(safe, W - 1));
    return safe;
}

} // namespace

LayoutPlan planLayout(const ViewState &v, const SysMetrics &m, size_t gpuCount, int H, int W) {
    LayoutPlan p;
    const SensorInfo &s = m.sensors;
    p.sensorRows = (s.hasTemp || s.hasPower || s.hasFan) ? 1 : 0;
    p.gpuRows = gpuSectionRows(gpuCount);
    p.avail = H - 11 - p.sensorRows - p.gpuRows;
    const int maxCpuH = std::max(p.avail - 5, 2);
    const int groupRows = m.groups.size() >= 2 ? static_cast<int>(m.groups.size()) : 0;
    int maxGroup = 0;
    for (const CpuGroup &g : m.groups)
        maxGroup = std::max(maxGroup, static_cast<int>(g.cpus.size()));

    if (v.cpuH < 1) {
        const int per = W >= 100 ? 2 : (W >= 60 ? 3 : 4);
        const int natural = ceilDiv(maxGroup, per) + groupRows;
        p.cpuH = std::max(std::min(natural, maxCpuH), 1);
        if (natural <= maxCpuH) p.settleCpuH = p.cpuH;
    } else {
        p.cpuH = std::min(v.cpuH, maxCpuH);
    }
    p.cpuRows = v.cpuCollapsed ? 1 : p.cpuH;

    // Columns of the grid for its row count.
    const auto fitGrid = [&] {
        if (W < 28) {
            p.ncols = 1;
            p.colW = W;
        } else {
            const int fit = std::min(ceilDiv(maxGroup, std::max(p.cpuRows - groupRows, 1)), W / 14);
            if (W < 40) {
                p.ncols = std::max(fit, 1);
                p.colW = std::max(W / p.ncols, 1);
            } else if (fit > 1) {
                p.ncols = fit;
                p.colW = std::max(W / fit, 1);
            } else {
                p.ncols = 2;
                p.colW = W / 2;
            }
        }
        p.contentLines = cpuContentLines(m, p.ncols);
    };
    fitGrid();
    // A grid taller than its content would leave blank rows under it.
    if (!v.cpuCollapsed && p.contentLines > 0 && p.contentLines < static_cast<uint64_t>(p.cpuRows))
        p.cpuH = p.cpuRows = static_cast<int>(p.contentLines);

    // Rows for the titled panels (Disk, Net), titles included. On a small
    // screen every titled panel keeps at least its title: the blank rows
    // around the grid go first, then the grid shrinks to one row, then the
    // GPU section goes with its divider.
    constexpr int kTitles = kTitledPanelCount;
    int rest = p.avail - p.cpuRows;
    if (rest < kTitles) {
        p.gridBlanks = false;
        rest += 2;
    }
    if (rest < kTitles && !v.cpuCollapsed && p.cpuRows > 1) {
        const int take = std::min(p.cpuRows - 1, kTitles - rest);
        p.cpuH = p.cpuRows = p.cpuRows - take;
        rest += take;
        fitGrid();
    }
    if (rest < kTitles) {
        p.gpuShown = false;
        rest += p.gpuRows + 1;
    }
    rest = std::max(rest, kTitles);
    // Each panel keeps a title row and one item row while there is room
    // for both; the Disk panel gets its item row first.
    int netH = std::max(v.netH, kMinPanelRows);
    if (rest >= kTitles * kMinPanelRows) {
        netH = std::min(netH, rest - kMinPanelRows);
        p.diskRows = rest - netH;
    } else {
        p.diskRows = std::min(kMinPanelRows, rest - 1);
        netH = rest - p.diskRows;
    }
    p.netH = netH;

    // The process panel takes the rows the Disk panel does not need for its
    // title and its rows (at least one), with a divider between them.
    // The graphs come second: beside the process panel they take a few of
    // those rows when both fit, without it up to kMaxGraphRows.
    const int diskNeed = 1 + std::max<int>(1, static_cast<int>(diskRowCount(v, m)));
    const int spare = p.diskRows - diskNeed;
    const bool procFits = v.proc.shown && spare - 1 >= kMinProcRows;
    if (v.graphs) {
        if (procFits && spare - 1 - kGraphRows >= kMinProcRows)
            p.graphRows = kGraphRows;
        else if (!procFits && spare >= 2)
            p.graphRows = std::min(spare, kMaxGraphRows);
    }
    if (procFits) {
        const int room = spare - p.graphRows - 1;
        // A chosen height may take Disk rows down to its first one.
        const int most = p.diskRows - 2 - 1;
        p.procH = v.proc.height < 1 ? room : std::clamp(v.proc.height, kMinProcRows, most);
        if (p.procH > room) p.graphRows = 0; // a chosen height that needs them wins
        p.diskRows -= p.procH + 1;
    }
    return p;
}

FrameLayout frameLayout(const SysMetrics &m, const LayoutPlan &p, size_t gpuCount, int H) {
    FrameLayout l;
    int row = cpuFixedEnd(2, H, m);
    if (p.gridBlanks && row < H) ++row; // blank row above the grid
    l.panel(Focus::Cpu) = {row, p.cpuRows};
    l.cpuContentLines = p.contentLines;
    row += p.cpuRows;
    if (p.gridBlanks && row < H) ++row; // blank row below it
    row = memSectionEnd(row, H) + 1;    // and the divider under the memory section
    if (p.gpuShown)
        row = gpuSectionEnd(row, H, gpuCount);
    else
        --row; // the divider under the memory section is the CPU divider
    l.cpuDividerY = row;
    l.panel(Focus::Disk) = {row + 1, p.diskRows};
    l.dividerY = row + 1 + p.diskRows;
    if (p.procH > 0) { // between Disk and Net, which keeps the bottom rows
        l.procDividerY = l.dividerY;
        l.panel(Focus::Proc) = {l.procDividerY + 1, p.procH};
        l.dividerY = l.procDividerY + 1 + p.procH;
    }
    l.panel(Focus::Net) = {l.dividerY + 1, p.netH};
    l.cpuH = p.cpuH;
    l.netH = p.netH;
    return l;
}

namespace {

// reconcileView, with the process rows it works on taken from `rows`
// (which makes them again only when the table or the panel's order, filter
// or tree changed; the selection it moves is not among those); false when
// the panel had no rows to reconcile.
bool reconcileKeepingRows(ViewState &v, const SysMetrics &m, size_t gpuCount, int H, int W,
                          const std::vector<ProcInfo> &procs, ProcRowCache &rows) {
    const LayoutPlan p = planLayout(v, m, gpuCount, H, W);
    if (p.settleCpuH > 0) v.cpuH = p.settleCpuH;
    reconcileDiskView(v, m, p.diskRows - 1 - p.graphRows);
    reconcileNetSelection(v, m, p.netH - 1);
    if (p.procH <= 0) return false;
    reconcileProcSelection(rows.rows(procs, v.proc),
                           static_cast<uint64_t>(std::max(p.procH - 2, 1)), v.proc);
    return true;
}

} // namespace

void reconcileView(ViewState &v, const SysMetrics &m, size_t gpuCount, int H, int W,
                   const std::vector<ProcInfo> &procs) {
    ProcRowCache rows;
    reconcileKeepingRows(v, m, gpuCount, H, W, procs, rows);
}

std::string netCutText(const SysMetrics &m) {
    return m.cut.net ? " of " + std::to_string(m.cut.net) : "";
}

std::string diskCutText(const SysMetrics &m) {
    std::string text;
    const std::pair<uint64_t, size_t> lists[] = {
        {m.cut.disks, m.disks.size()}, {m.cut.zfs, m.zfs.size()}, {m.cut.fs, m.fs.size()}};
    const char *names[] = {" disks", " pools", " filesystems"};
    for (size_t i = 0; i < 3; ++i) {
        if (lists[i].first == 0) continue;
        text += ", " + std::to_string(lists[i].second) + " of " + std::to_string(lists[i].first) +
                names[i];
    }
    return text;
}

void panelHeader(ui::Terminal &term, int row, const std::string &title, bool focused,
                 uint64_t scroll, uint64_t total, uint64_t visible, bool asciiOnly,
                 const std::string &cut) {
    ui::clearRow(term, row);
    std::string label = title;
    if (visible == 0 && total > 0) {
        label += " " + ui::ellipsis(asciiOnly); // no room for a single item
    } else if (total > visible || !cut.empty()) {
        std::string range = rangeLabel(scroll + 1, std::min(total, scroll + visible), total);
        range.insert(range.size() - 1, cut);
        label += range;
    }
    if (focused)
        ui::cplain(term, row, 0, label, ui::kPairActive);
    else
        ui::dim(term, row, 0, label);
}

void drawFooter(ui::Terminal &term, const UiState &state, int H, int W) {
    if (H <= 1) return;
    const FrameStatus &st = state.status;
    const std::string &remote = st.remoteLabel.empty() ? st.remoteHost : st.remoteLabel;
    ui::headerLine(term, H - 1,
                   footerText(state.model.view.focus, st.remote, remote, st.footer, W));
}

namespace {

// An HTTP status line whose code is 401: the remote wants another token.
bool isUnauthorized(const std::string &statusLine) {
    if (statusLine.rfind("HTTP/", 0) != 0) return false;
    const size_t sp = statusLine.find(' ');
    return sp != std::string::npos && statusLine.compare(sp + 1, 3, "401") == 0 &&
           (statusLine.size() == sp + 4 || statusLine[sp + 4] == ' ');
}

constexpr std::string_view kNoPush = "no push for ";

} // namespace

std::string statusRowText(const FrameStatus &st, const std::string &host, bool ok,
                          const std::string &error) {
    if (!st.remote) return st.statusMsg;
    const long stale = st.staleSeconds;
    if (!ok) {
        if (isUnauthorized(error)) return "remote " + st.remoteHost + " refused the token";
        // The relay answered for a pushed host that went quiet: its age of
        // the last push is the one age shown.
        if (!st.remoteName.empty() && error.rfind(kNoPush, 0) == 0)
            return st.remoteName + ": " + error + " (relay " + st.remoteHost + " reachable)";
        std::string text = "remote " + host + " unreachable: " + error + " (retrying)";
        if (stale >= 0) text += ", data " + std::to_string(stale) + " s old";
        return text;
    }
    // Nothing new arrived and nothing failed yet: the view is not live.
    if (stale >= 0) return "remote " + host + ": no new data for " + std::to_string(stale) + " s";
    return st.statusMsg;
}

namespace {

void drawStatusRow(ui::Terminal &term, const FrameStatus &st, int W, const std::string &host,
                   bool ok, const std::string &error) {
    ui::clearRow(term, 1);
    const std::string text = statusRowText(st, host, ok, error);
    if (!text.empty()) ui::dim(term, 1, 0, cutTo(text, W));
}

bool waitingForRemote(const FrameStatus &st) {
    return st.remote && !st.remoteGotData;
}

void drawWaitingScreen(ui::Terminal &term, const UiState &state, int H, int W,
                       const std::string &host) {
    for (int r = 2; r <= H - 2; ++r) ui::clearRow(term, r);
    const std::string msg = cutTo("waiting for data from " + host + " ...", W);
    const int len = static_cast<int>(msg.size());
    const int row = H < 5 ? 2 : H / 2;
    const int col = W - len > 1 ? std::min((W - len) / 2, W - 1) : 0;
    ui::dim(term, row, col, msg);
    drawFooter(term, state, H, W);
    if (state.model.view.helpShown) drawHelpOverlay(term, H, W);
    term.refresh();
}

// render, taking the process rows from `knownRows` when it is given (the
// rows of this table and view the frame's reconciling made) and the graph
// cells' widths from `cellWidths`.
bool renderFrame(ui::Terminal &term, const UiState &state, const SysMetrics &m,
                 const std::vector<GpuInfo> &gpus, const std::string &host, bool ok,
                 const std::string &error, FrameLayout &layout, const std::vector<ProcInfo> &procs,
                 const std::vector<ProcRow> *knownRows, CellWidths &cellWidths) {
    int H = 0, W = 0;
    term.size(H, W);
    if (H < 1 || W < 1) return false;
    term.erase();

    // Before a remote view has data its figures would all be zeros: the
    // header names the host and says so instead.
    const bool waiting = waitingForRemote(state.status);
    const std::vector<std::string> fields =
        waiting ? waitingHeaderFields(host)
                : headerFields(m, host, currentTimeString(),
                               !state.status.remote && loadIsUtilisation());
    ui::headerLine(term, 0, fitHeader(fields, ui::currentThemeName(state.themes), W));
    if (H >= 2) drawStatusRow(term, state.status, W, host, ok, error);
    if (waiting) {
        drawWaitingScreen(term, state, H, W, host);
        return false;
    }

    const ViewState &v = state.model.view;
    const LayoutPlan p = planLayout(v, m, gpus.size(), H, W);
    const FrameLayout l = frameLayout(m, p, gpus.size(), H);

    int row = 2;
    drawCpuFixed(term, v, state.thresholds, row, W, H, m);
    if (p.gridBlanks && row < H) ui::clearRow(term, row++);
    if (!v.cpuCollapsed) {
        drawCpuPanel(term, state.thresholds, row, W, H, m, p.ncols, p.colW,
                     std::max(p.colW - 12, 2), p.cpuRows, v.cpuScroll);
    } else if (row < H - 1) {
        ui::clearRow(term, row);
        const std::string notice =
            "CPU grid collapsed " + ui::dash(state.asciiOnly) + " space to expand";
        if (v.focus == kFocusCpu)
            ui::cplain(term, row, 0, notice, ui::kPairHeader);
        else
            ui::dim(term, row, 0, notice);
    }
    row += p.cpuRows;
    if (p.gridBlanks && row < H) {
        ui::clearRow(term, row);
        // CPUs scrolled out of the grid: which ones are shown, as the
        // titled panels say.
        uint64_t first = 0, last = 0, total = 0;
        if (!v.cpuCollapsed && row < H - 1 &&
            cpuShownRange(m, p.ncols, v.cpuScroll, p.cpuRows, first, last, total))
            ui::dim(term, row, 0, "CPU grid" + rangeLabel(first, last, total));
        ++row;
    }

    drawMemSection(term, state.thresholds, row, W, H, m);
    if (row >= 0 && row < H - 1) ui::divider(term, row);
    row += 1;
    if (p.gpuShown) drawGpuSection(term, state.thresholds, row, W, H, gpus);

    // The rest of the frame is placed by the layout, which the mouse
    // handling reads as well.
    if (l.cpuDividerY < H - 1) ui::divider(term, l.cpuDividerY);

    if (l.panel(Focus::Disk).top < H - 1)
        panelHeader(term, l.panel(Focus::Disk).top, panelInfo(Focus::Disk).title,
                    v.focus == kFocusDisk, v.diskScroll, diskRowCount(v, m),
                    static_cast<uint64_t>(p.diskRows - 1 - p.graphRows), state.asciiOnly,
                    diskCutText(m));
    drawDiskPanel(term, v, state.thresholds, l.panel(Focus::Disk).top + 1, W, H, m,
                  p.diskRows - 1 - p.graphRows, v.diskScroll, v.diskSel);
    if (p.graphRows > 0)
        drawGraphStrip(term, l.panel(Focus::Disk).top + p.diskRows - p.graphRows, W, H, p.graphRows,
                       graphSpecs(m, state.history, v.diskSelName, v.netSelName), state.asciiOnly,
                       cellWidths);

    std::vector<ProcRow> made;
    const std::vector<ProcRow> &rows = knownRows ? *knownRows : made;
    if (p.procH > 0) {
        if (l.procDividerY < H - 1) ui::divider(term, l.procDividerY);
        if (!knownRows) made = procRows(procs, v.proc);
        const uint64_t items = static_cast<uint64_t>(std::max(p.procH - 2, 1));
        if (l.panel(Focus::Proc).top < H - 1)
            panelHeader(term, l.panel(Focus::Proc).top, procTitle(v.proc), v.focus == kFocusProc,
                        v.proc.scroll, rows.size(), items, state.asciiOnly);
        drawProcPanel(term, state.thresholds, l.panel(Focus::Proc).top + 1, W, H, rows, p.procH - 1,
                      v.proc, state.status.remote);
    }

    if (l.dividerY < H - 1) ui::divider(term, l.dividerY);

    if (l.panel(Focus::Net).top < H - 1)
        panelHeader(term, l.panel(Focus::Net).top, panelInfo(Focus::Net).title,
                    v.focus == kFocusNet, v.netScroll, m.net.size(),
                    static_cast<uint64_t>(p.netH - 1), state.asciiOnly, netCutText(m));
    drawNetPanel(term, v, l.panel(Focus::Net).top + 1, W, H, m, p.netH - 1);

    drawFooter(term, state, H, W);
    for (int r = l.panel(Focus::Net).top + p.netH; r <= H - 2; ++r) ui::clearRow(term, r);
    if (v.helpShown) drawHelpOverlay(term, H, W);
    term.refresh();
    layout = l;
    layout.procPids.reserve(rows.size());
    layout.procNames.reserve(rows.size());
    for (const ProcRow &r : rows) {
        layout.procPids.push_back(r.proc->pid);
        layout.procNames.push_back(r.proc->name);
    }
    return true;
}

} // namespace

bool render(ui::Terminal &term, const UiState &state, const SysMetrics &m,
            const std::vector<GpuInfo> &gpus, const std::string &host, bool ok,
            const std::string &error, FrameLayout &layout, const std::vector<ProcInfo> &procs) {
    CellWidths cellWidths;
    return renderFrame(term, state, m, gpus, host, ok, error, layout, procs, nullptr, cellWidths);
}

void showFrame(ui::Terminal &term, UiState &state, const SysMetrics &m,
               const std::vector<GpuInfo> &gpus, const std::string &host, bool ok,
               const std::string &error, const std::vector<ProcInfo> &procs) {
    int H = 0, W = 0;
    term.size(H, W);
    // The process rows are made at most once a frame, and only when the
    // table or the panel's order, filter or tree changed: the reconciling's
    // serve the drawing.
    bool haveRows = false;
    if (H >= 1 && W >= 1 && !waitingForRemote(state.status))
        haveRows =
            reconcileKeepingRows(state.model.view, m, gpus.size(), H, W, procs, state.procRows);
    FrameLayout layout;
    if (renderFrame(term, state, m, gpus, host, ok, error, layout, procs,
                    haveRows ? &state.procRows.rows(procs, state.model.view.proc) : nullptr,
                    state.graphCells))
        state.model.shown = std::move(layout);
}
