// What the settings file keeps of a run: the user's own values. A relay's
// commands change the running state (focus, panel heights, theme, serving),
// but what they changed is not written back; a later key or mouse action of
// the user on the same setting makes it the user's again. Main thread only.
#pragma once

#include <vector>

#include "app/settings.h"

// Brackets one remote command: settings it changes are remembered with the
// value they had before (the first remote change of a setting keeps the
// user's value).
void remoteChangeBegin();
void remoteChangeEnd();
// Brackets one user action (a key, a mouse event, a prompt): settings it
// changes are the user's again.
void userChangeBegin();
void userChangeEnd();

// managedValues() with every remotely changed setting set back to the
// user's value: what saveConfig writes.
std::vector<ManagedValue> userManagedValues();

// Forgets every remote change (tests, and start-up after the settings are read).
void resetRemoteChanges();

// Runs `action` between the begin and end of a remote command.
template <typename F> void asRemoteCommand(F &&action) {
    remoteChangeBegin();
    action();
    remoteChangeEnd();
}
// Runs `action` between the begin and end of a user action.
template <typename F> auto asUserAction(F &&action) {
    userChangeBegin();
    struct End {
        ~End() { userChangeEnd(); }
    } end;
    return action();
}
