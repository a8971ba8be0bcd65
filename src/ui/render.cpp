#include "ui/render.h"

#include <algorithm>
#include <cstdio>

#include "metrics/host.h"
#include "ui/draw.h"
#include "ui/help_overlay.h"
#include "ui/format.h"
#include "ui/text_width.h"
#include "ui/panels.h"
#include "ui/row_model.h"
#include "ui/terminal.h"
#include "ui/theme.h"
#include "ui/view_state.h"

namespace {

FrameStatus g_frameStatus;

int ceilDiv(int a, int b) {
    return b > 0 ? (a + b - 1) / b : 0;
}

std::string cutTo(const std::string &s, int W) {
    // Texts that would reach the last column are cut to W - 1 columns.
    const std::string safe = ui::safeText(s);
    if (W >= 1 && ui::textColumns(safe) >= W) return safe.substr(0, ui::bytesForColumns(safe, W - 1));
    return safe;
}

} // namespace

LayoutPlan planLayout(const SysMetrics &m, size_t gpuCount, int H, int W) {
    const ViewState &v = view();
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

    const int rest = std::max(p.avail - p.cpuRows, 3);
    int netH = std::max(v.netH, 1);
    if (netH < rest) {
        p.diskRows = rest - netH;
    } else {
        p.diskRows = 1;
        netH = rest - 1;
    }
    p.netH = netH;
    return p;
}

FrameLayout frameLayout(const SysMetrics &m, const LayoutPlan &p, size_t gpuCount, int H) {
    FrameLayout l;
    int row = cpuFixedEnd(2, H, m);
    if (row < H) ++row; // blank row above the grid
    l.cpuPanelY = row;
    l.cpuPanelRows = p.cpuRows;
    l.cpuContentLines = p.contentLines;
    row += p.cpuRows;
    if (row < H) ++row;              // blank row below it
    row = memSectionEnd(row, H) + 1; // and the divider under the memory section
    row = gpuSectionEnd(row, H, gpuCount);
    l.cpuDividerY = row;
    l.diskPanelY = row + 1;
    l.diskPanelRows = p.diskRows;
    l.dividerY = row + 1 + p.diskRows;
    l.netPanelY = l.dividerY + 1;
    l.netPanelRows = p.netH;
    l.cpuH = p.cpuH;
    l.netH = p.netH;
    return l;
}

void reconcileView(const SysMetrics &m, size_t gpuCount, int H, int W) {
    const LayoutPlan p = planLayout(m, gpuCount, H, W);
    if (p.settleCpuH > 0) view().cpuH = p.settleCpuH;
    reconcileDiskView(m, p.diskRows - 1);
    reconcileNetSelection(m, p.netH - 1);
}

void panelHeader(int row, const std::string &title, bool focused, uint64_t scroll, uint64_t total,
                 uint64_t visible) {
    ui::clearRow(row);
    std::string label = title;
    if (total > visible) {
        label += "  [" + std::to_string(scroll + 1) + "-" +
                 std::to_string(std::min(total, scroll + visible)) + "/" + std::to_string(total) +
                 "]";
    }
    if (focused)
        ui::cplain(row, 0, label, ui::kPairActive);
    else
        ui::dim(row, 0, label);
}

void drawFooter(int H, int W) {
    if (H <= 1) return;
    ui::headerLine(H - 1, footerText(view().focus, g_frameStatus.remote, g_frameStatus.remoteHost,
                                     g_frameStatus.footer, W));
}

void setFrameStatus(const FrameStatus &st) {
    g_frameStatus = st;
}

void resetRenderState() {
    g_frameStatus = FrameStatus{};
    ui::resetDrawState();
}

static void drawStatusRow(int W, const std::string &host, bool ok, const std::string &error) {
    ui::clearRow(1);
    std::string text;
    const long stale = g_frameStatus.remote ? g_frameStatus.staleSeconds : -1;
    if (g_frameStatus.remote && !ok) {
        text = "remote " + host + " unreachable: " + error + " (retrying)";
        if (stale >= 0) text += ", data " + std::to_string(stale) + " s old";
    } else if (stale >= 0) {
        // Nothing new arrived and nothing failed yet: the view is not live.
        text = "remote " + host + ": no new data for " + std::to_string(stale) + " s";
    } else {
        text = g_frameStatus.statusMsg;
    }
    if (!text.empty()) ui::dim(1, 0, cutTo(text, W));
}

