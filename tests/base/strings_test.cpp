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
    EXPECT_EQ(u, 17163091968u);
    EXPECT_FALSE(parseU64("-1", u));
    double d = 0;
    EXPECT_TRUE(parseDouble("0.25\n", d));
    EXPECT_EQ(d, 0.25);
    EXPECT_FALSE(parseDouble("", d));
}
