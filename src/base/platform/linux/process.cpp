// Process facts on Linux: setenv, getcwd and getpid.
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "base/process.h"

void setEnvironment(const std::string &name, const std::string &value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::string currentFolder() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}
