// Process facts on Windows: getenv, GetCurrentDirectoryA,
// GetCurrentProcessId and strerror_s.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "base/process.h"

bool environmentHas(const char *name) {
    return std::getenv(name) != nullptr;
}

std::string currentFolder() {
    char buf[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    // The call returns the length without the terminator on success, 0 on failure, and the needed
    // size when buf is too small, so only a count between these bounds means that buf holds a
    // path.
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

unsigned long processId() {
    return GetCurrentProcessId();
}

std::string errorText(int errnum) {
    char buf[256];
    if (strerror_s(buf, sizeof buf, errnum) != 0) return "error " + std::to_string(errnum);
    return buf;
}

void yieldThisThreadToOthers() {
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}
