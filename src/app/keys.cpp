#include "app/keys.h"

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "app/net_control.h"
#include "app/signals.h"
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
    uint64_t visible = static_cast<uint64_t>(std::max(1, shownLayout().cpuPanelRows));
    if (view().cpuScroll + visible < shownLayout().cpuContentLines) ++view().cpuScroll;
}

void cpuUp() {
    if (view().cpuScroll > 0) --view().cpuScroll;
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
    if (diskRowInfo(sys, view().diskSel, disk, part)) return; // a partition row
    if (disk >= view().diskExpanded.size() || !diskExpandable(sys, disk)) return;
    toggleDiskExpanded(disk, sys);
    view().diskScroll = 0;
}

// The height a key or a drag starts from: the chosen one, or what the last
// frame showed when that was less (a window too small for the chosen height,
// or an automatic height not settled yet), so that a key changes what the
// user sees. Before the first frame, the chosen one.
int startHeight(int chosen, int shown) {
    if (shown <= 0) return chosen;
    return chosen < 1 ? shown : std::min(chosen, shown);
}

int cpuStartH() {
    return startHeight(view().cpuH, shownLayout().cpuH);
}

int netStartH() {
    return startHeight(view().netH, shownLayout().netH);
}

// A changed height counts as shown until the next frame, so that keys in a
// row (a remote "resize" command) add up.
void setCpuH(int h) {
    view().cpuH = h;
    if (shownLayout().cpuH > 0) shownLayout().cpuH = h;
}

void setNetH(int h) {
    view().netH = std::max(1, h);
    if (shownLayout().netH > 0) shownLayout().netH = view().netH;
}

void growKey(Focus focus) {
    if (focus == kFocusCpu) {
        if (!view().cpuCollapsed) setCpuH(cpuStartH() + 1);
    } else if (focus == kFocusDisk) {
        setNetH(netStartH() - 1); // the Disk panel grows by taking a row from Net
    } else {
        setNetH(netStartH() + 1);
    }
}

void shrinkKey(Focus focus) {
    if (focus == kFocusCpu) {
        if (cpuStartH() > 1) setCpuH(cpuStartH() - 1);
    } else if (focus == kFocusDisk) {
        setNetH(netStartH() + 1);
    } else {
        setNetH(netStartH() - 1);
    }
}

// A press inside the Disk panel: the title row only focuses; a body row
// selects the row drawn there, or toggles it when it is the selected,
// expandable disk. Returns true when the press hit an existing row.
bool pressDisk(int row, const SysMetrics &sys) {
    view().focus = kFocusDisk;
    if (row == shownLayout().diskPanelY) return false;
    uint64_t picked = view().diskScroll + static_cast<uint64_t>(row - shownLayout().diskPanelY - 1);
    if (picked >= diskRowCount(sys)) return false;
    uint64_t disk = 0, part = 0;
    if (diskRowInfo(sys, picked, disk, part)) {
        view().diskSel = picked;
    } else if (picked == view().diskSel && diskExpandable(sys, disk)) {
        toggleDiskExpanded(disk, sys);
    } else {
        view().diskSel = picked;
    }
    syncDiskSelName(sys);
    return true;
}

void pressNet(int row, const SysMetrics &sys) {
    view().focus = kFocusNet;
    if (row == shownLayout().netPanelY) return;
    uint64_t picked = view().netScroll + static_cast<uint64_t>(row - shownLayout().netPanelY - 1);
    if (picked >= netCount(sys)) return;
    view().netSel = picked;
    syncNetSelName(sys);
}

bool inPanel(int row, int top, int rows) {
    return top >= 0 && row >= top && row < top + rows;
}

void endDrag() {
    view().drag.divider = -1;
    view().drag.target = DragTarget::None;
}

void startDrag(int row, DragTarget target, int startVal) {
    view().drag.divider = row;
    view().drag.target = target;
    view().drag.startVal = startVal;
}

bool handlePress(int row, const SysMetrics &sys) {
    if (row == shownLayout().dividerY) {
        startDrag(row, DragTarget::DiskNetDivider, netStartH());
        return true;
    }
    if (shownLayout().cpuDividerY >= 0 && row == shownLayout().cpuDividerY) {
        startDrag(row, DragTarget::CpuDivider, cpuStartH());
        return true;
    }
    bool redraw = false;
    if (row == shownLayout().cpuPanelY) {
        view().focus = kFocusCpu;
        redraw = true;
    }
    if (inPanel(row, shownLayout().diskPanelY, shownLayout().diskPanelRows) && pressDisk(row, sys))
        redraw = true;
    if (inPanel(row, shownLayout().netPanelY, shownLayout().netPanelRows)) {
        pressNet(row, sys);
        redraw = true;
    }
    clampScrolls(sys);
    return redraw;
}

} // namespace

void scrollFocused(int dir, const SysMetrics &sys) {
    if (view().focus == kFocusCpu) {
        if (dir > 0)
            cpuDown();
        else
            cpuUp();
    } else if (view().focus == kFocusDisk) {
        if (dir > 0)
            selDown(view().diskSel, view().diskScroll, diskRowCount(sys),
                    shownLayout().diskPanelRows);
        else
            selUp(view().diskSel, view().diskScroll);
        syncDiskSelName(sys);
    } else {
        if (dir > 0)
            selDown(view().netSel, view().netScroll, netCount(sys), shownLayout().netPanelRows);
        else
            selUp(view().netSel, view().netScroll);
        syncNetSelName(sys);
    }
}

