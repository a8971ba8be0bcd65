// The view model's actions mark the saved settings they change, and only
// those: whoever ran the action (the user or a relay) then owns them.
#include <gtest/gtest.h>

#include <functional>

#include "keys/keys_sample.h"
#include "ui/view_model.h"

namespace {

class ViewModelChanges : public InteractionTest {
protected:
    void SetUp() override {
        InteractionTest::SetUp();
        layout();
    }

    SysMetrics sys = sample();
};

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
             resizeFocused(vm, -2);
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
             pointerEvent(vm, 10, false, true, s);
         },
         kSettingNetH},
        {"a window resize", kFocusDisk,
         [](ViewModel &vm, const SysMetrics &) { windowResized(vm); }, 0},
    };
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.what);
        resetInteraction();
        layout();
        view().focus = c.focus;
        c.action(vm(), sys);
        EXPECT_EQ(takeChanges(vm()), c.marked);
        EXPECT_EQ(takeChanges(vm()), 0u) << "taking the changes clears them";
    }
}

} // namespace
