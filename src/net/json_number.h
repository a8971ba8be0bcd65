// Number conversion of the JSON parser: the strtod grammar in the "C"
// locale, implemented on std::from_chars so that it reads the same on every
// platform and C runtime, whatever locale the process has set.
#pragma once

#include <cstddef>

namespace jv {

// Reads the longest prefix of [begin, end) that strtod would convert:
// leading white space (space, \t \n \v \f \r), an optional sign, then a
// decimal number with optional point and exponent, a hexadecimal number
// ("0x", hex digits, optional point, optional "p" exponent), "inf",
// "infinity" or "nan" with an optional "(chars)" tail (letters in any case).
// Returns the bytes consumed, 0 when nothing converts. A value beyond the
// double range gives +-HUGE_VAL, one below the smallest denormal +-0.
size_t scanNumber(const char *begin, const char *end, double &out);

} // namespace jv
