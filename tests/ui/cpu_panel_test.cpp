/*
 * Draws the CPU grid and the aggregate block onto a test screen and checks text, color pairs and
 * the rows used. For drawCpuPanel the numbers after the thresholds are top row, screen width and
 * height; after the metrics come columns, cell width, bar width, visible rows and scroll offset.
 * drawCpuFixed instead takes the row by reference and moves it past what it drew.
 */
#include "fixtures.h"
#include "screen.h"
#include "ui/panels.h"

namespace {

class CpuPanelTest : public ScreenTest {};

// A group takes its CPU count divided by the columns, rounded up, plus a title line if it has a
// name. Six CPUs in four columns need 2 lines; two named groups of eight need 2 * (1 + 2) = 6.
TEST_F(CpuPanelTest, ContentLinesPerGroupAndColumnCount) {
    SysMetrics m;
    m.groups = {groupOf("", 0, 6)};
    EXPECT_EQ(cpuContentLines(m, 4), 2u);
    m.groups = {groupOf("CCD0", 0, 8), groupOf("CCD1", 8, 8)};
    EXPECT_EQ(cpuContentLines(m, 4), 6u);
    m.groups = {groupOf("", 0, 0)};
    EXPECT_EQ(cpuContentLines(m, 4), 0u);
    m.groups.clear();
    EXPECT_EQ(cpuContentLines(m, 4), 0u);
}

TEST_F(CpuPanelTest, SecondLineOfSixCpusHasTwoCells) {
    SysMetrics m;
    for (int i = 0; i < 6; ++i) m.cpus.push_back(busyUsage(50));
    m.groups = {groupOf("", 0, 6)};
    drawCpuPanel(term, thresholds(), 5, 80, 24, m, 4, 20, 8, 3, 0);
    EXPECT_EQ(text(5, 0, 6), "cpu00[");
    EXPECT_EQ(text(5, 60, 6), "cpu03[");
    EXPECT_EQ(text(6, 0, 6), "cpu04[");
    EXPECT_EQ(text(6, 20, 6), "cpu05[");
    // The second cell starts at column 20 and holds a label of 5, a bar of 8 + 2 and a percentage
    // of 4, so the row's text ends after 39 columns.
    EXPECT_EQ(rowText(6).size(), 20u + 5 + 10 + 4) << "nothing after the second cell";
    EXPECT_EQ(rowText(7), "");
}

TEST_F(CpuPanelTest, ScrolledGridOfTwoGroups) {
    SysMetrics m;
    for (int i = 0; i < 16; ++i) m.cpus.push_back(busyUsage(i < 8 ? 10 : 90));
    m.groups = {groupOf("CCD0", 0, 8), groupOf("CCD1", 8, 8)};
    // Scrolling counts title lines too. Offset 2 skips the CCD0 title and cpu00 to cpu03, so the
    // first visible line begins with cpu04.
    drawCpuPanel(term, thresholds(), 4, 80, 24, m, 4, 20, 8, 3, 2);
    EXPECT_EQ(text(4, 0, 6), "cpu04[");
    EXPECT_EQ(text(4, 60, 6), "cpu07[");
    EXPECT_EQ(rowText(5), "CCD1   [8 threads]");
    EXPECT_EQ(pairAt(5, 0), 4);
    EXPECT_EQ(text(6, 0, 6), "cpu08[");
    EXPECT_EQ(pairAt(6, 6), 15) << "90 % busy is crit";
    EXPECT_EQ(pairAt(4, 6), 13);
    EXPECT_EQ(rowText(7), "") << "three rows only";
}

TEST_F(CpuPanelTest, CellLayoutAndMissingCpus) {
    SysMetrics m;
    m.cpus = {busyUsage(49.6), busyUsage(0)};
    CpuGroup g;
    // The ids have gaps and go beyond the two samples, so a cell must look up its CPU by id and
    // not by its place in the group. 49.6 % of 14 cells is 6.9, drawn as 7.
    g.cpus = {0, 7, 123};
    m.groups = {g};
    drawCpuPanel(term, thresholds(), 2, 80, 24, m, 3, 26, 14, 1, 0);
    // label, bar of 14 + 2, percentage, then one free column
    EXPECT_EQ(text(2, 0, 26), "cpu00[" + std::string(7, '|') + std::string(7, ' ') + "] 50% ");
    EXPECT_EQ(text(2, 26, 26), "cpu07[" + std::string(14, ' ') + "]  0% ")
        << "past the sample's list: empty";
    EXPECT_EQ(text(2, 52, 6), "cpu12[") << "the bar starts at column 5, over a third digit";
    EXPECT_EQ(pairAt(2, 6), 13);
}

TEST_F(CpuPanelTest, CellsAreDrawnWholeOrNotAtAll) {
    SysMetrics m;
    m.cpus = {busyUsage(10), busyUsage(10)};
    m.groups = {groupOf("", 0, 2)};
    // resize takes rows before columns, while the draw calls take the width first. The second cell
    // would cover columns 20 to 39 of a 30-column screen.
    resize(10, 30);
    drawCpuPanel(term, thresholds(), 2, 30, 10, m, 2, 20, 8, 1, 0);
    EXPECT_EQ(text(2, 0, 6), "cpu00[");
    EXPECT_EQ(text(2, 20, 10), std::string(10, ' '));
    erase();
    drawCpuPanel(term, thresholds(), 2, 30, 10, m, 1, 40, 28, 1, 0);
    EXPECT_EQ(rowText(2), "") << "a cell wider than the screen is not drawn";
}

TEST_F(CpuPanelTest, AggregateBarRunsAndSensorLine) {
    SysMetrics m;
    m.agg.user = 20;
    m.agg.nice = 0.005; // too small to show
    m.agg.system = 10;
    m.agg.irq = 5;
    m.agg.softirq = 5;
    m.agg.steal = 10;
    m.agg.idle = 50;
    m.sensors = {true, 85.0, true, 151.4, true, 1200};
    int row = 2;
    resize(24, 113); // bar width 100: one cell per percent
    drawCpuFixed(term, view(), thresholds(), row, 113, 24, m);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(text(2, 0, 4), "CPU[");
    EXPECT_EQ(pairAt(2, 0), 4);
    // Bar cells start at column 4. user fills 4 to 23, nice rounds to nothing, system takes 24 to
    // 33, irq 34 to 38, softirq 39 to 43 and steal 44 to 53.
    const std::pair<int, int> runs[] = {{4, 6}, {23, 6}, {24, 8}, {34, 9}, {39, 10}, {44, 11}};
    for (const auto &[col, pair] : runs) EXPECT_EQ(pairAt(2, col), pair) << "column " << col;
    EXPECT_EQ(text(2, 53, 2), "| ");
    EXPECT_EQ(text(2, 105, 6), " 50.0%");
    EXPECT_EQ(rowText(3), "  Temp 85.0C  Pwr 151W  Fan 1200rpm");
    EXPECT_EQ(pairAt(3, 2), 15) << "85 reaches the crit level";
    EXPECT_EQ(pairAt(3, 15), 14) << "151 W is above the warn level";
    EXPECT_EQ(pairAt(3, 25), 4);

    view().focus = kFocusCpu;
    m.sensors = SensorInfo{};
    row = 2;
    erase();
    drawCpuFixed(term, view(), thresholds(), row, 113, 24, m);
    EXPECT_EQ(row, 3) << "no sensor line without sensors";
    EXPECT_EQ(pairAt(2, 0), 5);
    EXPECT_TRUE(boldAt(2, 0));
    EXPECT_FALSE(boldAt(2, 3)) << "only the label is bold";
}

TEST_F(CpuPanelTest, EmptyGridSaysNoCpus) {
    SysMetrics m;
    m.groups = {groupOf("", 0, 0)};
    drawCpuPanel(term, thresholds(), 5, 80, 24, m, 2, 40, 28, 3, 0);
    EXPECT_EQ(rowText(5), "no CPUs");
    // Row 23 is the last of 24 and is reserved for the footer, so the row must come back
    // unchanged.
    int row = 23;
    drawCpuFixed(term, view(), thresholds(), row, 80, 24, m);
    EXPECT_EQ(row, 23) << "nothing is drawn on the footer row";
    EXPECT_EQ(rowText(23), "");
}

} // namespace