static bool waitingForRemote() {
    return g_frameStatus.remote && !g_frameStatus.remoteGotData;
}

static void drawWaitingScreen(int H, int W, const std::string &host) {
    for (int r = 2; r <= H - 2; ++r) ui::clearRow(r);
    const std::string msg = cutTo("waiting for data from " + host + " ...", W);
    const int len = static_cast<int>(msg.size());
    const int row = H < 5 ? 2 : H / 2;
    const int col = W - len > 1 ? std::min((W - len) / 2, W - 1) : 0;
    ui::dim(row, col, msg);
    drawFooter(H, W);
    if (view().helpShown) drawHelpOverlay(H, W);
    ui::termRefresh();
}

bool render(const SysMetrics &m, const std::vector<GpuInfo> &gpus, const std::string &host, bool ok,
            const std::string &error, FrameLayout &layout) {
    int H = 0, W = 0;
    ui::termSize(H, W);
    if (H < 1 || W < 1) return false;
    ui::termErase();
    ui::setRowSel(false);

    // Before a remote view has data its figures would all be zeros: the
    // header names the host and says so instead.
    const bool waiting = waitingForRemote();
    const std::vector<std::string> fields =
        waiting ? waitingHeaderFields(host) : headerFields(m, host, currentTimeString());
    ui::headerLine(0, fitHeader(fields, ui::currentThemeName(), W));
    if (H >= 2) drawStatusRow(W, host, ok, error);
    if (waiting) {
        drawWaitingScreen(H, W, host);
        return false;
    }

    const ViewState &v = view();
    const LayoutPlan p = planLayout(m, gpus.size(), H, W);
    const FrameLayout l = frameLayout(m, p, gpus.size(), H);

    int row = 2;
    drawCpuFixed(row, W, H, m);
    if (row < H) ui::clearRow(row++);
    if (!v.cpuCollapsed) {
        drawCpuPanel(row, W, H, m, p.ncols, p.colW, std::max(p.colW - 12, 2), p.cpuRows,
                     v.cpuScroll);
    } else if (row < H - 1) {
        ui::clearRow(row);
        const std::string notice = "CPU grid collapsed " + ui::dash() + " space to expand";
        if (v.focus == kFocusCpu)
            ui::cplain(row, 0, notice, ui::kPairHeader);
        else
            ui::dim(row, 0, notice);
    }
    row += p.cpuRows;
    if (row < H) ui::clearRow(row++);

    drawMemSection(row, W, H, m);
    if (row >= 0 && row < H - 1) ui::divider(row);
    row += 1;
    drawGpuSection(row, W, H, gpus);

    // The rest of the frame is placed by the layout, which the mouse
    // handling reads as well.
    if (l.cpuDividerY < H - 1) ui::divider(l.cpuDividerY);

    if (l.diskPanelY < H - 1)
        panelHeader(l.diskPanelY, panelInfo(Focus::Disk).title, v.focus == kFocusDisk, v.diskScroll,
                    diskRowCount(m), static_cast<uint64_t>(p.diskRows - 1));
    drawDiskPanel(l.diskPanelY + 1, W, H, m, p.diskRows - 1, v.diskScroll, v.diskSel);

    if (l.dividerY < H - 1) ui::divider(l.dividerY);

    if (l.netPanelY < H - 1)
        panelHeader(l.netPanelY, panelInfo(Focus::Net).title, v.focus == kFocusNet, v.netScroll,
                    m.net.size(), static_cast<uint64_t>(p.netH - 1));
    drawNetPanel(l.netPanelY + 1, W, H, m, p.netH - 1);

    drawFooter(H, W);
    for (int r = l.netPanelY + p.netH; r <= H - 2; ++r) ui::clearRow(r);
    if (v.helpShown) drawHelpOverlay(H, W);
    ui::termRefresh();
    layout = l;
    return true;
}

void showFrame(const SysMetrics &m, const std::vector<GpuInfo> &gpus, const std::string &host,
               bool ok, const std::string &error) {
    int H = 0, W = 0;
    ui::termSize(H, W);
    if (H >= 1 && W >= 1 && !waitingForRemote()) reconcileView(m, gpus.size(), H, W);
    FrameLayout layout;
    if (render(m, gpus, host, ok, error, layout)) shownLayout() = layout;
}
