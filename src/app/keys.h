// Keyboard and mouse input: maps each key and mouse event to an action of
// the view model (ui/view_model.h), the network keys or the theme
// (ui/theme.h), and the one-line prompt.
#pragma once

#include <string>

#include "metrics/model_fwd.h"

class SysMonitor;
struct App;
struct ViewModel;
namespace ui {
class Terminal;
}

// Applies one key (a byte or a curses key code); sys is the displayed
// sample, monitor the local sampler (reset by the disconnect key). The
// scroll clamp runs after every key.
void handleKeys(App &app, int key, SysMonitor &monitor, const SysMetrics &sys);

// Reads the terminal's pending mouse event and hands it to the view model;
// false when nothing needs a redraw (or the event could not be read).
bool handleMouseEvent(ui::Terminal &term, ViewModel &vm, const SysMetrics &sys);

// Edits one line on the bottom row; true when the text is non-empty.
// cancelled is set when Escape ended the edit.
// masked: the text typed is drawn as '*' (a token).
bool promptInput(ui::Terminal &term, const std::string &prompt, std::string &text, bool &cancelled,
                 bool masked = false);
// One key of the prompt editor; true when the key ends the edit.
bool promptEditKey(int key, std::string &text, bool &cancelled);
