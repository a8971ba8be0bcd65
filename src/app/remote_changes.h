// What the settings file keeps of a run: the user's own values. A relay's
// commands change the running state (focus, panel heights, theme, serving),
// but what they changed is not written back; a later key or mouse action of
// the user on the same setting makes it the user's again. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/settings.h"

struct App;

// Per managed key, the user's value of a setting a relay's command changed,
// and the bracket of the action running now.
struct RemoteChanges {
    std::map<std::string, ManagedValue> userValue;
    std::vector<ManagedValue> before;
    int remoteDepth = 0;
    int userDepth = 0;
};

// Brackets one remote command: settings it changes are remembered with the
// value they had before (the first remote change of a setting keeps the
// user's value).
void remoteChangeBegin(App &app);
void remoteChangeEnd(App &app);
// Brackets one user action (a key, a mouse event, a prompt): settings it
// changes are the user's again.
void userChangeBegin(App &app);
void userChangeEnd(App &app);

// managedValues() with every remotely changed setting set back to the
// user's value: what saveConfig writes.
std::vector<ManagedValue> userManagedValues(const App &app);

// Runs `action` between the begin and end of a remote command.
template <typename F> void asRemoteCommand(App &app, F &&action) {
    remoteChangeBegin(app);
    action();
    remoteChangeEnd(app);
}
// Runs `action` between the begin and end of a user action.
template <typename F> auto asUserAction(App &app, F &&action) {
    userChangeBegin(app);
    struct End {
        App &app;
        ~End() { userChangeEnd(app); }
    } end{app};
    return action();
}
