// What the settings file keeps of a run: the user's own values. A relay's
// commands change the running state (focus, panel heights, theme, serving),
// but what they changed is not written back; a later key or mouse action of
// the user on the same setting makes it the user's again. Main thread only.
//
// Every action runs on behalf of an origin (the user or a relay) and marks
// the settings it changes: the view model's actions in ViewModel::changed,
// the theme's in ThemeList::changed, the network actions with markChanged.
// When the action is done, the marked settings become the origin's.
#pragma once

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "app/settings.h"

struct App;

enum class Origin { User, Relay };

struct RemoteChanges {
    // Per managed key, the user's value of a setting a relay changed.
    std::map<std::string, ManagedValue> userValue;
    // Managed keys the running action changed outside the view model.
    std::vector<std::string> changed;
};

// The running action changed the managed setting `key`.
void markChanged(App &app, const std::string &key);
// Forgets the marks of changes no action has settled.
void dropChanges(App &app);

// Settles the changes the action that just ran made on behalf of
// `origin`: a relay's keep the user's values from `before` (the managed
// values before the action; the first relay change of a setting keeps the
// user's value), the user's make the settings the user's again.
void settleChanges(App &app, Origin origin, const std::vector<ManagedValue> &before);

// managedValues() with every remotely changed setting set back to the
// user's value: what saveConfig writes.
std::vector<ManagedValue> userManagedValues(const App &app);

// Runs `action` on behalf of `origin` and settles what it changed.
template <typename F> auto runAction(App &app, Origin origin, F &&action) {
    std::vector<ManagedValue> before;
    if (origin == Origin::Relay) before = managedValues(app);
    dropChanges(app);
    if constexpr (std::is_void_v<decltype(action())>) {
        action();
        settleChanges(app, origin, before);
    } else {
        auto result = action();
        settleChanges(app, origin, before);
        return result;
    }
}

// Marks every managed setting whose value differs from `before`.
void markDifferences(App &app, const std::vector<ManagedValue> &before);

// Runs `action` so that what it changes holds for this run only: the save
// writes the values from before it (the command line's roles), unless a
// later user action changes them again.
template <typename F> void asRunOnlyChange(App &app, F &&action) {
    const std::vector<ManagedValue> before = managedValues(app);
    dropChanges(app);
    action();
    markDifferences(app, before);
    settleChanges(app, Origin::Relay, before);
}
