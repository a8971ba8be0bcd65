// Host name (gethostname) and the header clock text (local time).
#include <ctime>
#include <unistd.h>

#include "metrics/host.h"

std::string hostname() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "localhost";
    return buf;
}

std::string currentTimeString() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&now, &tm)) return {};
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S", &tm);
    return std::string(buf, n);
}
