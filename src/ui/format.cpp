#include "ui/format.h"

#include <charconv>
#include <cstdio>

namespace {

// "%.0f" or "%.1f" of bytes / 2^shift followed by unit, without going
// through printf: the quotient is exact, and a remainder of exactly one
// half rounds to even, as printf does with the exact binary value.
std::string scaled(uint64_t bytes, int shift, bool oneDecimal, char unit) {
    const unsigned __int128 num = static_cast<unsigned __int128>(bytes) * (oneDecimal ? 10 : 1);
    const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << shift) - 1;
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    uint64_t q = static_cast<uint64_t>(num >> shift);
    const unsigned __int128 rem = num & mask;
    if (rem > half || (rem == half && (q & 1))) ++q;
    char buf[32];
    char *end = std::to_chars(buf, buf + sizeof buf, oneDecimal ? q / 10 : q).ptr;
    if (oneDecimal) {
        *end++ = '.';
        *end++ = static_cast<char>('0' + q % 10);
    }
    *end++ = unit;
    return std::string(buf, end);
}

} // namespace

std::string fmtMem(uint64_t bytes) {
    // Above 2^53 the value printf sees is the rounded double; keep its text.
    if (bytes >= (uint64_t{1} << 53)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1fG", static_cast<double>(bytes) / 1073741824.0);
        return buf;
    }
    if (bytes >= (uint64_t{1} << 30)) return scaled(bytes, 30, true, 'G');
    if (bytes >= (uint64_t{1} << 20)) return scaled(bytes, 20, false, 'M');
    return scaled(bytes, 10, false, 'K');
}

double clampShown(double value, double lo, double hi) {
    if (!(value >= lo)) return lo; // NaN too
    return value > hi ? hi : value;
}

std::string fmtRate(double rate) {
    // Up to 999 TB/s; a remote's 1e300 or NaN shows as a bounded figure.
    rate = clampShown(rate, -1e15, 1e15);
    char buf[48];
    // One decimal in every unit, so that rates side by side read alike.
    if (rate >= 1e9)
        std::snprintf(buf, sizeof buf, "%.1fG", rate / 1e9);
    else if (rate >= 1e6)
        std::snprintf(buf, sizeof buf, "%.1fM", rate / 1e6);
    else if (rate >= 1000)
        std::snprintf(buf, sizeof buf, "%.1fK", rate / 1000);
    else
        std::snprintf(buf, sizeof buf, "%.0fB", rate);
    return buf;
}
