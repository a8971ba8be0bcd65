// The per-user folder on Windows: %APPDATA%\tarn, else the relative folder
// "tarn".
#include <cstdlib>

#include "base/paths.h"

std::string configDir() {
    const char *appdata = std::getenv("APPDATA");
    if (appdata && *appdata) return std::string(appdata) + "\\tarn";
    return "tarn";
}
