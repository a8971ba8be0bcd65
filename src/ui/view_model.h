// The view model of the panels: what the user chose to see and where the
// last frame put it, and the actions on it that keys, mouse events and a
// relay's commands all go through (focus, scroll, select, expand,
// reorder, resize, drag). Each action works on the rows of the displayed
// sample and leaves the scroll offsets and selections within them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/model.h"
#include "ui/view_state.h"

// The view's settings that the settings file keeps, as bits of
// ViewModel::changed: each action sets the bit of every one it changes, so
// that whoever ran the action (the user or a relay) can own the change.
enum ViewSetting : unsigned {
    kSettingFocus = 1u << 0,
    kSettingCpuH = 1u << 1,
    kSettingNetH = 1u << 2,
    kSettingCpuCollapsed = 1u << 3,
    kSettingExpandedDisks = 1u << 4,
    kSettingDiskOrder = 1u << 5,
    kSettingNetOrder = 1u << 6,
    kSettingProcH = 1u << 7,
    kSettingProcPanel = 1u << 8,
    kSettingProcSort = 1u << 9,
    kSettingProcReverse = 1u << 10,
    kSettingProcTree = 1u << 11,
    kSettingGraphs = 1u << 12,
};

struct ViewModel {
    ViewState view;       // the user's choices
    FrameLayout shown;    // the last frame's layout, which the mouse actions hit-test
    unsigned changed = 0; // ViewSetting bits set by the actions since the last takeChanges
};

// The ViewSetting bits of the settings changed since the last call; clears them.
unsigned takeChanges(ViewModel &vm);

// Focus moves `steps` panels on in focus order (negative: back), or to a
// panel; a process panel that is not on screen is passed over.
void focusStep(ViewModel &vm, int steps);
void focusPanel(ViewModel &vm, Focus focus);
// Scroll (dir > 0 down, else up): the CPU grid, or the Disk / Net selection.
void scrollFocused(ViewModel &vm, int dir, const SysMetrics &sys);
// Collapses or expands the CPU grid, or toggles the selected disk.
void toggleFocused(ViewModel &vm, const SysMetrics &sys);
// One row a step, grown (steps > 0) or shrunk.
void resizeFocused(ViewModel &vm, long long steps);
// Moves the selected disk or interface delta places in the user order.
void reorderFocused(ViewModel &vm, int delta, const SysMetrics &sys);
// The page keys: with the Proc focus the selection moves a screenful (dir >
// 0 down); elsewhere they reorder (reorderFocused).
void pageFocused(ViewModel &vm, int dir, const SysMetrics &sys);
// Clears the focused panel's user order (Disk or Net).
void clearFocusedOrder(ViewModel &vm);
// The window changed size: scroll offsets and selection indices start
// over; the panels find the selected items again by name on the next frame.
void windowResized(ViewModel &vm);
// The process panel: the next order (in its natural direction), the other
// direction, tree mode on or off, the panel shown or hidden, the filter
// text (empty: every process).
void cycleProcSort(ViewModel &vm);
void reverseProcSort(ViewModel &vm);
void toggleProcTree(ViewModel &vm);
void toggleProcPanel(ViewModel &vm);
void setProcFilter(ViewModel &vm, const std::string &text);
// History graphs on or off.
void toggleGraphs(ViewModel &vm);
// The process the Proc panel's selection is on in the last frame: false
// when the panel is not on screen or has no rows.
bool selectedProcess(const ViewModel &vm, int32_t &pid, std::string &name);
// Opens or closes the help overlay.
void showHelp(ViewModel &vm, bool shown);

// One pointer event with button 1's pressed and released bits at screen
// row `row`: a press on a divider starts a drag, on a panel focuses it and
// selects (or toggles) the row under it; movement while dragging resizes.
// Returns true when the screen should be redrawn.
bool pointerEvent(ViewModel &vm, int row, bool pressed, bool released, const SysMetrics &sys);
// A wheel notch (steps -1 up, 1 down) over screen row `row` scrolls the
// panel drawn there by one row, focus and selection unchanged; true when it
// moved.
bool wheelEvent(ViewModel &vm, int row, int steps, const SysMetrics &sys);

// Keeps the scroll offsets and selections within the rows of `sys`.
void clampScrolls(ViewModel &vm, const SysMetrics &sys);

// The remembered names of the selected disk row and interface, from the
// selection indices.
void syncDiskSelName(ViewState &v, const SysMetrics &sys);
void syncNetSelName(ViewState &v, const SysMetrics &sys);
void toggleDiskExpanded(ViewState &v, uint64_t disk, const SysMetrics &sys);
void diskMoveSelected(ViewState &v, const SysMetrics &sys, int delta);
void netMoveSelected(ViewState &v, const SysMetrics &sys, int delta);
// Swaps the first entry equal to name with the one delta places away; false
// when name is missing or the target is outside the list.
bool moveItem(std::vector<std::string> &list, const std::string &name, int delta);
// Puts the disks into the user order and brings both order lists up to date
// with the names in the sample.
void applyDisplayOrders(ViewState &v, SysMetrics &sys);
