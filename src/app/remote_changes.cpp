/*
 * Decides whose value of a managed setting gets saved. Actions leave marks in the view model, the
 * theme list and the changed list; settling takes all three and, per marked key, either stores the
 * value from before the action or forgets the stored one. userManagedValues then lays the stored
 * values over the current ones. Old marks must be dropped before an action runs, or they would be
 * settled under the wrong origin.
 */
#include "app/remote_changes.h"

#include "app/app.h"
#include "ui/theme.h"
#include "ui/view_model.h"

namespace {

// The managed keys of the view model's settings.
struct ViewKey {
    unsigned setting;
    const char *key;
};
constexpr ViewKey kViewKeys[] = {
    {kSettingFocus, "focus"},
    {kSettingCpuH, "cpu_h"},
    {kSettingNetH, "net_h"},
    {kSettingCpuCollapsed, "cpu_collapsed"},
    {kSettingExpandedDisks, "expanded_disks"},
    {kSettingDiskOrder, "disk_order"},
    {kSettingNetOrder, "net_order"},
    {kSettingProcH, "proc_h"},
    {kSettingProcPanel, "proc_panel"},
    {kSettingProcSort, "proc_sort"},
    {kSettingProcReverse, "proc_reverse"},
    {kSettingProcTree, "proc_tree"},
    {kSettingGraphs, "graphs"},
};

// try_emplace keeps an existing entry: if the user had cpu_h 8 and a relay sets 10, then 12, the
// stored value stays 8. A key absent from before stores nothing.
void settleKey(RemoteChanges &rc, Origin origin, const std::string &key,
               const std::vector<ManagedValue> &before) {
    if (origin == Origin::User) {
        rc.userValue.erase(key);
        return;
    }
    for (const ManagedValue &v : before) {
        if (v.key == key) {
            rc.userValue.try_emplace(key, v);
            return;
        }
    }
}

} // namespace

void markChanged(App &app, const std::string &key) {
    app.remoteChanges.changed.push_back(key);
}

void dropChanges(App &app) {
    app.remoteChanges.changed.clear();
    takeChanges(app.ui.model);
    ui::takeThemeChange(app.ui.themes);
}

void settleChanges(App &app, Origin origin, const std::vector<ManagedValue> &before) {
    RemoteChanges &rc = app.remoteChanges;
    const unsigned view = takeChanges(app.ui.model);
    for (const ViewKey &k : kViewKeys)
        if (view & k.setting) settleKey(rc, origin, k.key, before);
    if (ui::takeThemeChange(app.ui.themes)) settleKey(rc, origin, "theme", before);
    // A key may already have been settled above; a second pass with the same origin and before
    // changes nothing.
    for (const std::string &key : rc.changed) settleKey(rc, origin, key, before);
    rc.changed.clear();
}

// A key missing from before counts as changed, and so does one whose present flag alone differs.
void markDifferences(App &app, const std::vector<ManagedValue> &before) {
    for (const ManagedValue &now : managedValues(app)) {
        bool same = false;
        for (const ManagedValue &was : before)
            if (was.key == now.key) same = was == now;
        if (!same) markChanged(app, now.key);
    }
}

std::vector<ManagedValue> userManagedValues(const App &app) {
    std::vector<ManagedValue> values = managedValues(app);
    for (ManagedValue &v : values) {
        auto it = app.remoteChanges.userValue.find(v.key);
        // Text and present flag are replaced together, so a value the user had not set stays out
        // of the save even while the run uses one.
        if (it != app.remoteChanges.userValue.end()) v = it->second;
    }
    return values;
}
