#include "app/keys.h"

#include <algorithm>
#include <utility>

#include "app/net_control.h"
#include "metrics/disk_tree.h"
#include "ui/row_model.h"
#include "ui/terminal.h"
#include "ui/theme.h"
#include "ui/view_state.h"

namespace {

uint64_t netCount(const SysMetrics &sys) {
    return sys.net.size();
}

void cpuDown() {
    uint64_t visible = static_cast<uint64_t>(std::max(1, g_cpuPanelRows));
    if (g_cpuScroll + visible < g_cpuContentLines) ++g_cpuScroll;
}

void cpuUp() {
    if (g_cpuScroll > 0) --g_cpuScroll;
}

// Moves a selection one row down within count rows, scrolling so that it
// stays among the visible rows (panel rows minus the title row).
void selDown(uint64_t &sel, uint64_t &scroll, uint64_t count, int panelRows) {
    if (sel + 1 >= count) return;
    ++sel;
    uint64_t visible = static_cast<uint64_t>(std::max(1, panelRows - 1));
    if (sel >= scroll + visible) scroll = sel - visible + 1;
}

void selUp(uint64_t &sel, uint64_t &scroll) {
    if (sel == 0) return;
    --sel;
    if (sel < scroll) scroll = sel;
}

bool diskExpandable(const SysMetrics &sys, uint64_t disk) {
    return disk < sys.disks.size() && sys.disks[disk].parts.size() >= 2;
}

// Space with Disk focus: toggles the selected disk row when it can expand.
void spaceOnDisk(const SysMetrics &sys) {
    uint64_t disk = 0, part = 0;
    if (diskRowInfo(sys, g_diskSel, disk, part)) return; // a partition row
    if (disk >= g_diskExpanded.size() || !diskExpandable(sys, disk)) return;
    toggleDiskExpanded(disk, sys);
    g_diskScroll = 0;
}

void growKey(int focus) {
    if (focus == kFocusCpu) {
        if (!g_cpuCollapsed) ++g_cpuH;
    } else if (focus == kFocusDisk) {
        --g_netH; // the Disk panel grows by taking a row from Net
    } else {
        ++g_netH;
    }
}

void shrinkKey(int focus) {
    if (focus == kFocusCpu) {
        if (g_cpuH > 1) --g_cpuH;
    } else if (focus == kFocusDisk) {
        ++g_netH;
    } else {
        --g_netH;
    }
}

// A press inside the Disk panel: the title row only focuses; a body row
// selects the row drawn there, or toggles it when it is the selected,
// expandable disk. Returns true when the press hit an existing row.
bool pressDisk(int row, const SysMetrics &sys) {
    g_focus = kFocusDisk;
    if (row == g_diskPanelY) return false;
    uint64_t picked = g_diskScroll + static_cast<uint64_t>(row - g_diskPanelY - 1);
    if (picked >= diskRowCount(sys)) return false;
    uint64_t disk = 0, part = 0;
    if (diskRowInfo(sys, picked, disk, part)) {
        g_diskSel = picked;
    } else if (picked == g_diskSel && diskExpandable(sys, disk)) {
        toggleDiskExpanded(disk, sys);
    } else {
        g_diskSel = picked;
    }
    syncDiskSelName(sys);
    return true;
}

void pressNet(int row, const SysMetrics &sys) {
    g_focus = kFocusNet;
    if (row == g_netPanelY) return;
    uint64_t picked = g_netScroll + static_cast<uint64_t>(row - g_netPanelY - 1);
    if (picked >= netCount(sys)) return;
    g_netSel = picked;
    syncNetSelName(sys);
}

bool inPanel(int row, int top, int rows) {
    return top >= 0 && row >= top && row < top + rows;
}

void endDrag() {
    g_dragDivider = -1;
    g_dragWhich = 0;
}

void startDrag(int row, int which, int startVal) {
    g_dragDivider = row;
    g_dragWhich = which;
    g_dragStartVal = startVal;
}

bool handlePress(int row, const SysMetrics &sys) {
    if (row == g_dividerY) {
        startDrag(row, 2, g_netH);
        return true;
    }
    if (g_cpuDividerY >= 0 && row == g_cpuDividerY) {
        startDrag(row, 1, g_cpuH);
        return true;
    }
    bool redraw = false;
    if (row == g_cpuPanelY) {
        g_focus = kFocusCpu;
        redraw = true;
    }
    if (inPanel(row, g_diskPanelY, g_diskPanelRows) && pressDisk(row, sys)) redraw = true;
    if (inPanel(row, g_netPanelY, g_netPanelRows)) {
        pressNet(row, sys);
        redraw = true;
    }
    clampScrolls(sys);
    return redraw;
}

} // namespace

