// Field scanning for the /proc parsers, inline so a line's counters are read
// in one pass over its text without a call per field.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/strings.h"

// The next blank-separated field of rest as a decimal counter:
// parseU64(nextField(rest), value) for every input, rest advanced the same
// way. Plain digits that fit are read here; any other field (a sign, a
// letter, a carriage return, too many digits) is left to parseU64.
inline bool takeU64(std::string_view &rest, uint64_t &value) {
    const char *p = rest.data();
    const char *const end = p + rest.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const char *const from = p;
    uint64_t v = 0;
    while (p < end && *p != ' ' && *p != '\t') {
        const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (d > 9 || v > (UINT64_MAX - d) / 10) {
            while (p < end && *p != ' ' && *p != '\t') ++p;
            rest = std::string_view(p, static_cast<size_t>(end - p));
            return parseU64(std::string_view(from, static_cast<size_t>(p - from)), value);
        }
        v = v * 10 + d;
        ++p;
    }
    rest = std::string_view(p, static_cast<size_t>(end - p));
    if (p == from) return false; // no field left
    value = v;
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
