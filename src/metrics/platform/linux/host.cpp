// Host name (gethostname) and the header clock text (local time).
#include <ctime>
#include <locale.h>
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
    // The terminal code switches the process to the user's locale for UTF-8;
    // the clock keeps the fixed English names and width of "Thu Dec 31".
    static locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    char buf[64];
    size_t n = cLocale ? ::strftime_l(buf, sizeof buf, "%a %b %d %H:%M:%S", &tm, cLocale)
                       : std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S", &tm);
    return std::string(buf, n);
}
