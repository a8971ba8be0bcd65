// The view model's actions mark the saved settings they change, and only
// those: whoever ran the action (the user or a relay) then owns them.
#include <gtest/gtest.h>

#include <functional>

#include "keys/keys_sample.h"
#include "ui/view_model.h"

namespace {

// Lays out a frame before each test, so row-based events and panel actions have panels to work on.
// Derived fixtures must call this SetUp first and adjust the layout afterwards.
class ViewModelChanges : public InteractionTest {
protected:
    void SetUp() override {
        InteractionTest::SetUp();
        layout();
    }

    SysMetrics sys = sample();
};

// One action run from a given focus, with the exact set of setting bits it should mark. Comparing
// the whole mask also catches a bit that should not have been set.
struct ChangeCase {
    const char *what;
    Focus focus;
    std::function<void(ViewModel &, const SysMetrics &)> action;
    unsigned marked;
};

TEST_F(ViewModelChanges, EachActionMarksWhatItChanged) {
    const ChangeCase cases[] = {
        {"Tab moves the focus", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &) { focusStep(vm, 1); }, kSettingFocus},
        {"focus on the focused panel", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &) { focusPanel(vm, kFocusDisk); }, 0},
        {"a selection is not a setting", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &s) { scrollFocused(vm, 1, s); }, 0},
        {"space collapses the CPU grid", kFocusCpu,
         [](ViewModel &vm, const SysMetrics &s) { toggleFocused(vm, s); }, kSettingCpuCollapsed},
        {"space expands the selected disk", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &s) {
             // Written straight into the view, which marks nothing, so the expected bit comes from
             // the toggle alone.
             vm.view.diskExpanded = {false, false, false}; // as the panel leaves them
             toggleFocused(vm, s);
         },
         kSettingExpandedDisks},
        {"space on Net does nothing", kFocusNet,
         [](ViewModel &vm, const SysMetrics &s) { toggleFocused(vm, s); }, 0},
        {"Net grows", kFocusNet, [](ViewModel &vm, const SysMetrics &) { resizeFocused(vm, 1); },
         kSettingNetH},
        {"the CPU grid grows", kFocusCpu,
         [](ViewModel &vm, const SysMetrics &) { resizeFocused(vm, 1); }, kSettingCpuH},
        {"Net at one row shrinks no further", kFocusNet,
         [](ViewModel &vm, const SysMetrics &) {
             // Net starts 3 high, title included, so this brings it down to its title and one item
             // row.
             resizeFocused(vm, -2);
             // Discards the mark of the first shrink; what remains to be checked is the second
             // one, which changes nothing.
             takeChanges(vm);
             resizeFocused(vm, -1);
         },
         0},
        {"the selected disk moves", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &s) { reorderFocused(vm, 1, s); }, kSettingDiskOrder},
        {"the selected interface moves", kFocusNet,
         [](ViewModel &vm, const SysMetrics &s) { reorderFocused(vm, 1, s); }, kSettingNetOrder},
        {"no user order to clear", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &) { clearFocusedOrder(vm); }, 0},
        {"a user order cleared", kFocusNet,
         [](ViewModel &vm, const SysMetrics &) {
             // Setting the order directly leaves no mark, so the bit comes from clearing it. The
             // case above shows that clearing an absent order marks nothing.
             vm.view.netOrder = {"wlan0", "eth0"};
             clearFocusedOrder(vm);
         },
         kSettingNetOrder},
        {"a press on a Net row focuses Net", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &s) { pointerEvent(vm, 14, true, false, s); },
         kSettingFocus},
        {"dragging the divider resizes Net", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &s) {
             pointerEvent(vm, 12, true, false, s);
             // The release itself applies the new height, two rows up from the press, without a
             // movement event between. Focus is not marked, since a divider belongs to no panel.
             pointerEvent(vm, 10, false, true, s);
         },
         kSettingNetH},
        {"a window resize", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &) { windowResized(vm); }, 0},
        {"the next process order", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &) { cycleProcSort(vm); }, kSettingProcSort},
        {"the next order starts unreversed", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &) {
             // Starting reversed makes the difference to the case above: moving to the next order
             // also turns the reversal off, so two bits are marked instead of one.
             vm.view.proc.reverse = true;
             cycleProcSort(vm);
         },
         kSettingProcSort | kSettingProcReverse},
        {"the order reversed", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &) { reverseProcSort(vm); }, kSettingProcReverse},
        {"tree mode", kFocusDisk, [](ViewModel &vm, const SysMetrics &) { toggleProcTree(vm); },
         kSettingProcTree},
        {"hiding the focused process panel moves the focus", kFocusProc,
         [](ViewModel &vm, const SysMetrics &) { toggleProcPanel(vm); },
         kSettingProcPanel | kSettingFocus},
        {"the graphs", kFocusDisk, [](ViewModel &vm, const SysMetrics &) { toggleGraphs(vm); },
         kSettingGraphs},
        {"a filter is not saved", kFocusProc,
         [](ViewModel &vm, const SysMetrics &) { setProcFilter(vm, "sleep"); }, 0},
        {"the process panel grows", kFocusProc,
         [](ViewModel &vm, const SysMetrics &) { resizeFocused(vm, 1); }, kSettingProcH},
        {"a page key on Disk reorders", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &s) { pageFocused(vm, 1, s); }, kSettingDiskOrder},
        {"a page key on Proc only selects", kFocusProc,
         [](ViewModel &vm, const SysMetrics &s) { pageFocused(vm, 1, s); }, 0},
    };
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.what);
        resetInteraction();
        layout();
        // Assigned directly rather than through focusPanel(), which would mark the focus setting
        // and spoil the mask.
        view().focus = c.focus;
        c.action(vm(), sys);
        EXPECT_EQ(takeChanges(vm()), c.marked);
        // The second call must find nothing, or one change would be handed out twice.
        EXPECT_EQ(takeChanges(vm()), 0u) << "taking the changes clears them";
    }
}

