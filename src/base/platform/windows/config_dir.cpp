// The per-user folder on Windows: %APPDATA%\tarn, else the relative folder
// "tarn".
#include <cstdlib>

#include "base/paths.h"

// No state folder: the log and crash reports stay in the current folder.
std::string stateDir() {
    return "";
}

std::string configDir() {
    const char *appdata = std::getenv("APPDATA");
    if (appdata && *appdata) return std::string(appdata) + "\\tarn";
    return "tarn";
}
