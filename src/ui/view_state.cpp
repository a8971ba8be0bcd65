#include "ui/view_state.h"

int g_focus = kFocusDisk;
int g_cpuH = -1;
int g_netH = 2;
bool g_cpuCollapsed = false;
uint64_t g_cpuScroll = 0;
uint64_t g_diskSel = 0;
uint64_t g_diskScroll = 0;
std::string g_diskSelName;
int64_t g_diskSelPart = -1;
std::vector<bool> g_diskExpanded;
std::set<std::string> g_diskExpandedNames;
std::vector<std::string> g_diskOrder;
std::vector<std::string> g_netOrder;
uint64_t g_netSel = 0;
uint64_t g_netScroll = 0;
std::string g_netSelName;
int g_dragDivider = -1;
int g_dragWhich = 0;
int g_dragStartVal = 0;

double g_tempWarn = 70;
double g_tempCrit = 85;
double g_powerWarn = 150;
double g_powerCrit = 250;
double g_usageWarn = 60;
double g_usageCrit = 85;

int g_cpuPanelY = -1;
int g_cpuPanelRows = 0;
uint64_t g_cpuContentLines = 0;
int g_cpuDividerY = -1;
int g_diskPanelY = -1;
int g_diskPanelRows = 0;
int g_dividerY = -1;
int g_netPanelY = -1;
int g_netPanelRows = 0;

void resetViewState() {
    g_focus = kFocusDisk;
    g_cpuH = -1;
    g_netH = 2;
    g_cpuCollapsed = false;
    g_cpuScroll = 0;
    g_diskSel = 0;
    g_diskScroll = 0;
    g_diskSelName.clear();
    g_diskSelPart = -1;
    g_diskExpanded.clear();
    g_diskExpandedNames.clear();
    g_diskOrder.clear();
    g_netOrder.clear();
    g_netSel = 0;
    g_netScroll = 0;
    g_netSelName.clear();
    g_dragDivider = -1;
    g_dragWhich = 0;
    g_dragStartVal = 0;
    g_tempWarn = 70;
    g_tempCrit = 85;
    g_powerWarn = 150;
    g_powerCrit = 250;
    g_usageWarn = 60;
    g_usageCrit = 85;
    g_cpuPanelY = -1;
    g_cpuPanelRows = 0;
    g_cpuContentLines = 0;
    g_cpuDividerY = -1;
    g_diskPanelY = -1;
    g_diskPanelRows = 0;
    g_dividerY = -1;
    g_netPanelY = -1;
    g_netPanelRows = 0;
}
