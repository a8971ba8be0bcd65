#include "base/paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

std::string configDir() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/tarn";
    const char *home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/tarn";
    return "tarn";
}

std::string configPath() {
    return configDir() + "/tarn.conf";
}

std::string themesDir() {
    return configDir() + "/themes";
}

void ensureConfigDir() {
    std::string dir = configDir();
    // Create each missing component in turn, like mkdir -p.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            std::string part = dir.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        }
    }
}
