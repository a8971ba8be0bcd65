#include "ui/format.h"

#include <cstdio>

std::string fmtMem(uint64_t bytes) {
    char buf[32];
    const double b = static_cast<double>(bytes);
    if (bytes >= (uint64_t{1} << 30))
        std::snprintf(buf, sizeof buf, "%.1fG", b / 1073741824.0);
    else if (bytes >= (uint64_t{1} << 20))
        std::snprintf(buf, sizeof buf, "%.0fM", b / 1048576.0);
    else
        std::snprintf(buf, sizeof buf, "%.0fK", b / 1024.0);
    return buf;
}

std::string fmtRate(double rate) {
    char buf[48];
    if (rate >= 1e9)
        std::snprintf(buf, sizeof buf, "%.2fG", rate / 1e9);
    else if (rate >= 1e6)
        std::snprintf(buf, sizeof buf, "%.2fM", rate / 1e6);
    else if (rate >= 1000)
        std::snprintf(buf, sizeof buf, "%.1fK", rate / 1000);
    else
        std::snprintf(buf, sizeof buf, "%.0fB", rate);
    return buf;
}
