#include "app/remote_changes.h"

#include "app/app.h"

void remoteChangeBegin(App &app) {
    RemoteChanges &s = app.remoteChanges;
    if (s.remoteDepth++ == 0) s.before = managedValues(app);
}

void remoteChangeEnd(App &app) {
    RemoteChanges &s = app.remoteChanges;
    if (s.remoteDepth == 0 || --s.remoteDepth != 0) return;
    const std::vector<ManagedValue> after = managedValues(app);
    for (size_t i = 0; i < after.size() && i < s.before.size(); ++i)
        if (!(after[i] == s.before[i])) s.userValue.try_emplace(after[i].key, s.before[i]);
}

void userChangeBegin(App &app) {
    RemoteChanges &s = app.remoteChanges;
    if (s.userDepth++ == 0 && !s.userValue.empty()) s.before = managedValues(app);
}

void userChangeEnd(App &app) {
    RemoteChanges &s = app.remoteChanges;
    if (s.userDepth == 0 || --s.userDepth != 0 || s.userValue.empty()) return;
    const std::vector<ManagedValue> after = managedValues(app);
    for (size_t i = 0; i < after.size() && i < s.before.size(); ++i)
        if (!(after[i] == s.before[i])) s.userValue.erase(after[i].key);
}

std::vector<ManagedValue> userManagedValues(const App &app) {
    std::vector<ManagedValue> values = managedValues(app);
    for (ManagedValue &v : values) {
        auto it = app.remoteChanges.userValue.find(v.key);
        if (it != app.remoteChanges.userValue.end()) v = it->second;
    }
    return values;
}
