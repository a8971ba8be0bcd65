#include "ui/view_state.h"

namespace {
ViewState g_view;
Thresholds g_thresholds;
FrameLayout g_shownLayout;
} // namespace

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
    const int next = ((at + steps) % kPanelCount + kPanelCount) % kPanelCount;
    return kPanels[next].focus;
}

ViewState &view() {
    return g_view;
}

Thresholds &thresholds() {
    return g_thresholds;
}

FrameLayout &shownLayout() {
    return g_shownLayout;
}

void resetThresholds() {
    g_thresholds = Thresholds{};
}

void resetShownLayout() {
    g_shownLayout = FrameLayout{};
}

void resetViewState() {
    g_view = ViewState{};
    resetThresholds();
    resetShownLayout();
}