// Rows 16..22 below the 16-row frame: the process divider, the Proc title
// (17), its column names (18) and four process rows (19..22).
class ProcSelection : public ViewModelChanges {
protected:
    void SetUp() override {
        ViewModelChanges::SetUp();
        // A reference, so the lines below edit the layout that the events are matched against.
        // layout() has already run in the base SetUp and cannot undo them.
        FrameLayout &l = shownLayout();
        l.procDividerY = 16;
        l.panel(Focus::Proc).top = 17;
        // Counts the title and the column names, so 6 rows leave 4 for processes.
        l.panel(Focus::Proc).rows = 6;
        // The PID at index i is (i + 1) * 10, so a selected index and its PID are easy to compare:
        // index 2 is PID 30.
        l.procPids = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
        // Names run parallel to the PIDs and must have the same length.
        l.procNames.assign(l.procPids.size(), "p");
    }
    // Returns a reference into the live view, so every call sees the state after the latest event.
    const ProcView &proc() { return view().proc; }
};

// The steps build on each other: each block starts from the selection and scroll position the
// previous one left, so inserting or moving an event shifts the later numbers.
TEST_F(ProcSelection, KeysPagesAndClicksMoveItTheWheelScrolls) {
    view().focus = kFocusProc;
    scrollFocused(vm(), 1, sys);
    scrollFocused(vm(), 1, sys);
    EXPECT_EQ(proc().sel, 2u);
    EXPECT_EQ(proc().selPid, 30);
    // From row 2 a page of four leads to row 6. To show it as the last of four rows, the scroll
    // position becomes 6 - 4 + 1 = 3.
    pageFocused(vm(), 1, sys);
    EXPECT_EQ(proc().sel, 6u) << "a page is the four rows on screen";
    EXPECT_EQ(proc().scroll, 3u) << "the selection stays on screen";
    // 6 + 4 would be 10, past the last index 9, so the selection stops at 9 and the second call
    // leaves it there.
    pageFocused(vm(), 1, sys);
    pageFocused(vm(), 1, sys);
    EXPECT_EQ(proc().sel, 9u) << "the last row at most";
    // Going up gives 5, then 1, then 0 instead of -3; three calls are needed to reach the stop at
    // the top.
    pageFocused(vm(), -1, sys);
    pageFocused(vm(), -1, sys);
    pageFocused(vm(), -1, sys);
    EXPECT_EQ(proc().sel, 0u);
    EXPECT_EQ(proc().scroll, 0u);

    view().focus = kFocusDisk;
    // Row 19 shows the first process while nothing is scrolled, so row 20 is index 1, PID 20.
    EXPECT_TRUE(pointerEvent(vm(), 20, true, false, sys));
    EXPECT_EQ(view().focus, kFocusProc) << "a click focuses the panel";
    EXPECT_EQ(proc().sel, 1u) << "and selects the row under it";
    EXPECT_EQ(proc().selPid, 20);
    pointerEvent(vm(), 20, false, true, sys);
    pointerEvent(vm(), 18, true, false, sys); // the column names select nothing
    EXPECT_EQ(proc().sel, 1u);

    // Focus is moved off Proc again, so that a wheel event that took the focus would be noticed.
    view().focus = kFocusDisk;
    EXPECT_TRUE(wheelEvent(vm(), 21, 1, sys));
    EXPECT_EQ(proc().scroll, 1u) << "the wheel scrolls the panel under the pointer";
    EXPECT_EQ(view().focus, kFocusDisk) << "focus unchanged";
    EXPECT_EQ(proc().selPid, 20) << "selection unchanged";
    // More notches than needed: from 1 the position can rise to 10 - 4 = 6 and must then stay
    // there.
    for (int i = 0; i < 20; ++i) wheelEvent(vm(), 21, 1, sys);
    EXPECT_EQ(proc().scroll, 6u) << "ten rows, four on screen";
    EXPECT_FALSE(wheelEvent(vm(), 0, 1, sys)) << "the header row is no panel";
}

// Stepping on from Net reaches Proc while that panel is shown, and wraps round to CPU once it is
// hidden. The step back from CPU must skip it as well and land on Net.
TEST_F(ProcSelection, FocusPassesOverAPanelNotOnScreen) {
    view().focus = kFocusNet;
    focusStep(vm(), 1);
    EXPECT_EQ(view().focus, kFocusProc);
    toggleProcPanel(vm());
    EXPECT_EQ(view().focus, kFocusDisk) << "hiding the focused panel gives the focus to Disk";
    // No new layout() call comes between, so the toggle itself has to empty the panel in the shown
    // layout.
    EXPECT_EQ(shownLayout().panel(Focus::Proc).rows, 0);
    view().focus = kFocusNet;
    focusStep(vm(), 1);
    EXPECT_EQ(view().focus, kFocusCpu);
    focusStep(vm(), -1);
    EXPECT_EQ(view().focus, kFocusNet);
}

} // namespace
