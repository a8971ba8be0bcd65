// One frame of the interactive monitor: header, status row, CPU, memory and
// GPU sections, the Disk and Net panels, dividers and the footer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/model_fwd.h"
#include "ui/graph.h"
#include "ui/header_footer.h"
#include "ui/history.h"
#include "ui/proc_rows.h"
#include "ui/theme.h"
#include "ui/view_model.h"
#include "ui/view_state.h"

namespace ui {
class Terminal;
}

// What the status row and the footer report about the network roles; the
// terminal loop fills it from the role objects and the network settings
// before each frame.
struct FrameStatus {
    FooterStatus footer;
    bool remote = false;        // remote view: the frame shows another machine
    std::string remoteHost;     // the remote target's host
    std::string remoteName;     // the pushed host shown through that relay ("" for none)
    std::string remoteLabel;    // the target as the footer names it: host:port[/NAME]
    bool remoteGotData = false; // a good remote snapshot has arrived
    std::string statusMsg;      // status row text
    // Seconds since the shown remote data was last new, once that is longer
    // than a few poll periods (a remote that stopped answering, or one that
    // trickles its reply); -1 while the data is fresh.
    long staleSeconds = -1;
};

// The interface's records in the application object: the view model, the
// warning thresholds, the themes, what the status row and the footer
// report (set by the loop before each frame), the terminal's character
// set and the history the graphs show (recorded by the loop from every new
// snapshot shown).
struct UiState {
    ViewModel model;
    Thresholds thresholds;
    ui::ThemeList themes;
    FrameStatus status;
    // The terminal's character set is not UTF-8: texts use ASCII stand-ins.
    bool asciiOnly = false;
    Histories history;
    // The process panel's rows, made again only when the table or the
    // view's order, filter or tree changed (showFrame keeps them).
    ProcRowCache procRows;
    // The graph cells' widths on this terminal, learned as showFrame draws.
    CellWidths graphCells;
};

// Row budget of one frame for a screen H rows by W columns, from the view
// state (read only): the heights drawn are the chosen ones, made to fit.
struct LayoutPlan {
    int sensorRows = 0;
    int gpuRows = 1;
    int avail = 0;
    int cpuH = 1;    // height of the grid when not collapsed
    int cpuRows = 1; // rows the grid takes (1 when collapsed)
    // The automatic CPU height to settle: its natural height when that fits,
    // 0 when the height is not automatic or the screen is too small for it.
    int settleCpuH = 0;
    int ncols = 1;
    int colW = 1;
    uint64_t contentLines = 0;
    int diskRows = 1;
    int netH = 1;
    bool gridBlanks = true; // the blank rows above and below the grid are drawn
    bool gpuShown = true;   // the GPU section and the divider under it are drawn
    // Process panel rows, title and column rows included, between Disk and
    // Net with a divider above it; 0 when hidden or when the rows the Disk
    // panel does not need are too few for it.
    int procH = 0;
    // History graph rows at the bottom of the Disk panel, in rows its disks
    // do not use; 0 when graphs are off or there is no room.
    int graphRows = 0;
};

// Graph rows taken beside the process panel: a label row and three rows.
inline constexpr int kGraphRows = 4;
// Graph rows at most when the process panel is hidden.
inline constexpr int kMaxGraphRows = 9;

LayoutPlan planLayout(const ViewState &v, const SysMetrics &m, size_t gpuCount, int H, int W);
// Where a frame with that plan puts its panels and dividers.
FrameLayout frameLayout(const SysMetrics &m, const LayoutPlan &p, size_t gpuCount, int H);

// Brings the view state in line with the sample before a frame is drawn:
// an automatic CPU height is settled once it fits, and the disk expansion
// and the disk and net selections are found again by name.
// procs: the process table the frame shows, whose selection is found again
// by process id.
void reconcileView(ViewState &v, const SysMetrics &m, size_t gpuCount, int H, int W,
                   const std::vector<ProcInfo> &procs = {});

// Draws one complete frame from the state as it stands and refreshes the
// screen. False (layout untouched) when no panels were drawn: no screen, or
// the waiting screen of a remote view before its first sample.
// procs is the process table to show (the local one, or what a remote view
// received).
bool render(ui::Terminal &term, const UiState &state, const SysMetrics &m,
            const std::vector<GpuInfo> &gpus, const std::string &host, bool ok,
            const std::string &error, FrameLayout &layout, const std::vector<ProcInfo> &procs = {});
// One frame of the terminal loop: reconciles the view state, draws, and
// keeps the frame's layout as state.model.shown for the key and mouse handling.
void showFrame(ui::Terminal &term, UiState &state, const SysMetrics &m,
               const std::vector<GpuInfo> &gpus, const std::string &host, bool ok,
               const std::string &error, const std::vector<ProcInfo> &procs = {});
// Title row of the Disk, Net and Proc panels, with "[a-b/n]" when scrolled
// and an ellipsis when no item row fits (ASCII "..." under asciiOnly). `cut`
// (" of 1100", ", 1024 of 1500 disks") says what a peer's document held
// beyond the lists' caps; it goes inside the brackets, which it shows.
void panelHeader(ui::Terminal &term, int row, const std::string &title, bool focused,
                 uint64_t scroll, uint64_t total, uint64_t visible, bool asciiOnly,
                 const std::string &cut = "");
// The `cut` texts of the Net and Disk panels for a sample ("" when whole).
std::string netCutText(const SysMetrics &m);
std::string diskCutText(const SysMetrics &m);
void drawFooter(ui::Terminal &term, const UiState &state, int H, int W);

// Text of the status row: why a remote view is not live (a refused token,
// a relay whose pushed host went quiet, a remote that does not answer, data
// that stopped coming), else the status message. host is the frame's title,
// ok and error those of the snapshot shown.
std::string statusRowText(const FrameStatus &st, const std::string &host, bool ok,
                          const std::string &error);
