#include "fixtures.h"
#include "screen.h"
#include "ui/panels.h"

namespace {

class NetPanelTest : public ScreenTest {};

TEST_F(NetPanelTest, RowTextAndColumns) {
    SysMetrics m;
    m.net = {ifaceOf("eth0", 3 * 1024, 5 * 1024 * 1024, 1500, 2.5e6), ifaceOf("lo9", 0, 0)};
    reconcileNetSelection(view(), m, 3);
    drawNetPanel(term, view(), 10, 80, 24, m, 3);
    EXPECT_EQ(rowText(10), ">eth0  RX 1.5K/s    TX 2.5M/s    Tot RX 3K    Tot TX 5M");
    EXPECT_EQ(rowText(11), " lo9  RX 0B/s    TX 0B/s    Tot RX 0K    Tot TX 0K");
    EXPECT_EQ(rowText(12), "");
    EXPECT_EQ(pairAt(11, 6), 13);
    EXPECT_EQ(pairAt(11, 18), 14);
    EXPECT_EQ(pairAt(11, 29), 13);
    EXPECT_EQ(pairAt(11, 42), 14);
    EXPECT_EQ(pairAt(11, 1), 3);
}

TEST_F(NetPanelTest, SelectedRowPairs) {
    SysMetrics m;
    m.net = {ifaceOf("eth0", 3 * 1024, 5 * 1024 * 1024, 1500, 2.5e6)};
    reconcileNetSelection(view(), m, 1);
    drawNetPanel(term, view(), 10, 80, 24, m, 1);
    const std::pair<int, int> cells[] = {
        {0, 20},            // ">"
        {1, 20},            // name
        {7, 21},            // RX
        {10, 20},           // rate
        {20, 22},           // TX
        {33, 21},           // "Tot RX"
        {38, 21}, {46, 22}, // "Tot TX"
        {51, 22}, {79, 20}, // the rest of the row
    };
    for (const auto &[col, pair] : cells) EXPECT_EQ(pairAt(10, col), pair) << "column " << col;
}

TEST_F(NetPanelTest, SelectionFollowsTheInterfaceByName) {
    SysMetrics m;
    m.net = {ifaceOf("a", 300, 0), ifaceOf("b", 20, 0), ifaceOf("c", 10, 0)};
    reconcileNetSelection(view(), m, 3);
    drawNetPanel(term, view(), 5, 80, 24, m, 3);
    EXPECT_EQ(view().netSel, 0u);
    EXPECT_EQ(view().netSelName, "a") << "an empty name takes the first entry";

    view().netSelName = "c";
    m.net[2].rxTotal = 1000; // c becomes the busiest
    erase();
    reconcileNetSelection(view(), m, 3);
    drawNetPanel(term, view(), 5, 80, 24, m, 3);
    EXPECT_EQ(view().netSel, 0u);
    EXPECT_EQ(text(5, 0, 2), ">c");

    view().netSel = 7;
    view().netSelName = "gone";
    erase();
    reconcileNetSelection(view(), m, 3);
    drawNetPanel(term, view(), 5, 80, 24, m, 3);
    EXPECT_EQ(view().netSel, 7u) << "a vanished name keeps the index";
    EXPECT_EQ(text(7, 0, 1), ">") << "the highlight goes to the last row";
}

TEST_F(NetPanelTest, ScrollRowsAndEmptyList) {
    SysMetrics m;
    m.net = {ifaceOf("a", 3, 0), ifaceOf("b", 2, 0), ifaceOf("c", 1, 0)};
    view().netScroll = 1;
    reconcileNetSelection(view(), m, 1);
    drawNetPanel(term, view(), 5, 80, 24, m, 1);
    EXPECT_EQ(text(5, 0, 2), " b");
    EXPECT_EQ(rowText(6), "");

    erase();
    reconcileNetSelection(view(), SysMetrics{}, 2);
    drawNetPanel(term, view(), 5, 80, 24, SysMetrics{}, 2);
    EXPECT_EQ(rowText(5), "no interfaces");

    erase();
    view().netSelName.clear();
    reconcileNetSelection(view(), m, 0);
    drawNetPanel(term, view(), 5, 80, 24, m, 0);
    EXPECT_EQ(view().netSelName, "") << "no rows: the selection is not touched";
}

} // namespace
