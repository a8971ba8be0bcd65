// The settings file: read once at start-up, rewritten at the end of every
// terminal-mode run, keeping every line it does not manage as it was.
#pragma once

#include <string>
#include <vector>

// Reads configPath() into the view-state, threshold, theme and network
// settings. A missing file changes nothing; bad values are skipped.
void loadConfig();
// Rewrites configPath() from the globals: the managed block first, then every
// kept line in its order. Atomic (temporary file + rename), mode 0600.
// Failures are silent.
void saveConfig();
// Splits at ",", trims each piece and keeps the non-empty ones in order.
std::vector<std::string> parseNameList(const std::string &text);
// True for the keys saveConfig writes itself.
bool isManagedKey(const std::string &key);