void handleKeys(int key, SysMonitor &monitor, const SysMetrics &sys) {
    switch (key) {
    case '\t':
        g_focus = (g_focus + 1) % 3;
        break;
    case ui::kKeyBackTab:
        g_focus = (g_focus + 2) % 3;
        break;
    case 'j':
    case ui::kKeyDown:
        if (g_focus == kFocusCpu) {
            cpuDown();
        } else if (g_focus == kFocusDisk) {
            selDown(g_diskSel, g_diskScroll, diskRowCount(sys), g_diskPanelRows);
            syncDiskSelName(sys);
        } else {
            selDown(g_netSel, g_netScroll, netCount(sys), g_netPanelRows);
            syncNetSelName(sys);
        }
        break;
    case 'k':
    case ui::kKeyUp:
        if (g_focus == kFocusCpu) {
            cpuUp();
        } else if (g_focus == kFocusDisk) {
            selUp(g_diskSel, g_diskScroll);
            syncDiskSelName(sys);
        } else {
            selUp(g_netSel, g_netScroll);
            syncNetSelName(sys);
        }
        break;
    case ' ':
        if (g_focus == kFocusCpu) {
            g_cpuCollapsed = !g_cpuCollapsed;
            g_cpuScroll = 0;
        } else if (g_focus == kFocusDisk) {
            spaceOnDisk(sys);
        }
        break;
    case '+':
    case '=':
    case ']':
        growKey(g_focus);
        break;
    case '-':
    case '[':
    case '_':
        shrinkKey(g_focus);
        break;
    case ui::kKeyPageDown:
    case ui::kKeyPageUp: {
        int delta = key == ui::kKeyPageDown ? 1 : -1;
        if (g_focus == kFocusDisk)
            diskMoveSelected(sys, delta);
        else if (g_focus == kFocusNet)
            netMoveSelected(sys, delta);
        break;
    }
    case 'r':
        resetPanelOrder();
        break;
    case 'c':
        keyConnect();
        break;
    case 'd':
        keyDisconnect(monitor);
        break;
    case 's':
        keyServe();
        break;
    case ui::kKeyF10:
        ui::cycleTheme();
        break;
    default:
        break;
    }
    clampScrolls(sys);
}

bool handleMouse(int row, bool pressed, bool released, const SysMetrics &sys) {
    if (g_dragWhich != 0) {
        if (!pressed) {
            if (g_dragWhich == 1)
                g_cpuH = std::max(1, g_dragStartVal + (row - g_dragDivider));
            else
                g_netH = std::max(1, g_dragStartVal + (g_dragDivider - row));
            if (released) endDrag();
            return true;
        }
        endDrag(); // a new press ends the drag and counts as a press
    } else if (!pressed) {
        clampScrolls(sys);
        return false;
    }
    return handlePress(row, sys);
}

bool handleMouseEvent(const SysMetrics &sys) {
    ui::MouseEvent ev;
    if (!ui::termReadMouse(ev)) return false;
    return handleMouse(ev.row, ev.pressed, ev.released, sys);
}

void enableMouse() {
    ui::termEnableMouse();
}

