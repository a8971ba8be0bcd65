/*
 * Checks the text helpers for trimming, ASCII lowercasing, number parsing and UTF-8. Most tests
 * walk a table in one loop and print the input on failure, since a single line serves all the
 * rows. The lenient leadingInt returns its value directly, while the strict parsers return success
 * and hand the number out through a reference. The UTF-8 tests feed the encoder's output to the
 * decoder and the reverse, so a disagreement between the two shows up as well.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "base/strings.h"

TEST(TrimStr, StripsBlanksTabsAndLineEnds) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"", ""},   {"   ", ""},         {" \t\r\n", ""},
        {"a", "a"}, {"  a b \t", "a b"}, {"\r\nkey\r\n", "key"},
    };
    for (const auto &c : cases) EXPECT_EQ(trimStr(c.in), c.out) << "input '" << c.in << "'";
}

TEST(LowerAscii, ChangesOnlyTheAsciiCapitals) {
    EXPECT_EQ(lowerAscii("Content-Encoding: GZIP"), "content-encoding: gzip");
    // Bytes above 127 (UTF-8 of "Ä") stay as they are, whatever the locale.
    EXPECT_EQ(lowerAscii("\xC3\x84Z@["), "\xC3\x84z@[");
}

// A result of 0 also stands for "no digits". Saturation is symmetric: a too small number gives
// -INT64_MAX, not INT64_MIN. The last row shows that the limit does not set in one too early.
TEST(LeadingInt, DigitsFromTheStartWithTheSignOnlyWhereAllowed) {
    struct Case {
        const char *text;
        bool signAllowed;
        int64_t value;
    } cases[] = {
        {"12", false, 12},
        {"12abc", false, 12}, // letters after the digits are ignored
        {"abc", false, 0},
        {"", false, 0},
        {" 5", false, 0}, // no blanks before the digits
        {"+5", false, 0},
        {"-5", false, 0},
        {"-5", true, -5},
        {"+7x", true, 7},
        {"-", true, 0},
        {"007", false, 7},
        {"99999999999999999999999", false, INT64_MAX}, // saturates, no overflow
        {"-99999999999999999999999", true, -INT64_MAX},
        {"9223372036854775807", false, INT64_MAX},
        {"9223372036854775806", false, INT64_MAX - 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(leadingInt(c.text, c.signAllowed), c.value)
            << "'" << c.text << "' sign " << c.signAllowed;
}

// A leading blank or plus sign is accepted, but nothing may follow the digits, not even a blank.
TEST(ParsePort, WholeTextInOneTo65535) {
    struct Case {
        const char *text;
        bool ok;
        int port;
    } cases[] = {
        {"7331", true, 7331},   {"1", true, 1},
        {"65535", true, 65535}, {" 80", true, 80},
        {"+80", true, 80},      {"0", false, 0},
        {"65536", false, 0},    {"-80", false, 0},
        {"80 ", false, 0},      {"80x", false, 0},
        {"", false, 0},         {"+", false, 0},
        {"x80", false, 0},      {"99999999999", false, 0},
    };
    for (const Case &c : cases) {
        // No valid port is -1, so a write on a refused text would show.
        int port = -1;
        EXPECT_EQ(parsePort(c.text, port), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(port, c.ok ? c.port : -1) << "'" << c.text << "': a refused text leaves the port";
    }
}

TEST(WholeNumbers, TrimmedTextMustBeOneNumber) {
    int64_t i = 0;
    EXPECT_TRUE(parseI64(" -5000\n", i));
    EXPECT_EQ(i, -5000);
    EXPECT_FALSE(parseI64("12 MHz", i));
    uint64_t u = 0;
    EXPECT_TRUE(parseU64("17163091968\n", u));
    // Above 4294967295, so the value would not survive a 32-bit step.
    EXPECT_EQ(u, 17163091968u);
    // A minus sign is refused instead of wrapping round to a huge unsigned value.
    EXPECT_FALSE(parseU64("-1", u));
    double d = 0;
    EXPECT_TRUE(parseDouble("0.25\n", d));
    EXPECT_EQ(d, 0.25);
    EXPECT_FALSE(parseDouble("", d));
}

// A refused sequence has length 1 however many bytes it seemed to span, so a caller can step over
// one byte and try again: "\xE2\x82" gives 1, not 2.
TEST(Utf8, DecodesWellFormedAndRefusesTheRest) {
    struct Case {
        std::string bytes;
        char32_t cp;
        size_t len;
    } cases[] = {
        {"A", U'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xC0\x80", kBadUtf8, 1},         // overlong NUL
        {"\xE0\x80\xAF", kBadUtf8, 1},     // overlong '/'
        {"\xED\xA0\x80", kBadUtf8, 1},     // a surrogate
        {"\xF4\x90\x80\x80", kBadUtf8, 1}, // past U+10FFFF
        {"\xE2\x82", kBadUtf8, 1},         // cut short
        {"\x80", kBadUtf8, 1},             // a lone continuation byte
        {"\xC3(", kBadUtf8, 1},            // a continuation byte missing
        {"\xFF", kBadUtf8, 1},
    };
    for (const Case &c : cases) {
        size_t len = 0;
        EXPECT_EQ(utf8DecodeAt(c.bytes, 0, len), c.cp) << c.bytes;
        EXPECT_EQ(len, c.len) << c.bytes;
        // What decodes is what appendUtf8 writes back.
        if (c.cp != kBadUtf8) {
            std::string out;
            appendUtf8(out, c.cp);
            EXPECT_EQ(out, c.bytes);
        }
    }
}

TEST(Utf8, EncodesEveryLengthBoundary) {
    for (const char32_t cp : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string out;
        appendUtf8(out, cp);
        size_t len = 0;
        EXPECT_EQ(utf8DecodeAt(out, 0, len), cp);
        EXPECT_EQ(len, out.size());
        // ASCII counts as 0 here, not 1: U+007F gives 0, while U+0080 gives 2.
        EXPECT_EQ(utf8SequenceAt(out, 0), cp < 0x80 ? 0u : out.size());
    }
}
