#include "ui/view_model.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "metrics/disk_tree.h"
#include "ui/row_model.h"

namespace {

void setFocus(ViewModel &vm, Focus focus) {
    if (vm.view.focus == focus) return;
    vm.view.focus = focus;
    vm.changed |= kSettingFocus;
}

void setHeight(ViewModel &vm, int &height, int h, unsigned setting) {
    if (height == h) return;
    height = h;
    vm.changed |= setting;
}

// Toggles a disk's expansion (a disk past the end changes nothing).
void toggleDisk(ViewModel &vm, uint64_t disk, const SysMetrics &sys) {
    if (disk < sys.disks.size()) vm.changed |= kSettingExpandedDisks;
    toggleDiskExpanded(vm.view, disk, sys);
}

uint64_t netCount(const SysMetrics &sys) {
    return sys.net.size();
}

// The process rows of the last frame.
uint64_t procCount(const ViewModel &vm) {
    return vm.shown.procPids.size();
}

// Process rows one screen shows (the panel without its title and column rows).
uint64_t procItemRows(const ViewModel &vm) {
    return static_cast<uint64_t>(std::max(1, vm.shown.panel(Focus::Proc).rows - 2));
}

// The selection follows the process, found again by id on the next frame.
void syncProcSelPid(ViewModel &vm) {
    ProcView &pv = vm.view.proc;
    if (pv.sel < vm.shown.procPids.size()) pv.selPid = vm.shown.procPids[pv.sel];
}

void procDown(ViewModel &vm, uint64_t steps) {
    ProcView &pv = vm.view.proc;
    const uint64_t n = procCount(vm);
    if (n == 0) return;
    const uint64_t page = procItemRows(vm);
    pv.sel = std::min(pv.sel + steps, n - 1);
    if (pv.sel >= pv.scroll + page) pv.scroll = pv.sel - page + 1;
    syncProcSelPid(vm);
}

void procUp(ViewModel &vm, uint64_t steps) {
    ProcView &pv = vm.view.proc;
    if (procCount(vm) == 0) return;
    pv.sel = pv.sel > steps ? pv.sel - steps : 0;
    if (pv.sel < pv.scroll) pv.scroll = pv.sel;
    syncProcSelPid(vm);
}

bool procOnScreen(const ViewModel &vm) {
    return vm.view.proc.shown && vm.shown.panel(Focus::Proc).rows > 0;
}

void cpuDown(ViewModel &vm) {
    uint64_t visible = static_cast<uint64_t>(std::max(1, vm.shown.panel(Focus::Cpu).rows));
    if (vm.view.cpuScroll + visible < vm.shown.cpuContentLines) ++vm.view.cpuScroll;
}

void cpuUp(ViewModel &vm) {
    if (vm.view.cpuScroll > 0) --vm.view.cpuScroll;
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
void spaceOnDisk(ViewModel &vm, const SysMetrics &sys) {
    ViewState &v = vm.view;
    uint64_t disk = 0, part = 0;
    if (diskRowInfo(v, sys, v.diskSel, disk, part)) return; // a partition row
    if (disk >= v.diskExpanded.size() || !diskExpandable(sys, disk)) return;
    toggleDisk(vm, disk, sys);
    v.diskScroll = 0;
}

// The height a key or a drag starts from: the chosen one, or what the last
// frame showed when that was less (a window too small for the chosen height,
// or an automatic height not settled yet), so that a key changes what the
// user sees. Before the first frame, the chosen one.
int startHeight(int chosen, int shown) {
    if (shown <= 0) return chosen;
    return chosen < 1 ? shown : std::min(chosen, shown);
}

int cpuStartH(const ViewModel &vm) {
    return startHeight(vm.view.cpuH, vm.shown.cpuH);
}

int netStartH(const ViewModel &vm) {
    return startHeight(vm.view.netH, vm.shown.netH);
}

int procStartH(const ViewModel &vm) {
    return startHeight(vm.view.proc.height, vm.shown.panel(Focus::Proc).rows);
}

void setProcH(ViewModel &vm, int h) {
    setHeight(vm, vm.view.proc.height, std::max(kMinProcRows, h), kSettingProcH);
    if (vm.shown.panel(Focus::Proc).rows > 0)
        vm.shown.panel(Focus::Proc).rows = vm.view.proc.height;
}

// A changed height counts as shown until the next frame, so that keys in a
// row (a remote "resize" command) add up.
void setCpuH(ViewModel &vm, int h) {
    setHeight(vm, vm.view.cpuH, h, kSettingCpuH);
    if (vm.shown.cpuH > 0) vm.shown.cpuH = h;
}

// The Net panel keeps its title row and one item row.
void setNetH(ViewModel &vm, int h) {
    setHeight(vm, vm.view.netH, std::max(kMinPanelRows, h), kSettingNetH);
    if (vm.shown.netH > 0) vm.shown.netH = vm.view.netH;
}

// The focused panel one row taller (dir 1) or shorter (dir -1). The Disk
// panel changes by the row it takes from or gives to the Net panel, the
// process panel by the rows of the Disk panel.
void resizeStep(ViewModel &vm, int dir) {
    switch (vm.view.focus) {
    case Focus::Proc:
        setProcH(vm, procStartH(vm) + dir);
        return;
    case Focus::Cpu: {
        const int h = cpuStartH(vm) + dir;
        if (dir > 0 ? !vm.view.cpuCollapsed : h >= 1) setCpuH(vm, h);
        return;
    }
    case Focus::Disk:
        setNetH(vm, netStartH(vm) - dir);
        return;
    case Focus::Net:
        setNetH(vm, netStartH(vm) + dir);
        return;
    }
}

// The item drawn at screen row `row` of a panel whose items start `head`
// rows below its top and are scrolled to `scroll`; false on the rows above
// them and past the `count` items.
bool itemAt(const PanelRect &panel, int head, uint64_t scroll, uint64_t count, int row,
            uint64_t &item) {
    const int first = panel.top + head;
    if (row < first) return false;
    item = scroll + static_cast<uint64_t>(row - first);
    return item < count;
}

// A press inside the Disk panel: the title row only focuses; a body row
// selects the row drawn there, or toggles it when it is the selected,
// expandable disk. Returns true when the press hit an existing row.
bool pressDisk(ViewModel &vm, int row, const SysMetrics &sys) {
    ViewState &v = vm.view;
    setFocus(vm, kFocusDisk);
    uint64_t picked = 0;
    if (!itemAt(vm.shown.panel(Focus::Disk), 1, v.diskScroll, diskRowCount(v, sys), row, picked))
        return false;
    uint64_t disk = 0, part = 0;
    const bool partitionRow = diskRowInfo(v, sys, picked, disk, part);
    if (!partitionRow && picked == v.diskSel && diskExpandable(sys, disk))
        toggleDisk(vm, disk, sys);
    else
        v.diskSel = picked;
    syncDiskSelName(v, sys);
    return true;
}

void pressNet(ViewModel &vm, int row, const SysMetrics &sys) {
    ViewState &v = vm.view;
    setFocus(vm, kFocusNet);
    uint64_t picked = 0;
    if (!itemAt(vm.shown.panel(Focus::Net), 1, v.netScroll, netCount(sys), row, picked)) return;
    v.netSel = picked;
    syncNetSelName(v, sys);
}

// A press inside the process panel: a process row selects that process.
void pressProc(ViewModel &vm, int row) {
    setFocus(vm, kFocusProc);
    uint64_t picked = 0; // below the title and column rows
    if (!itemAt(vm.shown.panel(Focus::Proc), 2, vm.view.proc.scroll, procCount(vm), row, picked))
        return;
    vm.view.proc.sel = picked;
    syncProcSelPid(vm);
}

bool inPanel(const PanelRect &panel, int row) {
    return panel.top >= 0 && row >= panel.top && row < panel.top + panel.rows;
}

void endDrag(ViewState &v) {
    v.drag.divider = -1;
    v.drag.target = DragTarget::None;
}

void startDrag(ViewState &v, int row, DragTarget target, int startVal) {
    v.drag.divider = row;
    v.drag.target = target;
    v.drag.startVal = startVal;
}

bool press(ViewModel &vm, int row, const SysMetrics &sys) {
    const FrameLayout &l = vm.shown;
    if (row == l.dividerY) {
        startDrag(vm.view, row, DragTarget::DiskNetDivider, netStartH(vm));
        return true;
    }
    if (l.cpuDividerY >= 0 && row == l.cpuDividerY) {
        startDrag(vm.view, row, DragTarget::CpuDivider, cpuStartH(vm));
        return true;
    }
    bool redraw = false;
    if (row == l.panel(Focus::Cpu).top) {
        setFocus(vm, kFocusCpu);
        redraw = true;
    }
    if (inPanel(l.panel(Focus::Disk), row) && pressDisk(vm, row, sys)) redraw = true;
    if (inPanel(l.panel(Focus::Net), row)) {
        pressNet(vm, row, sys);
        redraw = true;
    }
    if (inPanel(l.panel(Focus::Proc), row)) {
        pressProc(vm, row);
        redraw = true;
    }
    clampScrolls(vm, sys);
    return redraw;
}

// Moves a panel's first visible row by `steps`, within its items.
void scrollBy(uint64_t &scroll, int steps, uint64_t items, int visible) {
    const uint64_t room = static_cast<uint64_t>(std::max(visible, 1));
    const uint64_t last = items > room ? items - room : 0;
    if (steps < 0)
        scroll -= std::min<uint64_t>(scroll, static_cast<uint64_t>(-static_cast<long long>(steps)));
    else
        scroll = std::min(last, scroll + static_cast<uint64_t>(steps));
}

} // namespace

unsigned takeChanges(ViewModel &vm) {
    const unsigned changed = vm.changed;
    vm.changed = 0;
    return changed;
}

void focusStep(ViewModel &vm, int steps) {
    Focus f = vm.view.focus;
    const int dir = steps < 0 ? -1 : 1;
    for (int i = 0; i != steps; i += dir) {
        f = focusAfter(f, dir);
        if (f == kFocusProc && !procOnScreen(vm)) f = focusAfter(f, dir);
    }
    setFocus(vm, f);
}

void focusPanel(ViewModel &vm, Focus focus) {
    setFocus(vm, focus);
}

void scrollFocused(ViewModel &vm, int dir, const SysMetrics &sys) {
    ViewState &v = vm.view;
    if (v.focus == kFocusCpu) {
        if (dir > 0)
            cpuDown(vm);
        else
            cpuUp(vm);
    } else if (v.focus == kFocusDisk) {
        if (dir > 0)
            selDown(v.diskSel, v.diskScroll, diskRowCount(v, sys),
                    vm.shown.panel(Focus::Disk).rows);
        else
            selUp(v.diskSel, v.diskScroll);
        syncDiskSelName(v, sys);
    } else if (v.focus == kFocusProc) {
        if (dir > 0)
            procDown(vm, 1);
        else
            procUp(vm, 1);
    } else {
        if (dir > 0)
            selDown(v.netSel, v.netScroll, netCount(sys), vm.shown.panel(Focus::Net).rows);
        else
            selUp(v.netSel, v.netScroll);
        syncNetSelName(v, sys);
    }
    clampScrolls(vm, sys);
}

void toggleFocused(ViewModel &vm, const SysMetrics &sys) {
    ViewState &v = vm.view;
    if (v.focus == kFocusCpu) {
        v.cpuCollapsed = !v.cpuCollapsed;
        v.cpuScroll = 0;
        vm.changed |= kSettingCpuCollapsed;
    } else if (v.focus == kFocusDisk) {
        spaceOnDisk(vm, sys);
    }
    clampScrolls(vm, sys);
}

void resizeFocused(ViewModel &vm, long long steps) {
    for (long long i = 0; i < steps; ++i) resizeStep(vm, 1);
    for (long long i = 0; i < -steps; ++i) resizeStep(vm, -1);
}

void reorderFocused(ViewModel &vm, int delta, const SysMetrics &sys) {
    ViewState &v = vm.view;
    if (v.focus == kFocusDisk) {
        const std::vector<std::string> before = v.diskOrder;
        diskMoveSelected(v, sys, delta);
        if (v.diskOrder != before) vm.changed |= kSettingDiskOrder;
    } else if (v.focus == kFocusNet) {
        const std::vector<std::string> before = v.netOrder;
        netMoveSelected(v, sys, delta);
        if (v.netOrder != before) vm.changed |= kSettingNetOrder;
    }
    clampScrolls(vm, sys);
}

void pageFocused(ViewModel &vm, int dir, const SysMetrics &sys) {
    if (vm.view.focus != kFocusProc) {
        reorderFocused(vm, dir, sys);
        return;
    }
    if (dir > 0)
        procDown(vm, procItemRows(vm));
    else
        procUp(vm, procItemRows(vm));
}

void cycleProcSort(ViewModel &vm) {
    ProcView &pv = vm.view.proc;
    pv.sort = static_cast<ProcSort>((static_cast<int>(pv.sort) + 1) % kProcSortCount);
    vm.changed |= kSettingProcSort;
    if (pv.reverse) vm.changed |= kSettingProcReverse;
    pv.reverse = false;
}

void reverseProcSort(ViewModel &vm) {
    vm.view.proc.reverse = !vm.view.proc.reverse;
    vm.changed |= kSettingProcReverse;
}

void toggleProcTree(ViewModel &vm) {
    vm.view.proc.tree = !vm.view.proc.tree;
    vm.changed |= kSettingProcTree;
}

void toggleProcPanel(ViewModel &vm) {
    ProcView &pv = vm.view.proc;
    pv.shown = !pv.shown;
    vm.changed |= kSettingProcPanel;
    if (!pv.shown) {
        if (vm.view.focus == kFocusProc) setFocus(vm, kFocusDisk);
        // Until the next frame the keys see no process rows.
        vm.shown.panel(Focus::Proc).rows = 0;
        vm.shown.procPids.clear();
        vm.shown.procNames.clear();
    }
}

void setProcFilter(ViewModel &vm, const std::string &text) {
    vm.view.proc.filter = text;
    vm.view.proc.scroll = 0;
}

void toggleGraphs(ViewModel &vm) {
    vm.view.graphs = !vm.view.graphs;
    vm.changed |= kSettingGraphs;
}

bool selectedProcess(const ViewModel &vm, int32_t &pid, std::string &name) {
    const uint64_t sel = vm.view.proc.sel;
    if (vm.shown.panel(Focus::Proc).rows <= 0 || sel >= vm.shown.procPids.size()) return false;
    pid = vm.shown.procPids[sel];
    name = sel < vm.shown.procNames.size() ? vm.shown.procNames[sel] : std::string();
    return true;
}

void clearFocusedOrder(ViewModel &vm) {
    ViewState &v = vm.view;
    if (v.focus == kFocusDisk && !v.diskOrder.empty()) {
        v.diskOrder.clear();
        vm.changed |= kSettingDiskOrder;
    } else if (v.focus == kFocusNet && !v.netOrder.empty()) {
        v.netOrder.clear();
        vm.changed |= kSettingNetOrder;
    }
}

void windowResized(ViewModel &vm) {
    ViewState &v = vm.view;
    v.netSel = v.netScroll = 0;
    v.diskSel = v.diskScroll = 0;
    v.cpuScroll = 0;
    v.proc.scroll = 0; // the selected process is found again by id
}

void showHelp(ViewModel &vm, bool shown) {
    vm.view.helpShown = shown;
}

bool pointerEvent(ViewModel &vm, int row, bool pressed, bool released, const SysMetrics &sys) {
    ViewState &v = vm.view;
    if (v.drag.target != DragTarget::None) {
        if (!pressed) {
            if (v.drag.target == DragTarget::CpuDivider)
                setHeight(vm, v.cpuH, std::max(1, v.drag.startVal + (row - v.drag.divider)),
                          kSettingCpuH);
            else
                setHeight(vm, v.netH,
                          std::max(kMinPanelRows, v.drag.startVal + (v.drag.divider - row)),
                          kSettingNetH);
            if (released) endDrag(v);
            return true;
        }
        endDrag(v); // a new press ends the drag and counts as a press
    } else if (!pressed) {
        clampScrolls(vm, sys);
        return false;
    }
    return press(vm, row, sys);
}

bool wheelEvent(ViewModel &vm, int row, int steps, const SysMetrics &sys) {
    if (steps == 0) return false;
    ViewState &v = vm.view;
    for (const PanelInfo &info : kPanels) {
        const PanelRect &panel = vm.shown.panel(info.focus);
        if (!inPanel(panel, row)) continue;
        const int rows = panel.rows;
        const uint64_t before[] = {v.cpuScroll, v.diskScroll, v.netScroll, v.proc.scroll};
        // Titled panels show their items below the title row.
        switch (info.focus) {
        case Focus::Cpu:
            scrollBy(v.cpuScroll, steps, vm.shown.cpuContentLines, rows);
            break;
        case Focus::Disk:
            scrollBy(v.diskScroll, steps, diskRowCount(v, sys), rows - 1);
            break;
        case Focus::Net:
            scrollBy(v.netScroll, steps, netCount(sys), rows - 1);
            break;
        case Focus::Proc: // below its title and column rows
            scrollBy(v.proc.scroll, steps, procCount(vm), rows - 2);
            break;
        }
        clampScrolls(vm, sys);
        const uint64_t after[] = {v.cpuScroll, v.diskScroll, v.netScroll, v.proc.scroll};
        return !std::equal(std::begin(before), std::end(before), std::begin(after));
    }
    return false;
}

void clampScrolls(ViewModel &vm, const SysMetrics &sys) {
    ViewState &v = vm.view;
    v.cpuScroll = std::min(v.cpuScroll, vm.shown.cpuContentLines);
    uint64_t count = diskRowCount(v, sys);
    v.diskScroll = std::min(v.diskScroll, count);
    if (v.diskSel >= count) v.diskSel = count ? count - 1 : 0;
    uint64_t n = netCount(sys);
    v.netScroll = std::min(v.netScroll, n);
    if (v.netSel >= n) v.netSel = n ? n - 1 : 0;
    const uint64_t procs = procCount(vm);
    v.proc.scroll = std::min(v.proc.scroll, procs);
    if (v.proc.sel >= procs) v.proc.sel = procs ? procs - 1 : 0;
}

void syncDiskSelName(ViewState &v, const SysMetrics &sys) {
    uint64_t disk = 0, part = 0;
    bool isPart = diskRowInfo(v, sys, v.diskSel, disk, part);
    if (disk >= sys.disks.size()) return;
    v.diskSelName = sys.disks[disk].name;
    v.diskSelPart = isPart ? static_cast<int64_t>(part) : -1;
}

void syncNetSelName(ViewState &v, const SysMetrics &sys) {
    auto list = netDisplayList(v, sys);
    if (v.netSel < list.size()) v.netSelName = list[v.netSel]->name;
}

void toggleDiskExpanded(ViewState &v, uint64_t disk, const SysMetrics &sys) {
    if (disk >= sys.disks.size()) return;
    if (v.diskExpanded.size() <= disk) v.diskExpanded.resize(disk + 1, false);
    bool on = !v.diskExpanded[disk];
    v.diskExpanded[disk] = on;
    if (on)
        v.diskExpandedNames.insert(sys.disks[disk].name);
    else
        v.diskExpandedNames.erase(sys.disks[disk].name);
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

void diskMoveSelected(ViewState &v, const SysMetrics &sys, int delta) {
    if (sys.disks.size() < 2) return;
    uint64_t disk = 0, part = 0;
    diskRowInfo(v, sys, v.diskSel, disk, part);
    if (disk >= sys.disks.size()) return;
    if (v.diskOrder.empty())
        for (const DiskTree &d : sys.disks) v.diskOrder.push_back(d.name);
    const std::string &name = sys.disks[disk].name;
    if (moveItem(v.diskOrder, name, delta)) {
        v.diskSelName = name;
        v.diskSelPart = -1;
    }
}

void netMoveSelected(ViewState &v, const SysMetrics &sys, int delta) {
    auto list = netDisplayList(v, sys);
    if (list.size() < 2 || v.netSel >= list.size()) return;
    if (v.netOrder.empty())
        for (const NetIface *n : list) v.netOrder.push_back(n->name);
    const std::string &name = list[v.netSel]->name;
    if (moveItem(v.netOrder, name, delta)) v.netSelName = name;
}

void applyDisplayOrders(ViewState &v, SysMetrics &sys) {
    if (!v.diskOrder.empty()) {
        reorderDiskTree(sys, v.diskOrder);
        v.diskOrder.clear();
        for (const DiskTree &d : sys.disks) v.diskOrder.push_back(d.name);
    }
    if (!v.netOrder.empty()) {
        // The kept order of the interfaces still present, each once, then
        // the new ones in the sample's order: two name sets, linear time.
        std::unordered_set<std::string_view> present, placed;
        for (const NetIface &n : sys.net) present.insert(n.name);
        std::vector<std::string> order;
        order.reserve(sys.net.size());
        for (const std::string &name : v.netOrder)
            if (present.count(name) && placed.insert(name).second) order.push_back(name);
        for (const NetIface &n : sys.net)
            if (placed.insert(n.name).second) order.push_back(n.name);
        v.netOrder = std::move(order);
    }
}
