/*
 * Sends pointer and wheel events, given as screen rows, to the view model and checks the state
 * they leave: focus, selection, scroll positions, panel heights and the current drag. The table
 * tests share one pattern: reset the interaction, call layout() so that rows belong to panels,
 * write the starting view by hand, send the events, then compare the view and the returned flag.
 * The order matters, because rows are matched against the layout in place, and the cases of a
 * table share one view.
 */
#include <gtest/gtest.h>

#include "keys/keys_sample.h"
#include "ui/view_model.h"

namespace {

// One pointer report. With both flags false it is plain movement, which continues a drag if one is
// running.
struct Event {
    int row;
    bool pressed, released;
};
// kPress and kRelease are both true; the position inside Event gives them their meaning. {12,
// kPress, kNo} is a press on row 12, {12, kNo, kRelease} a release there.
constexpr bool kPress = true, kNo = false, kRelease = true;

// The table uses designated initializers, so a case must name its fields in the order declared
// here. The expected values have fixed defaults and do not follow the starting ones: a case that
// starts with focus on Net and expects it to stay there has to set focusAfter too.
struct Case {
    const char *what;
    std::vector<Event> events;
    // state before
    Focus focus = kFocusDisk;
    // Selection and scroll are row indexes from 0 within a panel's list. Body row 9 with
    // diskScroll 2 is therefore list row 2.
    uint64_t diskSel = 0, diskScroll = 0, netSel = 0, netScroll = 0;
    // One flag per disk of the sample, in list order; true means its partitions are listed below
    // it.
    std::vector<bool> bits = {false, false, false};
    // state after
    Focus focusAfter = kFocusDisk;
    uint64_t diskSelAfter = 0, netSelAfter = 0;
    std::vector<bool> bitsAfter = {false, false, false};
    // The heights layout() gives. The CPU height counts grid rows (3..5), while Net's includes its
    // title (13..15), which is why its smallest height is 2 and the CPU panel's is 1.
    int cpuHAfter = 3, netHAfter = 3;
    DragTarget dragAfter = DragTarget::None;
    bool redraw = false; // of the last event
};

class Mouse : public InteractionTest {};

// Drag results are the starting height plus the rows moved from the press. Net from 12 up to 9
// gives 3 + 3 = 6; down to 22 would give 3 - 10 = -7 and is held at 2. The CPU divider from 7 to 9
// gives 3 + 2 = 5; up to 0 would give -4 and is held at 1.
TEST_F(Mouse, PressesDragsAndReleases) {
    // Rows (see layout()): CPU grid 3..5, CPU divider 7, Disk title 8 and
    // body 9..11, divider 12, Net title 13 and body 14..15.
    const Case cases[] = {
        {.what = "press on the divider starts a drag",
         .events = {{12, kPress, kNo}},
         .dragAfter = DragTarget::DiskNetDivider,
         .redraw = true},
        {.what = "dragging the divider up three rows grows Net by three",
         .events = {{12, kPress, kNo}, {10, kNo, kNo}, {9, kNo, kRelease}},
         .netHAfter = 6,
         .redraw = true},
        {.what = "dragging the divider down keeps Net a title and one item row",
         .events = {{12, kPress, kNo}, {22, kNo, kNo}},
         .netHAfter = 2,
         .dragAfter = DragTarget::DiskNetDivider,
         .redraw = true},
        {.what = "dragging the CPU divider down grows the CPU panel",
         .events = {{7, kPress, kNo}, {9, kNo, kRelease}},
         .cpuHAfter = 5,
         .redraw = true},
        {.what = "the CPU panel never goes below one row",
         .events = {{7, kPress, kNo}, {0, kNo, kNo}},
         .cpuHAfter = 1,
         .dragAfter = DragTarget::CpuDivider,
         .redraw = true},
        {.what = "a press during a drag ends it and counts as a press",
         .events = {{12, kPress, kNo}, {11, kNo, kNo}, {14, kPress, kNo}},
         .focusAfter = kFocusNet,
         .netHAfter = 4,
         .redraw = true},
        {.what = "press on the CPU panel's first row focuses it",
         .events = {{3, kPress, kNo}},
         .focusAfter = kFocusCpu,
         .redraw = true},
        {.what = "press lower in the CPU grid does nothing",
         .events = {{4, kPress, kNo}},
         .focus = kFocusNet,
         .focusAfter = kFocusNet},
        {.what = "press on the Disk title only focuses",
         .events = {{8, kPress, kNo}},
         .focus = kFocusNet,
         .diskSel = 1,
         .focusAfter = kFocusDisk,
         .diskSelAfter = 1},
        {.what = "press on a disk row selects it",
         .events = {{10, kPress, kNo}},
         .focus = kFocusCpu,
         .diskSelAfter = 1,
         .redraw = true},
        {.what = "press on the selected expandable disk expands it",
         .events = {{10, kPress, kNo}},
         .diskSel = 1,
         .diskSelAfter = 1,
         .bitsAfter = {false, true, false},
         .redraw = true},
        {.what = "press on the selected expanded disk collapses it",
         .events = {{9, kPress, kNo}},
         .bits = {true, false, false},
         .bitsAfter = {false, false, false},
         .redraw = true},
        {.what = "press on a partition row selects it",
         .events = {{10, kPress, kNo}},
         .bits = {true, false, false},
         .diskSelAfter = 1,
         .bitsAfter = {true, false, false},
         .redraw = true},
        {.what = "press on the selected single-partition disk",
         .events = {{11, kPress, kNo}},
         .diskSel = 2,
         .diskSelAfter = 2,
         .redraw = true},
        {.what = "press on a scrolled disk body",
         .events = {{9, kPress, kNo}},
         .diskScroll = 2,
         .diskSelAfter = 2,
         .redraw = true},
        {.what = "press past the last disk row only focuses",
         .events = {{11, kPress, kNo}},
         .focus = kFocusNet,
         .diskScroll = 1,
         .focusAfter = kFocusDisk},
        {.what = "press on the Net title only focuses",
         .events = {{13, kPress, kNo}},
         .netSel = 2,
         .focusAfter = kFocusNet,
         .netSelAfter = 2,
         .redraw = true},
        {.what = "press on the first Net body row selects the first visible interface",
         .events = {{14, kPress, kNo}},
         .netScroll = 1,
         .focusAfter = kFocusNet,
         .netSelAfter = 1,
         .redraw = true},
        {.what = "pointer movement without a drag only clamps",
         .events = {{14, kNo, kNo}},
         .netSel = 9,
         .netSelAfter = 2},
        {.what = "release without a drag", .events = {{12, kNo, kRelease}}},
        {.what = "press on the header row",
         .events = {{0, kPress, kNo}},
         .focus = kFocusNet,
         .focusAfter = kFocusNet},
    };
    const SysMetrics sys = sample();
    for (const Case &c : cases) {
        resetInteraction();
        layout();
        // The starting view is written after the reset and the layout, so neither can overwrite
        // it.
        view().focus = c.focus;
        view().diskSel = c.diskSel;
        view().diskScroll = c.diskScroll;
        view().netSel = c.netSel;
        view().netScroll = c.netScroll;
        view().diskExpanded = c.bits;
        // Overwritten by each event, so a case checks the answer to its last one; earlier answers
        // go unchecked.
        bool redraw = false;
        for (const Event &e : c.events)
            redraw = pointerEvent(vm(), e.row, e.pressed, e.released, sys);
        EXPECT_EQ(view().focus, c.focusAfter) << c.what;
        EXPECT_EQ(view().diskSel, c.diskSelAfter) << c.what;
        EXPECT_EQ(view().netSel, c.netSelAfter) << c.what;
        EXPECT_EQ(view().diskExpanded, c.bitsAfter) << c.what;
        EXPECT_EQ(view().cpuH, c.cpuHAfter) << c.what;
        EXPECT_EQ(view().netH, c.netHAfter) << c.what;
        EXPECT_EQ(view().drag.target, c.dragAfter) << c.what;
        // The divider row and the target must agree: -1 exactly when no drag is running. A stale
        // row left after a release would fail here.
        EXPECT_EQ(view().drag.divider == -1, c.dragAfter == DragTarget::None) << c.what;
        EXPECT_EQ(redraw, c.redraw) << c.what;
    }
}

// A press also stores what was selected by name, not just by index. With sda expanded, row 9 is
// sda, row 10 its first partition and row 11 its second, so the name is the disk's and the part
// index, counted from 0, is 1.
TEST_F(Mouse, PressesRecordTheSelectedNames) {
    layout();
    const SysMetrics sys = sample();
    view().diskExpanded = {true, false, false};
    pointerEvent(vm(), 11, true, false, sys); // sda's second partition
    EXPECT_EQ(view().diskSelName, "sda");
    EXPECT_EQ(view().diskSelPart, 1);
    pointerEvent(vm(), 15, true, false, sys); // second body row of Net: eth0 in busiest-first order
    EXPECT_EQ(view().netSelName, "eth0");
}

// layout() is deliberately not called here. Row 12 would start a drag and row 5 would lie in the
// CPU grid if a frame had been laid out.
TEST_F(Mouse, BeforeTheFirstFrameNothingIsHit) {
    const SysMetrics sys = sample();
    for (int row : {0, 1, 5, 12}) {
        EXPECT_FALSE(pointerEvent(vm(), row, true, false, sys)) << row;
        EXPECT_EQ(view().focus, kFocusDisk);
        EXPECT_EQ(view().drag.target, DragTarget::None);
    }
}

// The wheel scrolls the panel under the pointer by one row per notch,
// within its items; focus and selection stay.
TEST_F(Mouse, TheWheelScrollsThePanelUnderThePointer) {
    struct WheelCase {
        const char *what;
        // Positive steps scroll down, negative ones up.
        int row, steps;
        uint64_t cpuBefore, diskBefore, netBefore;
        uint64_t cpuAfter, diskAfter, netAfter;
        // The expected return value: false when the scroll position was already at its limit or
        // the row belongs to no panel.
        bool moved;
    };
    // Layout of layout(): the grid shows 3 of 5 lines, Disk 3 body rows of 3
    // disks (6 rows with sda expanded), Net 2 body rows of 3 interfaces.
    const WheelCase cases[] = {
        {"down over the grid", 4, 1, 0, 0, 0, 1, 0, 0, true},
        {"the grid stops at its last line", 4, 1, 2, 0, 0, 2, 0, 0, false},
        {"up over the grid", 3, -1, 2, 0, 0, 1, 0, 0, true},
        {"down over a Disk row", 10, 1, 0, 0, 0, 0, 1, 0, true},
        {"down over the Disk title", 8, 1, 0, 0, 0, 0, 1, 0, true},
        {"Disk stops at its last row", 10, 1, 0, 3, 0, 0, 3, 0, false},
        {"down over Net", 14, 1, 0, 0, 0, 0, 0, 1, true},
        {"Net stops at its last row", 15, 1, 0, 0, 1, 0, 0, 1, false},
        {"up over Net at the top", 14, -1, 0, 0, 0, 0, 0, 0, false},
        {"over a divider nothing scrolls", 12, 1, 0, 0, 0, 0, 0, 0, false},
        {"over the header nothing scrolls", 0, 1, 0, 0, 0, 0, 0, 0, false},
    };
    const SysMetrics sys = sample();
    for (const WheelCase &c : cases) {
        SCOPED_TRACE(c.what);
        resetInteraction();
        layout();
        // Expanding sda makes the Disk list 6 rows long, so with 3 on screen its last scroll
        // position is 6 - 3 = 3. The same sum gives 5 - 3 = 2 for the grid and 3 - 2 = 1 for Net.
        view().diskExpanded = {true, false, false};
        // Focus and selections start away from the first panel and the first rows, so a wheel
        // event that moved or zeroed them would show.
        view().focus = kFocusNet;
        view().diskSel = 2;
        view().netSel = 1;
        view().cpuScroll = c.cpuBefore;
        view().diskScroll = c.diskBefore;
        view().netScroll = c.netBefore;
        EXPECT_EQ(wheelEvent(vm(), c.row, c.steps, sys), c.moved);
        EXPECT_EQ(view().cpuScroll, c.cpuAfter);
        EXPECT_EQ(view().diskScroll, c.diskAfter);
        EXPECT_EQ(view().netScroll, c.netAfter);
        EXPECT_EQ(view().focus, kFocusNet) << "the focus stays";
        EXPECT_EQ(view().diskSel, 2u);
        EXPECT_EQ(view().netSel, 1u);
    }
}

} // namespace
