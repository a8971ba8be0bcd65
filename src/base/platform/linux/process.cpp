// Process facts on Linux: getenv, getcwd and getpid.
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "base/process.h"

bool environmentHas(const char *name) {
    return std::getenv(name) != nullptr;
}

std::string currentFolder() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}
