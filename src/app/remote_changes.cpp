#include "app/remote_changes.h"

#include <map>
#include <string>

namespace {

struct State {
    // Per managed key: the user's value of a setting a remote command changed.
    std::map<std::string, ManagedValue> userValue;
    std::vector<ManagedValue> before;
    int remoteDepth = 0;
    int userDepth = 0;
};

// Never destroyed: the settings save runs at process exit, after the
// statics made later than its registration are gone.
State &state() {
    static State *s = new State;
    return *s;
}

} // namespace

void remoteChangeBegin() {
    State &s = state();
    if (s.remoteDepth++ == 0) s.before = managedValues();
}

void remoteChangeEnd() {
    State &s = state();
    if (s.remoteDepth == 0 || --s.remoteDepth != 0) return;
    const std::vector<ManagedValue> after = managedValues();
    for (size_t i = 0; i < after.size() && i < s.before.size(); ++i)
        if (!(after[i] == s.before[i])) s.userValue.try_emplace(after[i].key, s.before[i]);
}

void userChangeBegin() {
    State &s = state();
    if (s.userDepth++ == 0 && !s.userValue.empty()) s.before = managedValues();
}

void userChangeEnd() {
    State &s = state();
    if (s.userDepth == 0 || --s.userDepth != 0 || s.userValue.empty()) return;
    const std::vector<ManagedValue> after = managedValues();
    for (size_t i = 0; i < after.size() && i < s.before.size(); ++i)
        if (!(after[i] == s.before[i])) s.userValue.erase(after[i].key);
}

std::vector<ManagedValue> userManagedValues() {
    std::vector<ManagedValue> values = managedValues();
    for (ManagedValue &v : values) {
        auto it = state().userValue.find(v.key);
        if (it != state().userValue.end()) v = it->second;
    }
    return values;
}

void resetRemoteChanges() {
    State &s = state();
    s.userValue.clear();
    s.before.clear();
    s.remoteDepth = 0;
    s.userDepth = 0;
}
