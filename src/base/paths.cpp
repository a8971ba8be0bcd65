/*
 * Derives the settings and themes paths from configDir(), so both move together.
 */
#include "base/paths.h"

#include "base/files.h"

std::string configPath() {
    return configDir() + "/tarn.conf";
}

std::string themesDir() {
    return configDir() + "/themes";
}

void ensureConfigDir() {
    makeDirs(configDir());
}
