// The layout that planning returns is where the frame draws its panels:
// the mouse handling reads it, so a mismatch would hit the wrong rows.
#include "fixtures.h"
#include "screen.h"
#include "ui/panels.h"

namespace {

class FrameLayoutTest : public ScreenTest {};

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
        showFrame(ui, m, gpus, "box", true, "");
        const FrameLayout &l = shownLayout();
        EXPECT_EQ(l.cpuPanelY, planned.cpuPanelY);
        EXPECT_EQ(l.netPanelY, planned.netPanelY);
        // Every row a panel starts on that is above the footer shows it.
        const std::string rule(static_cast<size_t>(c.W), '-');
        if (l.cpuPanelY < c.H - 1) {
            EXPECT_EQ(text(l.cpuPanelY, 0, 3), "cpu");
        }
        if (l.cpuDividerY < c.H - 1) {
            EXPECT_EQ(rowText(l.cpuDividerY), rule);
        }
        if (l.diskPanelY < c.H - 1) {
            EXPECT_EQ(rowText(l.diskPanelY).substr(0, 4), "Disk");
        }
        if (l.dividerY < c.H - 1) {
            EXPECT_EQ(rowText(l.dividerY), rule);
        }
        if (l.netPanelY < c.H - 1) {
            EXPECT_EQ(rowText(l.netPanelY).substr(0, 3), "Net");
        }
        // The rows between the Mem row and the GPU section's end are no panel's.
        EXPECT_EQ(text(l.cpuPanelY - 1, 0, 1), l.cpuPanelY - 1 < c.H ? " " : "");
        EXPECT_LE(l.cpuH, c.cpuH < 1 ? l.cpuH : c.cpuH) << "never taller than chosen";
    }
}

TEST_F(FrameLayoutTest, DrawingLeavesTheChosenHeightsAlone) {
    view().cpuH = 9;
    view().netH = 9;
    resize(15, 60);
    showFrame(ui, smallMachine(), {}, "box", true, "");
    EXPECT_EQ(shownLayout().cpuH, 2);
    EXPECT_EQ(view().cpuH, 9);
    EXPECT_EQ(view().netH, 9);
    resize(40, 120);
    showFrame(ui, smallMachine(), {}, "box", true, "");
    EXPECT_EQ(shownLayout().cpuH, 9);
    EXPECT_EQ(shownLayout().netH, 9);
}

TEST_F(FrameLayoutTest, AnAutomaticHeightSettlesOnlyInAFrameItFits) {
    SysMetrics m = smallMachine();
    m.groups = {groupOf("", 0, 24)}; // 24 CPUs, 3 per row at 80 columns: 8 rows
    resize(15, 80);
    showFrame(ui, m, {}, "box", true, "");
    EXPECT_EQ(view().cpuH, -1) << "too small: drawn smaller and still automatic";
    EXPECT_EQ(shownLayout().cpuH, 2);
    resize(40, 80);
    showFrame(ui, m, {}, "box", true, "");
    EXPECT_EQ(view().cpuH, 8);
    EXPECT_EQ(shownLayout().cpuH, 8);
}

} // namespace
