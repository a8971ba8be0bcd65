/*
 * Checks the help box both as a list of text lines and as drawn over a frame. The lines are tested
 * first for their shape and for the keys they name, and then serve as the expected screen
 * contents, so rewording the help does not break the drawing tests. Those set helpShown, draw a
 * frame and read the cells back. A last test covers the terminal's Escape delay.
 */
#include <algorithm>

#include "fixtures.h"
#include "screen.h"
#include "ui/help_overlay.h"
#include "ui/terminal.h"

namespace {

// An empty fixture gives these tests a suite name of their own; GoogleTest does not let TEST and
// TEST_F share one.
class HelpOverlayTest : public ScreenTest {};

// Looks within single lines, so a phrase wrapped over two lines is not found.
bool mentions(const std::vector<std::string> &lines, const std::string &needle) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.find(needle) != std::string::npos; });
}

TEST(HelpOverlay, ListsEveryKeyAndMouseActionInAFrameThatFits80Columns) {
    const std::vector<std::string> lines = helpOverlayLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_LE(lines.front().size(), 80u);
    for (const std::string &l : lines) EXPECT_EQ(l.size(), lines.front().size()) << l;
    EXPECT_EQ(lines.front().find_first_not_of("+-"), std::string::npos);
    EXPECT_EQ(lines.back(), lines.front());
    // The trailing spaces and leading bars are part of the match: "| r " finds r standing alone
    // after a bar, not the letter inside some word.
    const char *keys[] = {"Tab / Shift+Tab ",
                          "j k, Down Up ",
                          "space ",
                          "+ = ] ",
                          "- [ _ ",
                          "PgUp PgDn ",
                          "| r ",
                          "| c ",
                          "| d ",
                          "| s ",
                          "| f ",
                          "F10 ",
                          "F1 h ? ",
                          "q Q ",
                          "click ",
                          "drag a divider ",
                          "wheel ",
                          "Escape cancels"};
    for (const char *k : keys) EXPECT_TRUE(mentions(lines, k)) << k;
    EXPECT_TRUE(mentions(lines, "F10             switch to the next colour theme"));
    EXPECT_TRUE(mentions(lines, "any key closes this help"));
}

TEST_F(HelpOverlayTest, DrawnCentredOverTheFrameWhileOpen) {
    const std::vector<std::string> lines = helpOverlayLines();
    const int boxH = static_cast<int>(lines.size());
    const int boxW = static_cast<int>(lines.front().size());
    view().helpShown = true;
    showFrame(term, ui, smallMachine(), {}, "box", true, "");
    // Integer division puts an odd spare column on the right: a box 77 wide would start at (80 -
    // 77) / 2 = 1.
    const int top = (24 - boxH) / 2, left = (80 - boxW) / 2;
    for (int i = 0; i < boxH; ++i) EXPECT_EQ(text(top + i, left, boxW), lines[i]) << "row " << i;
    EXPECT_EQ(pairAt(top + 1, left + 2), 2) << "the heading in the header colours";
    // Rows 0 and 23 stay uncovered as long as the box has at most 22 lines.
    EXPECT_EQ(text(0, 0, 10), "tarn@box  ");
    EXPECT_EQ(text(23, 0, 20), "  tarn | focus: Disk");

    view().helpShown = false;
    showFrame(term, ui, smallMachine(), {}, "box", true, "");
    EXPECT_EQ(find(top + 1, "any key closes"), -1) << "gone once closed";
}

TEST_F(HelpOverlayTest, SmallScreenShowsTheTopLeftOfTheBox) {
    resize(12, 40);
    view().helpShown = true;
    showFrame(term, ui, smallMachine(), {}, "box", true, "");
    const std::vector<std::string> lines = helpOverlayLines();
    // Centring a box 76 wide would start it at (40 - 76) / 2 = -18 and lose its left edge, so the
    // text is expected from row 0, column 0. The loop needs at least 12 help lines.
    for (int r = 0; r < 12; ++r) EXPECT_EQ(text(r, 0, 40), lines[r].substr(0, 40)) << r;
}

class TerminalSetupTest : public ScreenTest {};

// A lone Escape (closing a prompt) is taken as a key after a short wait, not
// curses' default of most of a second.
TEST_F(TerminalSetupTest, EscapeDelayIsShort) {
    // The delay is read after setup, which has to have applied the constant; the second check
    // keeps the constant itself from growing past 50.
    term.setup(250, ui.themes);
    EXPECT_EQ(term.escDelay(), ui::kEscDelayMs);
    EXPECT_LE(ui::kEscDelayMs, 50);
}

} // namespace
