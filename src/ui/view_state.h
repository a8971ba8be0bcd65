// View state: focus, panel heights, scroll offsets, selections, expansion,
// user order, drag state, warning thresholds and the layout outputs that
// the drawing code writes each frame. Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

enum : int { kFocusCpu = 0, kFocusDisk = 1, kFocusNet = 2 };

extern int g_focus;
extern int g_cpuH; // < 1: automatic
extern int g_netH;
extern bool g_cpuCollapsed;
extern uint64_t g_cpuScroll;
extern uint64_t g_diskSel;
extern uint64_t g_diskScroll;
extern std::string g_diskSelName;
extern int64_t g_diskSelPart; // -1: the disk's own row
extern std::vector<bool> g_diskExpanded;
extern std::set<std::string> g_diskExpandedNames;
extern std::vector<std::string> g_diskOrder;
extern std::vector<std::string> g_netOrder;
extern uint64_t g_netSel;
extern uint64_t g_netScroll;
extern std::string g_netSelName;
extern int g_dragDivider;
extern int g_dragWhich; // 0 none, 1 CPU divider, 2 Disk/Net divider
extern int g_dragStartVal;

// Warning thresholds (settings file).
extern double g_tempWarn;
extern double g_tempCrit;
extern double g_powerWarn;
extern double g_powerCrit;
extern double g_usageWarn;
extern double g_usageCrit;

// Layout outputs written while drawing; rows -1 and counts 0 before the
// first frame.
extern int g_cpuPanelY;
extern int g_cpuPanelRows;
extern uint64_t g_cpuContentLines;
extern int g_cpuDividerY;
extern int g_diskPanelY;
extern int g_diskPanelRows;
extern int g_dividerY;
extern int g_netPanelY;
extern int g_netPanelRows;

// Restores every global above to its default (tests).
void resetViewState();
