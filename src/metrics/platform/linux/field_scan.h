// Field scanning for the /proc parsers, inline so a line's counters are read
// in one pass over its text without a call per field.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/strings.h"

// The next blank-separated field of rest as a decimal counter:
// parseU64(nextField(rest), value) for every input, rest advanced the same
// way. Up to 19 plain digits (which always fit) are read here; any other
// field (a sign, a letter, a carriage return, 20 digits or more) is left to
// parseU64.
inline bool takeU64(std::string_view &rest, uint64_t &value) {
    const char *p = rest.data();
    const char *const end = p + rest.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const char *const from = p;
    uint64_t v = 0; // wraps past 19 digits; such a field goes to parseU64
    unsigned d = 0;
    while (p < end && (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
        v = v * 10 + d;
        ++p;
    }
    const bool digitsOnly = p == end || *p == ' ' || *p == '\t';
    if (!digitsOnly || p - from > 19) {
        while (p < end && *p != ' ' && *p != '\t') ++p;
        rest = std::string_view(p, static_cast<size_t>(end - p));
        return parseU64(std::string_view(from, static_cast<size_t>(p - from)), value);
    }
    rest = std::string_view(p, static_cast<size_t>(end - p));
    if (p == from) return false; // no field left
    value = v;
    return true;
}

// The next blank-separated field of rest as a number:
// parseDouble(nextField(rest), value) for every input, rest advanced the
// same way. A plain decimal of at most 15 digits ("0.52", "86400.55") is a
// mantissa and a power of ten that are both exact as doubles, so one
// division rounds it as parseDouble does; any other field (a sign, an
// exponent, more digits) is left to parseDouble.
inline bool takeDouble(std::string_view &rest, double &value) {
    static constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char *p = rest.data();
    const char *const end = p + rest.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const char *const from = p;
    uint64_t m = 0;
    int digits = 0, before = -1; // digits before the point; -1: no point yet
    bool plain = true;
    for (; p < end && *p != ' ' && *p != '\t'; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (d <= 9 && digits < 15) {
            m = m * 10 + d;
            ++digits;
        } else if (*p == '.' && before < 0 && digits > 0) {
            before = digits;
        } else {
            plain = false;
        }
    }
    rest = std::string_view(p, static_cast<size_t>(end - p));
    const std::string_view field(from, static_cast<size_t>(p - from));
    if (!plain || digits == 0 || before == digits) return parseDouble(field, value);
    const int fraction = before < 0 ? 0 : digits - before;
    value = static_cast<double>(m) / kPow10[fraction];
    return true;
}

// Drops the blanks at the start of rest; true when nothing else is left
// (nextField would give an empty field).
inline bool noFieldLeft(std::string_view &rest) {
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    rest.remove_prefix(i);
    return rest.empty();
}

// Skips the next blank-separated field of rest, as nextField would.
inline void skipField(std::string_view &rest) {
    const char *p = rest.data();
    const char *const end = p + rest.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    while (p < end && *p != ' ' && *p != '\t') ++p;
    rest = std::string_view(p, static_cast<size_t>(end - p));
}
