// Host name (gethostname) and the header clock text (local time).
#include <ctime>
#include <locale.h>
#include <unistd.h>

#include "metrics/host.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/readers.h"

std::string hostname() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "localhost";
    return buf;
}

// The kernel signals each change of the host name (in any UTS namespace) to
// pollers of this file; without /proc the name is looked up every cycle.
void readHostName(ReaderState &rs, std::string &out) {
    // Asked on every call, so the file is open (and watched) from the first;
    // its path is made once.
    if (rs.hostPath.empty()) rs.hostPath = rs.roots().proc + "/sys/kernel/hostname";
    const bool changed = rs.hostFile.changed(rs.hostPath);
    if (!rs.haveHost || changed) {
        rs.host = hostname();
        rs.haveHost = true;
    }
    out = rs.host;
}

bool loadIsUtilisation() {
    return false;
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
