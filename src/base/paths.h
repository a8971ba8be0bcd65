// Where the per-user files live. configDir is the platform's part
// (base/platform/<os>/): on Linux $XDG_CONFIG_HOME/tarn, else
// $HOME/.config/tarn, else the relative folder "tarn".
#pragma once

#include <string>

std::string configDir();
std::string configPath(); // configDir() + "/tarn.conf"
std::string themesDir();  // configDir() + "/themes"
// Creates configDir() (and its parents) with mode 0700; failures are ignored.
void ensureConfigDir();

// Where the debug log and the crash reports belong (platform part): on Linux
// $XDG_STATE_HOME/tarn, else $HOME/.local/state/tarn; empty when neither
// variable holds an absolute path.
std::string stateDir();
