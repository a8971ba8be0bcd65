// The machine's name and the header clock text.
#pragma once

#include <string>

// The host name; "localhost" when it cannot be read.
std::string hostname();
// True where the three load figures are averages of the CPU utilisation in
// percent, the platform having no run-queue load of its own.
bool loadIsUtilisation();
// Local time as "%a %b %d %H:%M:%S", e.g. "Thu Dec 31 05:20:48".
std::string currentTimeString();
