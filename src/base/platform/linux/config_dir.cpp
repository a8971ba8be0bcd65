// The per-user folders on Linux: settings in $XDG_CONFIG_HOME/tarn, else
// $HOME/.config/tarn, else the relative folder "tarn"; the log in
// $XDG_STATE_HOME/tarn, else $HOME/.local/state/tarn.
#include <cstdlib>

#include "base/paths.h"

std::string stateDir() {
    // Only absolute paths count: a relative one would depend on the folder
    // tarn happens to be started in.
    const char *xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/tarn";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/tarn";
    return "";
}

std::string configDir() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/tarn";
    const char *home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/tarn";
    return "tarn";
}
