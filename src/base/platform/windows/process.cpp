// Process facts on Windows: _putenv_s, GetCurrentDirectoryA and
// GetCurrentProcessId.
#include <windows.h>

#include <cstdlib>

#include "base/process.h"

void setEnvironment(const std::string &name, const std::string &value) {
    _putenv_s(name.c_str(), value.c_str());
}

std::string currentFolder() {
    char buf[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

unsigned long processId() {
    return GetCurrentProcessId();
}
