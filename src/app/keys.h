// Keyboard and mouse handling over the view state (focus, heights, scroll
// offsets, selections, expansion, user order), the one-line prompt, and the
// order and selection helpers that drawing and sampling share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/model.h"

class SysMonitor;
struct App;

// Applies one key (a byte or a curses key code) to the view state; sys is the
// displayed sample, monitor the local sampler (reset by the disconnect key).
// The scroll clamp runs after every key.
void handleKeys(App &app, int key, SysMonitor &monitor, const SysMetrics &sys);

// The focused panel's actions, shared by the keys and a relay's commands.
// Scroll (dir > 0 down, else up): the CPU grid, or the Disk / Net selection.
void scrollFocused(int dir, const SysMetrics &sys);
// Space: collapses or expands the CPU grid, or toggles the selected disk.
void toggleFocused(const SysMetrics &sys);
// One row a step, grown (steps > 0) or shrunk; a quit request ends it early.
void resizeFocused(long long steps);
// Moves the selected disk or interface delta places in the user order.
void reorderFocused(int delta, const SysMetrics &sys);

// Mouse handling for one event with button 1's pressed and released bits.
// Returns true when the screen should be redrawn.
bool handleMouse(int row, bool pressed, bool released, const SysMetrics &sys);
// Reads the pending curses mouse event and handles it; false when nothing
// needs a redraw (or the event could not be read).
bool handleMouseEvent(const SysMetrics &sys);
// Asks curses (and the terminal) for button-1 presses, releases and pointer
// movement, as the divider drag needs.
void enableMouse();

// Edits one line on the bottom row; true when the text is non-empty.
// cancelled is set when Escape ended the edit.
bool promptInput(const std::string &prompt, std::string &text, bool &cancelled);
// One key of the prompt editor; true when the key ends the edit.
bool promptEditKey(int key, std::string &text, bool &cancelled);

void clampScrolls(const SysMetrics &sys);
void syncDiskSelName(const SysMetrics &sys);
void syncNetSelName(const SysMetrics &sys);
void toggleDiskExpanded(uint64_t disk, const SysMetrics &sys);
void diskMoveSelected(const SysMetrics &sys, int delta);
void netMoveSelected(const SysMetrics &sys, int delta);
// Swaps the first entry equal to name with the one delta places away; false
// when name is missing or the target is outside the list.
bool moveItem(std::vector<std::string> &list, const std::string &name, int delta);
// Clears the focused panel's user order (Disk or Net).
void resetPanelOrder();
// Puts the disks into the user order and brings both order lists up to date
// with the names in the sample.
void applyDisplayOrders(SysMetrics &sys);
