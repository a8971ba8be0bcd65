// The JSON number conversion reads strtod's grammar itself, so these
// expectations hold on every platform and C runtime.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "net/json_number.h"

namespace {

struct NumberCase {
    const char *text;
    size_t consumed; // 0: nothing converts
    double value;
};

// Sign of zero and infinities matter: they are compared with signbit too.
const NumberCase kNumberCases[] = {
    {"0", 1, 0.0},
    {"-0", 2, -0.0},
    {"+7", 2, 7},
    {"  9", 3, 9},
    {"\v\f\t7", 4, 7}, // strtod's white space, wider than JSON's
    {"00012", 5, 12},
    {"-12.5e3", 7, -12500},
    {"1.", 2, 1},
    {"1.e5", 4, 1e5},
    {"-.5", 3, -0.5},
    {"1e", 1, 1}, // an exponent needs digits
    {"1e+", 1, 1},
    {"1ee5", 1, 1},
    {"1e5.5", 3, 1e5},
    {"2.5e+2x", 6, 250},
    {"1-2", 1, 1},
    {"0--1", 1, 0},
    {"-", 0, 0},
    {"-.", 0, 0},
    {"-e5", 0, 0},
    {"+-1", 0, 0}, // one sign only
    {"--1", 0, 0},
    {"+ 1", 0, 0}, // no blank between sign and digits
    {".", 0, 0},
    {"e5", 0, 0},
    {"x", 0, 0},
    {"0x1A", 4, 26},
    {"0X1a", 4, 26},
    {"-0x10", 5, -16},
    {"+0x10p1", 7, 32},
    {"0x.8", 4, 0.5},
    {"0x1.8p1", 7, 3},
    {"0x", 1, 0}, // no hex digit: the "0" alone
    {"0xg", 1, 0},
    {"0x.p1", 1, 0},
    {"0x1p", 3, 1},
    {"inf", 3, HUGE_VAL},
    {"INF", 3, HUGE_VAL},
    {"infin", 3, HUGE_VAL},
    {"-Infinity", 9, -HUGE_VAL},
    {"1e400", 5, HUGE_VAL},
    {"-1e400", 6, -HUGE_VAL},
    {"1.8e308", 7, HUGE_VAL},
    {"0x1p1024", 8, HUGE_VAL},
    {"1.7976931348623157e308", 22, DBL_MAX},
    {"1e-400", 6, 0.0},
    {"-1e-400", 7, -0.0},
    {"0.0001e-320", 11, 0.0},
    {"12345e-330", 10, 0.0},
    {"0x1p-1080", 9, 0.0},
    {"5e-324", 6, 4.9406564584124654e-324}, // the smallest denormal
    {"0.1", 3, 0.1},
    {"0.30000000000000004441", 22, 0.30000000000000004},
    {"9007199254740993", 16, 9007199254740992.0}, // rounds to even
    {"123456789012345678901234567890", 30, 1.2345678901234568e29},
    {"1e0001", 6, 10},
    {"0.000e999", 9, 0.0},
};

TEST(JsonNumber, ReadsTheStrtodGrammarOnEveryPlatform) {
    for (const NumberCase &c : kNumberCases) {
        SCOPED_TRACE(c.text);
        double d = -123.0;
        const size_t used = jv::scanNumber(c.text, c.text + std::strlen(c.text), d);
        ASSERT_EQ(used, c.consumed);
        if (used == 0) continue;
        EXPECT_EQ(d, c.value);
        EXPECT_EQ(std::signbit(d), std::signbit(c.value));
    }
}

#ifndef _WIN32
// glibc's strtod is the grammar's reference: the table above is its answer.
// (msvcrt's strtod reads a narrower grammar, so the check is not made there.)
TEST(JsonNumber, TableAgreesWithGlibcStrtod) {
    for (const NumberCase &c : kNumberCases) {
        SCOPED_TRACE(c.text);
        char *stop = nullptr;
        const double want = std::strtod(c.text, &stop);
        EXPECT_EQ(static_cast<size_t>(stop - c.text), c.consumed);
        if (c.consumed == 0) continue;
        EXPECT_EQ(want, c.value);
        EXPECT_EQ(std::signbit(want), std::signbit(c.value));
    }
}
#endif

TEST(JsonNumber, NanFormsInAnyCase) {
    const struct {
        const char *text;
        size_t consumed;
    } cases[] = {
        {"NaN", 3},         {"nan", 3},  {"NAN", 3}, {"-nan(1)", 7},
        {"nan(abc_9)", 10}, {"nan(", 3}, // an unclosed tail is not part of the number
        {"nan(a b)", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double d = 0;
        ASSERT_EQ(jv::scanNumber(c.text, c.text + std::strlen(c.text), d), c.consumed);
        EXPECT_TRUE(std::isnan(d));
    }
}

TEST(JsonNumber, NeverReadsPastTheRange) {
    // The bytes behind the range would extend every one of these numbers.
    const std::string text = "12e5 0x1f inf";
    double d = 0;
    EXPECT_EQ(jv::scanNumber(text.data(), text.data() + 2, d), 2u);
    EXPECT_EQ(d, 12);
    EXPECT_EQ(jv::scanNumber(text.data(), text.data() + 3, d), 2u);     // "12e": no exponent digits
    EXPECT_EQ(jv::scanNumber(text.data() + 5, text.data() + 8, d), 3u); // "0x1"
    EXPECT_EQ(d, 1);
    EXPECT_EQ(jv::scanNumber(text.data() + 5, text.data() + 7, d), 1u);   // "0x": the zero
    EXPECT_EQ(jv::scanNumber(text.data() + 10, text.data() + 12, d), 0u); // "in"
    EXPECT_EQ(jv::scanNumber(text.data(), text.data(), d), 0u);
}

} // namespace
