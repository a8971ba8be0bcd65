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

// The four focusable panels. kPanels lists them in focus order (Tab goes
// forward, Shift+Tab back) with the one name the settings file's "focus"
// value and the remote "focus" command use, and the title the panel and
// the footer show.
enum class Focus : int { Cpu, Disk, Net, Proc };
inline constexpr Focus kFocusCpu = Focus::Cpu;
inline constexpr Focus kFocusDisk = Focus::Disk;
inline constexpr Focus kFocusNet = Focus::Net;
inline constexpr Focus kFocusProc = Focus::Proc;

struct PanelInfo {
    Focus focus;
    const char *name;
    const char *title;
};
inline constexpr PanelInfo kPanels[] = {
    {Focus::Cpu, "cpu", "CPU"},
    {Focus::Disk, "disk", "Disk"},
    {Focus::Net, "net", "Net"},
    {Focus::Proc, "proc", "Proc"},
};
inline constexpr int kPanelCount = static_cast<int>(sizeof kPanels / sizeof kPanels[0]);
// The Disk and Net panels have a title row; each is kept at least a title
// row and one item row tall by keys, drags and the layout (while the screen
// has room for that). The process panel is shown only in rows the Disk
// panel leaves, so it is not among them.
inline constexpr int kTitledPanelCount = 2;
inline constexpr int kMinPanelRows = 2;
static_assert(kPanelCount == 4);

const PanelInfo &panelInfo(Focus focus);
// The panel named `name` ("cpu", "disk", "net", "proc"); false for any other text.
bool focusByName(std::string_view name, Focus &focus);
// The panel `steps` places after `focus` in focus order (negative: before),
// wrapping around.
Focus focusAfter(Focus focus, int steps);

// The orders of the process panel; kProcSorts names them (setting proc_sort).
enum class ProcSort : int { Cpu, Mem, Pid, Name, Time };
inline constexpr const char *kProcSorts[] = {"cpu", "mem", "pid", "name", "time"};
inline constexpr int kProcSortCount = static_cast<int>(sizeof kProcSorts / sizeof kProcSorts[0]);

// The fewest rows the process panel is shown with: title, column names and
// three processes.
inline constexpr int kMinProcRows = 5;

// What the process panel shows and where its selection is.
struct ProcView {
    bool shown = true; // shown when the window has room (setting proc_panel)
    // Chosen height, title and column rows included (setting proc_h); below
    // 1: every row the panels above leave.
    int height = 0;
    ProcSort sort = ProcSort::Cpu;
    bool reverse = false; // smallest first (for name and pid: Z to A, high to low)
    bool tree = false;    // children under their parents
    std::string filter;   // part of the name or command line; empty: all
    uint64_t sel = 0;
    uint64_t scroll = 0;
    int32_t selPid = -1; // the selected process, found again by id
};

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
    ProcView proc;
    bool graphs = true;     // history graphs in the panels' spare rows (setting graphs)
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

// The rows a panel takes on screen: its first row (the title row of a
// titled panel) and how many, title included; -1 and 0 when not drawn.
struct PanelRect {
    int top = -1;
    int rows = 0;
};

// Where the frame on screen put its panels: rows -1 and counts 0 before the
// first frame. cpuH and netH are the heights drawn (at most the chosen ones).
struct FrameLayout {
    // Indexed by Focus; a process panel with 0 rows is not shown.
    PanelRect panels[kPanelCount];
    uint64_t cpuContentLines = 0;
    int cpuDividerY = -1;
    int dividerY = -1;
    int procDividerY = -1;
    // The process rows of the frame in their order on screen (id and name),
    // which the keys move the selection over and the signal prompt names.
    std::vector<int32_t> procPids;
    std::vector<std::string> procNames;
    int cpuH = 0;
    int netH = 0;

    PanelRect &panel(Focus f) { return panels[static_cast<int>(f)]; }
    const PanelRect &panel(Focus f) const { return panels[static_cast<int>(f)]; }
};
