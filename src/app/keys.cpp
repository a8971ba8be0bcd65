/*
 * Turns one key or mouse event into a change of the view model, the network roles or the theme,
 * and leaves drawing to the caller. Screen keys come through dispatchKey, which takes quit, help
 * and the prompts for itself first. A relay's "key" command calls handleKeys directly, so a case
 * added here is open to relays unless that command refuses it.
 */
#include "app/keys.h"

#include "app/app.h"
#include "app/net_control.h"
#include "ui/terminal.h"
#include "ui/theme.h"
#include "ui/view_model.h"

void handleKeys(App &app, int key, SysMonitor &monitor, const SysMetrics &sys) {
    ViewModel &vm = app.ui.model;
    switch (key) {
    case '\t':
        focusStep(vm, 1);
        break;
    case ui::kKeyBackTab:
        focusStep(vm, -1);
        break;
    case 'j':
    case ui::kKeyDown:
        scrollFocused(vm, 1, sys);
        break;
    case 'k':
    case ui::kKeyUp:
        scrollFocused(vm, -1, sys);
        break;
    case ' ':
        toggleFocused(vm, sys);
        break;
    // On a US keyboard '=' is '+' without Shift, so growing works either way.
    case '+':
    case '=':
    case ']':
        resizeFocused(vm, 1);
        break;
    case '-':
    case '[':
    case '_':
        resizeFocused(vm, -1);
        break;
    case ui::kKeyPageDown:
        pageFocused(vm, 1, sys);
        break;
    case ui::kKeyPageUp:
        pageFocused(vm, -1, sys);
        break;
    case 'o':
        cycleProcSort(vm);
        break;
    case 'O':
        reverseProcSort(vm);
        break;
    case 't':
        toggleProcTree(vm);
        break;
    case 'p':
        toggleProcPanel(vm);
        break;
    case 'g':
        toggleGraphs(vm);
        break;
    case 'r':
        clearFocusedOrder(vm);
        break;
    case 'c':
        keyConnect(app);
        break;
    case 'd':
        keyDisconnect(app, monitor);
        break;
    case 's':
        keyServe(app);
        break;
    case ui::kKeyF10:
        ui::nextTheme(app.terminal, app.ui.themes);
        break;
    default:
        break;
    }
    // Cases must break, not return, to reach this.
    clampScrolls(vm, sys);
}

bool handleMouseEvent(ui::Terminal &term, ViewModel &vm, const SysMetrics &sys) {
    ui::MouseEvent ev;
    if (!term.readMouse(ev)) return false;
    // A non-zero wheel wins: press and release flags of the same event are then ignored.
    if (ev.wheel != 0) return wheelEvent(vm, ev.row, ev.wheel, sys);
    return pointerEvent(vm, ev.row, ev.pressed, ev.released, sys);
}
