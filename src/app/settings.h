// The settings file: read once at start-up, rewritten at the end of every
// terminal-mode loop, keeping every line it does not manage as it was.
#pragma once

#include <string>
#include <vector>

struct App;

// Reads configPath() into the view-state, threshold, theme and network
// settings. A missing file changes nothing; bad values are skipped. Each
// line that is ignored (an unknown key, a line without "=", a value that
// cannot be read) is logged with its number; returns how many there were.
int loadConfig(App &app);
// The start-up hint for that count ("tarn.conf: 2 lines ignored, see the
// log"), or "" for none.
std::string ignoredLinesHint(int ignored);
// Rewrites configPath() from the user's own values (userManagedValues(): the
// application's values, except what a remote command changed): the managed block first, then every
// kept line in its order. Atomic (temporary file + rename), mode 0600.
// Failures are silent.
void saveConfig(const App &app);
// One managed line as saveConfig would write it: "key = text", left out
// when not present.
struct ManagedValue {
    std::string key;
    std::string text;
    bool present = true;
    bool operator==(const ManagedValue &) const = default;
};
// The managed lines of the current state, in the order they are written.
std::vector<ManagedValue> managedValues(const App &app);

// Splits at ",", trims each piece and keeps the non-empty ones in order.
std::vector<std::string> parseNameList(const std::string &text);
// True for the keys saveConfig writes itself.
bool isManagedKey(const std::string &key);
