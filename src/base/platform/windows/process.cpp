// Process facts on Windows: getenv, GetCurrentDirectoryA and
// GetCurrentProcessId.
#include <windows.h>

#include <cstdlib>

#include "base/process.h"

bool environmentHas(const char *name) {
    return std::getenv(name) != nullptr;
}

std::string currentFolder() {
    char buf[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

unsigned long processId() {
    return GetCurrentProcessId();
}
