// The layout that planning returns is where the frame draws its panels:
// the mouse handling reads it, so a mismatch would hit the wrong rows.
#include <cwchar>

#include "fixtures.h"
#include "screen.h"
#include "ui/panels.h"

namespace {

class FrameLayoutTest : public ScreenTest {
protected:
    // A title row as text, its wide characters (the marker) included.
    static std::string titleText(int row) {
        std::string out;
        for (int col = 0; col < 20; ++col) out += cell(row, col).text;
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    }
    // The first row whose text starts with `prefix`, -1 when none does.
    static int rowStarting(int H, const std::string &prefix) {
        for (int r = 0; r < H; ++r)
            if (rowText(r).rfind(prefix, 0) == 0) return r;
        return -1;
    }
};

struct LayoutCase {
    int H, W;
    size_t gpus;
    bool sensors;
    int cpuH, netH; // chosen heights; cpuH -1 is automatic
};

TEST_F(FrameLayoutTest, ThePanelsAreDrawnWhereTheLayoutSays) {
    const LayoutCase cases[] = {
        {24, 80, 0, true, -1, 2},   {24, 80, 2, false, -1, 2}, {40, 120, 1, true, 6, 8},
        {15, 60, 0, true, 4, 5},    {15, 60, 0, false, 4, 5},  {12, 40, 1, false, -1, 2},
        {30, 100, 3, true, 20, 20}, {9, 30, 0, false, -1, 2},  {18, 70, 2, true, 3, 1},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE("H " + std::to_string(c.H) + " W " + std::to_string(c.W) + " gpus " +
                     std::to_string(c.gpus));
        ui.model = ViewModel{};
        view().cpuH = c.cpuH;
        view().netH = c.netH;
        resize(c.H, c.W);
        SysMetrics m = smallMachine();
        m.sensors.hasTemp = c.sensors;
        m.sensors.hasPower = m.sensors.hasFan = false;
        std::vector<GpuInfo> gpus(c.gpus);
        for (GpuInfo &g : gpus) g.name = "gpu";
        reconcileView(view(), m, gpus.size(), c.H, c.W);
        const LayoutPlan p = planLayout(view(), m, gpus.size(), c.H, c.W);
        const FrameLayout planned = frameLayout(m, p, gpus.size(), c.H);
        fillMarks();
        showFrame(term, ui, m, gpus, "box", true, "");
        const FrameLayout &l = shownLayout();
        EXPECT_EQ(l.panel(Focus::Cpu).top, planned.panel(Focus::Cpu).top);
        EXPECT_EQ(l.panel(Focus::Net).top, planned.panel(Focus::Net).top);
        // Every row a panel starts on that is above the footer shows it.
        const std::string rule(static_cast<size_t>(c.W), '-');
        if (l.panel(Focus::Cpu).top < c.H - 1) {
            EXPECT_EQ(text(l.panel(Focus::Cpu).top, 0, 3), "cpu");
        }
        if (l.cpuDividerY < c.H - 1) {
            EXPECT_EQ(rowText(l.cpuDividerY), rule);
        }
        if (l.panel(Focus::Disk).top < c.H - 1) {
            EXPECT_EQ(rowText(l.panel(Focus::Disk).top).substr(0, 4), "Disk");
        }
        if (l.dividerY < c.H - 1) {
            EXPECT_EQ(rowText(l.dividerY), rule);
        }
        if (l.panel(Focus::Net).top < c.H - 1) {
            EXPECT_EQ(rowText(l.panel(Focus::Net).top).substr(0, 3), "Net");
        }
        // A blank row above the grid while there is room for it, else the
        // aggregate CPU row (or its sensor row) is right above.
        if (p.gridBlanks) {
            EXPECT_EQ(text(l.panel(Focus::Cpu).top - 1, 0, 1),
                      l.panel(Focus::Cpu).top - 1 < c.H ? " " : "");
        } else if (l.panel(Focus::Cpu).top - 1 < c.H - 1) {
            EXPECT_NE(rowText(l.panel(Focus::Cpu).top - 1), "");
        }
        // From 12 rows on, both titled panels show at least their titles.
        if (c.H >= 12) {
            EXPECT_LT(l.panel(Focus::Net).top, c.H - 1) << "the Net title is on the screen";
            EXPECT_GE(l.panel(Focus::Disk).rows, 1);
        }
        EXPECT_LE(l.cpuH, c.cpuH < 1 ? l.cpuH : c.cpuH) << "never taller than chosen";
    }
}

TEST_F(FrameLayoutTest, DrawingLeavesTheChosenHeightsAlone) {
    view().cpuH = 9;
    view().netH = 9;
    resize(15, 60);
    showFrame(term, ui, smallMachine(), {}, "box", true, "");
    EXPECT_EQ(shownLayout().cpuH, 2);
    EXPECT_EQ(view().cpuH, 9);
    EXPECT_EQ(view().netH, 9);
    resize(40, 120);
    showFrame(term, ui, smallMachine(), {}, "box", true, "");
    EXPECT_EQ(shownLayout().cpuH, 4) << "its 8 CPUs fill 4 rows: no blank rows under them";
    EXPECT_EQ(shownLayout().netH, 9);
    EXPECT_EQ(view().cpuH, 9);
}

TEST_F(FrameLayoutTest, AnAutomaticHeightSettlesOnlyInAFrameItFits) {
    SysMetrics m = smallMachine();
    m.groups = {groupOf("", 0, 24)}; // 24 CPUs, 3 per row at 80 columns: 8 rows
    resize(15, 80);
    showFrame(term, ui, m, {}, "box", true, "");
    EXPECT_EQ(view().cpuH, -1) << "too small: drawn smaller and still automatic";
    EXPECT_EQ(shownLayout().cpuH, 2);
    resize(40, 80);
    showFrame(term, ui, m, {}, "box", true, "");
    EXPECT_EQ(view().cpuH, 8);
    EXPECT_EQ(shownLayout().cpuH, 8);
}

} // namespace

