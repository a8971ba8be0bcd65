// The per-user folder on Linux: $XDG_CONFIG_HOME/tarn, else
// $HOME/.config/tarn, else the relative folder "tarn".
#include <cstdlib>

#include "base/paths.h"

std::string configDir() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/tarn";
    const char *home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/tarn";
    return "tarn";
}
