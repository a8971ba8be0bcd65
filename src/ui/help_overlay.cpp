/*
 * Turns a table of keys and actions into a framed text box and paints it in the middle of the
 * screen. helpOverlayLines lays the table out and measures it; drawHelpOverlay calls it anew for
 * each drawing and takes the box's height and width from the lines it gets. A new table entry
 * therefore makes the box grow without any other change.
 */
#include "ui/help_overlay.h"

#include <algorithm>

#include "ui/draw.h"

namespace {

struct HelpEntry {
    const char *keys; // empty: a heading line of its own
    const char *action;
};

// Table order is screen order. The first entry has to stay a heading, since drawHelpOverlay gives
// the line under the top rule the header colours.
constexpr HelpEntry kHelp[] = {
    {"", "tarn keys (any key closes this help)"},
    {"Tab / Shift+Tab", "focus the next / previous panel: CPU, Disk, Net, Proc"},
    {"j k, Down Up", "scroll the CPU grid; select a disk, interface or process"},
    {"space", "collapse or expand the CPU grid, or the selected disk"},
    {"+ = ]", "CPU, Net, Proc: taller; Disk: Net shorter"},
    {"- [ _", "the opposite of +"},
    {"PgUp PgDn", "move the selected disk or interface; Proc: a page"},
    {"o O t / x", "processes: order, reverse, tree, filter, signal (asks)"},
    {"p  g", "show or hide the process panel / the history graphs"},
    {"r", "reset the focused panel's order"},
    {"c", "connect to a remote tarn (asks for host:port[/NAME], token)"},
    {"d", "disconnect from the remote, back to this machine"},
    {"s", "start the API server (asks for port and address), or stop it"},
    {"f", "fleet table: o O sort, / filter, Enter opens, Esc back"},
    {"F10", "switch to the next colour theme (F10 does not quit)"},
    {"F1 h ? / q Q", "show this help / quit"},
    {"click", "mouse: focus a panel, select what is under it; again: expand"},
    {"wheel", "mouse: scroll the panel under the pointer"},
    {"drag a divider", "resize the panel next to it"},
    {"", "prompt: Enter accepts, Escape cancels, Backspace deletes"},
};

// Has to exceed the longest keys text: "Tab / Shift+Tab" takes 15 characters and leaves one blank,
// and resize would cut a text longer than 16.
constexpr size_t kKeyColumn = 16;

} // namespace

std::vector<std::string> helpOverlayLines() {
    std::vector<std::string> body;
    for (const HelpEntry &e : kHelp) {
        std::string line = e.keys;
        if (!line.empty()) line.resize(kKeyColumn, ' ');
        body.push_back(line + e.action);
    }
    // Bytes serve as columns here because the table is plain ASCII; other characters would push
    // the right border out of line.
    size_t width = 0;
    for (const std::string &l : body) width = std::max(width, l.size());
    std::vector<std::string> lines;
    const std::string rule = "+" + std::string(width + 2, '-') + "+";
    lines.push_back(rule);
    for (std::string &l : body) {
        l.resize(width, ' ');
        lines.push_back("| " + l + " |");
    }
    lines.push_back(rule);
    return lines;
}

void drawHelpOverlay(ui::Terminal &term, int H, int W) {
    if (H < 1 || W < 1) return;
    const std::vector<std::string> lines = helpOverlayLines();
    const int boxW = static_cast<int>(lines.front().size());
    const int boxH = static_cast<int>(lines.size());
    // With 22 lines on 10 rows, (10 - 22) / 2 is negative, so the box starts at row 0 and loses
    // its bottom.
    const int top = std::max(0, (H - boxH) / 2);
    const int left = std::max(0, (W - boxW) / 2);
    for (int i = 0; i < boxH && top + i < H; ++i) {
        // The heading row stands out in the header colours.
        const int pair = i == 1 ? ui::kPairHeader : ui::kPairText;
        ui::cplain(term, top + i, left, lines[static_cast<size_t>(i)], pair);
    }
}