namespace {

// Small screens keep the titles of the Disk and Net panels; a panel with
// no room for an item says so with a marker instead of a range.
TEST_F(FrameLayoutTest, SmallScreensKeepThePanelTitles) {
    struct Case {
        int H, W;
        size_t gpus;
        bool ascii;             // a terminal whose character set is not UTF-8
        const char *disk, *net; // the title rows
    };
    const Case cases[] = {
        {12, 40, 0, false, "Disk", "Net \u2026"},
        {12, 40, 1, false, "Disk", "Net \u2026"},
        {12, 40, 0, true, "Disk", "Net ..."},
        {13, 40, 1, false, "Disk", "Net"}, // without the GPU section there is room for an item
        {16, 60, 2, false, "Disk", "Net"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.H) + "x" + std::to_string(c.W) + " gpus " +
                     std::to_string(c.gpus));
        ui.model = ViewModel{};
        ui.asciiOnly = c.ascii;
        resize(c.H, c.W);
        SysMetrics m = smallMachine();
        m.sensors.hasTemp = false;
        std::vector<GpuInfo> gpus(c.gpus);
        showFrame(term, ui, m, gpus, "box", true, "");
        const int disk = rowStarting(c.H - 1, "Disk");
        const int net = rowStarting(c.H - 1, "Net");
        ASSERT_GT(disk, 0);
        ASSERT_GT(net, disk);
        EXPECT_EQ(rowText(disk), c.disk);
        EXPECT_EQ(titleText(net), c.net);
        EXPECT_EQ(shownLayout().panel(Focus::Net).top, net);
        EXPECT_GE(shownLayout().panel(Focus::Disk).rows, 1);
    }
}

// Keys and the layout keep each titled panel a title row and an item row.
TEST_F(FrameLayoutTest, APanelKeepsOneItemRow) {
    resize(24, 80);
    SysMetrics m = smallMachine();
    m.net.push_back(ifaceOf("eth1", 1, 1));
    for (const int netH : {1, 2, 40}) {
        SCOPED_TRACE(netH);
        ui.model = ViewModel{};
        view().netH = netH;
        showFrame(term, ui, m, {}, "box", true, "");
        EXPECT_GE(shownLayout().panel(Focus::Net).rows, 2);
        EXPECT_GE(shownLayout().panel(Focus::Disk).rows, 2);
        EXPECT_NE(rowText(shownLayout().panel(Focus::Net).top + 1), "")
            << "an interface row under Net";
        EXPECT_NE(rowText(shownLayout().panel(Focus::Disk).top + 1), "") << "a disk row under Disk";
        EXPECT_EQ(rowText(shownLayout().panel(Focus::Net).top).find("-0/"), std::string::npos);
    }
}

// CPUs scrolled out of the grid are counted on the row under it.
TEST_F(FrameLayoutTest, HiddenCpusShowTheirRange) {
    SysMetrics m = smallMachine();
    m.groups = {groupOf("", 0, 15)};
    m.cpus.resize(15);
    resize(20, 60);
    ui.model = ViewModel{};
    showFrame(term, ui, m, {}, "box", true, "");
    const FrameLayout l = shownLayout();
    const int below = l.panel(Focus::Cpu).top + l.panel(Focus::Cpu).rows;
    // Full lines of ncols CPUs, the last one short.
    ASSERT_GT(l.cpuContentLines, static_cast<uint64_t>(l.panel(Focus::Cpu).rows));
    const uint64_t ncols = (15 + l.cpuContentLines - 1) / l.cpuContentLines;
    const uint64_t shown = static_cast<uint64_t>(l.panel(Focus::Cpu).rows) * ncols;
    EXPECT_EQ(rowText(below), "CPU grid  [1-" + std::to_string(shown) + "/15]");
    view().cpuScroll = 1;
    showFrame(term, ui, m, {}, "box", true, "");
    EXPECT_EQ(rowText(below), "CPU grid  [" + std::to_string(ncols + 1) + "-" +
                                  std::to_string(shown + ncols) + "/15]");
    // All of them shown: no range.
    resize(40, 60);
    ui.model = ViewModel{};
    showFrame(term, ui, m, {}, "box", true, "");
    EXPECT_EQ(rowText(shownLayout().panel(Focus::Cpu).top + shownLayout().panel(Focus::Cpu).rows),
              "");
}

} // namespace
