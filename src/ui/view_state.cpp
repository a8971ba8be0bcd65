/*
 * Linear searches of kPanels, whose order also sets where focus moves next.
 */
#include "ui/view_state.h"

const PanelInfo &panelInfo(Focus focus) {
    for (const PanelInfo &p : kPanels)
        if (p.focus == focus) return p;
    return kPanels[kPanelCount - 1]; // a value outside the set reads as the last panel
}

bool focusByName(std::string_view name, Focus &focus) {
    for (const PanelInfo &p : kPanels) {
        if (name == p.name) {
            focus = p.focus;
            return true;
        }
    }
    return false;
}

Focus focusAfter(Focus focus, int steps) {
    int at = 0;
    while (at < kPanelCount && kPanels[at].focus != focus) ++at;
    // The remainder keeps the sign of at + steps, so adding kPanelCount wraps backward moves: 0 -
    // 1 gives -1, then 3.
    const int next = ((at + steps) % kPanelCount + kPanelCount) % kPanelCount;
    return kPanels[next].focus;
}
