// View state: what the user chose to see (focus, panel heights, scroll
// offsets, selections, expansion, user order, drag state), the warning
// thresholds, and the layout of the frame on screen, which the key and
// mouse handling read. Records of the application object, main thread
// only. Drawing reads them and never writes them; the loop stores each
// frame's layout after drawing it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The three focusable panels. kPanels lists them in focus order (Tab goes
// forward, Shift+Tab back) with the one name the settings file's "focus"
// value and the remote "focus" command use, and the title the panel and
// the footer show.
enum class Focus : int { Cpu, Disk, Net };
inline constexpr Focus kFocusCpu = Focus::Cpu;
inline constexpr Focus kFocusDisk = Focus::Disk;
inline constexpr Focus kFocusNet = Focus::Net;

struct PanelInfo {
    Focus focus;
    const char *name;
    const char *title;
};
inline constexpr PanelInfo kPanels[] = {
    {Focus::Cpu, "cpu", "CPU"},
    {Focus::Disk, "disk", "Disk"},
    {Focus::Net, "net", "Net"},
};
inline constexpr int kPanelCount = static_cast<int>(sizeof kPanels / sizeof kPanels[0]);
// The panels below the CPU grid have a title row; each is kept at least a
// title row and one item row tall by keys, drags and the layout (while the
// screen has room for that).
inline constexpr int kTitledPanelCount = kPanelCount - 1;
inline constexpr int kMinPanelRows = 2;
static_assert(kPanelCount == 3);

const PanelInfo &panelInfo(Focus focus);
// The panel named `name` ("cpu", "disk", "net"); false for any other text.
bool focusByName(std::string_view name, Focus &focus);
// The panel `steps` places after `focus` in focus order (negative: before),
// wrapping around.
Focus focusAfter(Focus focus, int steps);

// What a mouse drag moves.
enum class DragTarget { None, CpuDivider, DiskNetDivider };

// A divider being dragged with the mouse.
struct DragState {
    int divider = -1; // the divider's row when the drag began; -1: no drag
    DragTarget target = DragTarget::None;
    int startVal = 0; // the height the drag started from
};

struct ViewState {
    Focus focus = Focus::Disk;
    // The heights the user chose (settings cpu_h and net_h). cpuH < 1 is
    // automatic until the first frame that fits the natural height settles
    // it. A frame too small for them draws smaller panels without changing
    // these.
    int cpuH = -1;
    int netH = 2;
    bool cpuCollapsed = false;
    uint64_t cpuScroll = 0;
    uint64_t diskSel = 0;
    uint64_t diskScroll = 0;
    std::string diskSelName;
    int64_t diskSelPart = -1; // -1: the disk's own row
    std::vector<bool> diskExpanded;
    std::set<std::string> diskExpandedNames;
    std::vector<std::string> diskOrder;
    std::vector<std::string> netOrder;
    uint64_t netSel = 0;
    uint64_t netScroll = 0;
    std::string netSelName;
    DragState drag;
    bool helpShown = false; // the help overlay is open; the next key or click only closes it
};

// Warning thresholds (settings file).
struct Thresholds {
    double tempWarn = 70;
    double tempCrit = 85;
    double powerWarn = 150;
    double powerCrit = 250;
    double usageWarn = 60;
    double usageCrit = 85;
};

// Where the frame on screen put its panels: rows -1 and counts 0 before the
// first frame. cpuH and netH are the heights drawn (at most the chosen ones).
struct FrameLayout {
    int cpuPanelY = -1;
    int cpuPanelRows = 0;
    uint64_t cpuContentLines = 0;
    int cpuDividerY = -1;
    int diskPanelY = -1;
    int diskPanelRows = 0;
    int dividerY = -1;
    int netPanelY = -1;
    int netPanelRows = 0;
    int cpuH = 0;
    int netH = 0;
};
