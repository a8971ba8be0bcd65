#include "app/paths.h"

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

std::string configPath() { return configDir() + "/tarn.conf"; }

std::string themesDir() { return configDir() + "/themes"; }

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

std::string trimStr(const std::string &text) {
    const char *ws = " \t\r\n";
    size_t b = text.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(ws);
    return text.substr(b, e - b + 1);
}
