// Text helpers shared by every layer, one per job: trimming, ASCII case,
// whole-text and leading-number parsing, ports, fields and lines, natural
// order of names. Pure functions, independent of the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text without leading and trailing spaces, tabs, CR and LF.
std::string_view trimView(std::string_view s);
std::string trimStr(const std::string &text);

// A-Z turned into a-z; every other byte unchanged.
std::string lowerAscii(std::string s);

// Whole (trimmed) text as an unsigned decimal / a signed decimal / a float.
bool parseU64(std::string_view s, uint64_t &value);
bool parseI64(std::string_view s, int64_t &value);
bool parseDouble(std::string_view s, double &value);

// The value of the leading decimal digits of text; 0 when it does not start
// with a digit. With signAllowed one '+' or '-' may come first. Saturates at
// the int64_t range instead of overflowing, so a huge value still fails a
// later range check.
int64_t leadingInt(std::string_view text, bool signAllowed = false);

// A port number text: optional leading white space, an optional sign, at
// least one digit and nothing after them, in 1..65535.
bool parsePort(std::string_view text, int &port);

// Splits off the next run of non-blank characters of s (blanks: space, tab).
std::string_view nextField(std::string_view &s);
// Splits off the next line of s, without its '\n'.
std::string_view nextLine(std::string_view &s);

// "sda2" < "sda10": digit runs compare by value.
bool naturalLess(std::string_view a, std::string_view b);

// Length of the well-formed UTF-8 sequence at s[k], or 0 when the bytes there
// do not start one (overlong forms, surrogates and code points above
// U+10FFFF included).
size_t utf8SequenceAt(std::string_view s, size_t k);

// The code point of the UTF-8 character at s[k] with its length in `len`,
// or kBadUtf8 with len 1 when the bytes there do not start a well-formed
// one (overlong forms, surrogates and code points above U+10FFFF included).
inline constexpr char32_t kBadUtf8 = 0xFFFFFFFF;
char32_t utf8DecodeAt(std::string_view s, size_t k, size_t &len);
// Appends the UTF-8 bytes of code point cp (at most U+10FFFF).
void appendUtf8(std::string &out, char32_t cp);
