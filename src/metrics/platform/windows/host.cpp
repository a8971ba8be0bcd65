// Computer name (GetComputerNameA) and the header clock text (local time).
#include <windows.h>

#include <ctime>

#include "metrics/host.h"
#include "metrics/platform/readers.h"
#include "metrics/platform/windows/win_state.h"

std::string hostname() {
    char buf[256] = {};
    DWORD size = sizeof buf;
    if (!GetComputerNameA(buf, &size) || buf[0] == '\0') return "windows";
    return std::string(buf, size);
}

void readHostName(ReaderState &rs, std::string &out) {
    if (rs.host.empty()) rs.host = hostname();
    out = rs.host;
}

bool loadIsUtilisation() {
    return true;
}

std::string currentTimeString() {
    const __time64_t now = _time64(nullptr);
    std::tm tm{};
    if (_localtime64_s(&tm, &now) != 0) return {};
    // The C runtime's "C" locale: English day and month names.
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S", &tm);
    return std::string(buf, n);
}
