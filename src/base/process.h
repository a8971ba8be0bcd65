// Facts and settings of the running process that differ per platform
// (base/platform/<os>/).
#pragma once

#include <string>

// Sets an environment variable of this process (replacing its value).
void setEnvironment(const std::string &name, const std::string &value);
// The current folder; empty when it cannot be read.
std::string currentFolder();
unsigned long processId();
