#include "ui/view_state.h"

namespace {
ViewState g_view;
Thresholds g_thresholds;
FrameLayout g_shownLayout;
} // namespace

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
