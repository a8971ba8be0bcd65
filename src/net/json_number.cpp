#include "net/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace jv {

namespace {

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// For a text from_chars found out of range: whether its magnitude is above
// one (an overflow) rather than below (an underflow). The position of the
// first non-zero mantissa digit plus the exponent decides (for hexadecimal
// text in binary places, as its "p" exponent counts).
bool aboveOne(const char *p, const char *stop, bool hex) {
    const char expChar = hex ? 'p' : 'e';
    int64_t lead = 0; // mantissa digits of the integer part from the first non-zero
    int64_t zerosAfterPoint = 0;
    bool seenNonZero = false, inFraction = false;
    for (; p < stop && (*p | 0x20) != expChar; ++p) {
        if (*p == '.') {
            inFraction = true;
            continue;
        }
        const bool zero = *p == '0';
        if (!seenNonZero && !zero) seenNonZero = true;
        if (!inFraction && seenNonZero) ++lead;
        if (inFraction && !seenNonZero && zero) ++zerosAfterPoint;
    }
    int64_t exp = 0;
    if (p < stop) {
        ++p;
        bool neg = false;
        if (p < stop && (*p == '+' || *p == '-')) neg = *p++ == '-';
        for (; p < stop && isDigit(*p); ++p) {
            if (exp < 1000000000) exp = exp * 10 + (*p - '0');
        }
        if (neg) exp = -exp;
    }
    // A hexadecimal digit is four binary places.
    const int64_t scale = hex ? 4 : 1;
    const int64_t magnitude = lead > 0 ? lead * scale : -zerosAfterPoint * scale;
    return magnitude + exp > 0;
}

} // namespace

size_t scanNumber(const char *begin, const char *end, double &out) {
    const char *p = begin;
    while (p < end && isSpace(*p)) ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    // from_chars takes its own minus sign; one sign is all strtod allows.
    if (p >= end || *p == '+' || *p == '-') return 0;

    bool hex = false;
    const char *digits = p;
    if (end - p >= 3 && p[0] == '0' && (p[1] | 0x20) == 'x') {
        const char *q = p + 2;
        // "0x" counts only when hex digits follow (before or after a point);
        // otherwise strtod reads the "0" alone.
        if (isHexDigit(*q) || (*q == '.' && end - q >= 2 && isHexDigit(q[1]))) {
            hex = true;
            digits = q;
        }
    }
    double value = 0;
    const auto res = std::from_chars(digits, end, value,
                                     hex ? std::chars_format::hex : std::chars_format::general);
    if (res.ec == std::errc::invalid_argument || res.ptr == digits) return 0;
    if (res.ec == std::errc::result_out_of_range) {
        value = aboveOne(digits, res.ptr, hex) ? HUGE_VAL : 0.0;
    }
    out = neg ? -value : value;
    return static_cast<size_t>(res.ptr - begin);
}

} // namespace jv