void clampScrolls(const SysMetrics &sys) {
    g_cpuScroll = std::min(g_cpuScroll, g_cpuContentLines);
    uint64_t count = diskRowCount(sys);
    g_diskScroll = std::min(g_diskScroll, count);
    if (g_diskSel >= count) g_diskSel = count ? count - 1 : 0;
    uint64_t n = netCount(sys);
    g_netScroll = std::min(g_netScroll, n);
    if (g_netSel >= n) g_netSel = n ? n - 1 : 0;
}

void syncDiskSelName(const SysMetrics &sys) {
    uint64_t disk = 0, part = 0;
    bool isPart = diskRowInfo(sys, g_diskSel, disk, part);
    if (disk >= sys.disks.size()) return;
    g_diskSelName = sys.disks[disk].name;
    g_diskSelPart = isPart ? static_cast<int64_t>(part) : -1;
}

void syncNetSelName(const SysMetrics &sys) {
    auto list = netDisplayList(sys);
    if (g_netSel < list.size()) g_netSelName = list[g_netSel]->name;
}

void toggleDiskExpanded(uint64_t disk, const SysMetrics &sys) {
    if (disk >= sys.disks.size()) return;
    if (g_diskExpanded.size() <= disk) g_diskExpanded.resize(disk + 1, false);
    bool on = !g_diskExpanded[disk];
    g_diskExpanded[disk] = on;
    if (on)
        g_diskExpandedNames.insert(sys.disks[disk].name);
    else
        g_diskExpandedNames.erase(sys.disks[disk].name);
}

bool moveItem(std::vector<std::string> &list, const std::string &name, int delta) {
    auto it = std::find(list.begin(), list.end(), name);
    if (it == list.end()) return false;
    int64_t from = it - list.begin();
    int64_t to = from + delta;
    if (to < 0 || to >= static_cast<int64_t>(list.size())) return false;
    std::swap(list[static_cast<size_t>(from)], list[static_cast<size_t>(to)]);
    return true;
}

void diskMoveSelected(const SysMetrics &sys, int delta) {
    if (sys.disks.size() < 2) return;
    uint64_t disk = 0, part = 0;
    diskRowInfo(sys, g_diskSel, disk, part);
    if (disk >= sys.disks.size()) return;
    if (g_diskOrder.empty())
        for (const DiskTree &d : sys.disks) g_diskOrder.push_back(d.name);
    const std::string &name = sys.disks[disk].name;
    if (moveItem(g_diskOrder, name, delta)) {
        g_diskSelName = name;
        g_diskSelPart = -1;
    }
}

void netMoveSelected(const SysMetrics &sys, int delta) {
    auto list = netDisplayList(sys);
    if (list.size() < 2 || g_netSel >= list.size()) return;
    if (g_netOrder.empty())
        for (const NetIface *n : list) g_netOrder.push_back(n->name);
    const std::string &name = list[g_netSel]->name;
    if (moveItem(g_netOrder, name, delta)) g_netSelName = name;
}

void resetPanelOrder() {
    if (g_focus == kFocusDisk)
        g_diskOrder.clear();
    else if (g_focus == kFocusNet)
        g_netOrder.clear();
}

void applyDisplayOrders(SysMetrics &sys) {
    if (!g_diskOrder.empty()) {
        reorderDiskTree(sys, g_diskOrder);
        g_diskOrder.clear();
        for (const DiskTree &d : sys.disks) g_diskOrder.push_back(d.name);
    }
    if (!g_netOrder.empty()) {
        std::vector<std::string> order;
        for (const std::string &name : g_netOrder) {
            bool present = std::any_of(sys.net.begin(), sys.net.end(),
                                       [&](const NetIface &n) { return n.name == name; });
            if (present && std::find(order.begin(), order.end(), name) == order.end())
                order.push_back(name);
        }
        for (const NetIface &n : sys.net)
            if (std::find(order.begin(), order.end(), n.name) == order.end())
                order.push_back(n.name);
        g_netOrder = std::move(order);
    }
}