void toggleFocused(const SysMetrics &sys) {
    if (view().focus == kFocusCpu) {
        view().cpuCollapsed = !view().cpuCollapsed;
        view().cpuScroll = 0;
    } else if (view().focus == kFocusDisk) {
        spaceOnDisk(sys);
    }
}

void resizeFocused(long long steps) {
    for (long long i = 0; i < steps && !g_quit; ++i) growKey(view().focus);
    for (long long i = 0; i < -steps && !g_quit; ++i) shrinkKey(view().focus);
}

void reorderFocused(int delta, const SysMetrics &sys) {
    if (view().focus == kFocusDisk)
        diskMoveSelected(sys, delta);
    else if (view().focus == kFocusNet)
        netMoveSelected(sys, delta);
}

void handleKeys(App &app, int key, SysMonitor &monitor, const SysMetrics &sys) {
    switch (key) {
    case '\t':
        view().focus = focusAfter(view().focus, 1);
        break;
    case ui::kKeyBackTab:
        view().focus = focusAfter(view().focus, -1);
        break;
    case 'j':
    case ui::kKeyDown:
        scrollFocused(1, sys);
        break;
    case 'k':
    case ui::kKeyUp:
        scrollFocused(-1, sys);
        break;
    case ' ':
        toggleFocused(sys);
        break;
    case '+':
    case '=':
    case ']':
        resizeFocused(1);
        break;
    case '-':
    case '[':
    case '_':
        resizeFocused(-1);
        break;
    case ui::kKeyPageDown:
        reorderFocused(1, sys);
        break;
    case ui::kKeyPageUp:
        reorderFocused(-1, sys);
        break;
    case 'r':
        resetPanelOrder();
        break;
    case 'c':
        keyConnect(app);
        break;
    case 'd':
        keyDisconnect(app, monitor);
        break;
    case 's':
        keyServe(app);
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
    if (view().drag.target != DragTarget::None) {
        if (!pressed) {
            if (view().drag.target == DragTarget::CpuDivider)
                view().cpuH = std::max(1, view().drag.startVal + (row - view().drag.divider));
            else
                view().netH = std::max(1, view().drag.startVal + (view().drag.divider - row));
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
    view().cpuScroll = std::min(view().cpuScroll, shownLayout().cpuContentLines);
    uint64_t count = diskRowCount(sys);
    view().diskScroll = std::min(view().diskScroll, count);
    if (view().diskSel >= count) view().diskSel = count ? count - 1 : 0;
    uint64_t n = netCount(sys);
    view().netScroll = std::min(view().netScroll, n);
    if (view().netSel >= n) view().netSel = n ? n - 1 : 0;
}

void syncDiskSelName(const SysMetrics &sys) {
    uint64_t disk = 0, part = 0;
    bool isPart = diskRowInfo(sys, view().diskSel, disk, part);
    if (disk >= sys.disks.size()) return;
    view().diskSelName = sys.disks[disk].name;
    view().diskSelPart = isPart ? static_cast<int64_t>(part) : -1;
}

void syncNetSelName(const SysMetrics &sys) {
    auto list = netDisplayList(sys);
    if (view().netSel < list.size()) view().netSelName = list[view().netSel]->name;
}

void toggleDiskExpanded(uint64_t disk, const SysMetrics &sys) {
    if (disk >= sys.disks.size()) return;
    if (view().diskExpanded.size() <= disk) view().diskExpanded.resize(disk + 1, false);
    bool on = !view().diskExpanded[disk];
    view().diskExpanded[disk] = on;
    if (on)
        view().diskExpandedNames.insert(sys.disks[disk].name);
    else
        view().diskExpandedNames.erase(sys.disks[disk].name);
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
    diskRowInfo(sys, view().diskSel, disk, part);
    if (disk >= sys.disks.size()) return;
    if (view().diskOrder.empty())
        for (const DiskTree &d : sys.disks) view().diskOrder.push_back(d.name);
    const std::string &name = sys.disks[disk].name;
    if (moveItem(view().diskOrder, name, delta)) {
        view().diskSelName = name;
        view().diskSelPart = -1;
    }
}

void netMoveSelected(const SysMetrics &sys, int delta) {
    auto list = netDisplayList(sys);
    if (list.size() < 2 || view().netSel >= list.size()) return;
    if (view().netOrder.empty())
        for (const NetIface *n : list) view().netOrder.push_back(n->name);
    const std::string &name = list[view().netSel]->name;
    if (moveItem(view().netOrder, name, delta)) view().netSelName = name;
}

void resetPanelOrder() {
    if (view().focus == kFocusDisk)
        view().diskOrder.clear();
    else if (view().focus == kFocusNet)
        view().netOrder.clear();
}

void applyDisplayOrders(SysMetrics &sys) {
    if (!view().diskOrder.empty()) {
        reorderDiskTree(sys, view().diskOrder);
        view().diskOrder.clear();
        for (const DiskTree &d : sys.disks) view().diskOrder.push_back(d.name);
    }
    if (!view().netOrder.empty()) {
        std::vector<std::string> order;
        for (const std::string &name : view().netOrder) {
            bool present = std::any_of(sys.net.begin(), sys.net.end(),
                                       [&](const NetIface &n) { return n.name == name; });
            if (present && std::find(order.begin(), order.end(), name) == order.end())
                order.push_back(name);
        }
        for (const NetIface &n : sys.net)
            if (std::find(order.begin(), order.end(), n.name) == order.end())
                order.push_back(n.name);
        view().netOrder = std::move(order);
    }
}
