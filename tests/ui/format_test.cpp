/*
 * Checks the memory and rate formatters and the fixed-capacity text builder, using snprintf as the
 * reference for rounding, padding and truncation. Tables of literal texts pin the points where the
 * unit changes, while sweeps over fixed and generated values compare each result with what printf
 * prints. The generators start from constant seeds, so a failing value comes up again on the next
 * run. The last test chains builder calls and compares the finished text with one snprintf call
 * given the same capacity.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/format.h"

namespace {

struct MemCase {
    uint64_t bytes;
    const char *text;
};

TEST(FmtMem, BoundariesOfEachUnit) {
    const uint64_t G = uint64_t{1} << 30, M = uint64_t{1} << 20;
    // The unit is picked from the byte count before rounding, so M - 1 is still in K: 1048575 /
    // 1024 = 1023.999 prints as "1024K", not "1M". Likewise 1536 / 1024 = 1.5 goes to the even 2.
    // UINT64_MAX becomes 2^64 as a double, and 2^64 / 2^30 = 17179869184.
    const MemCase cases[] = {
        {0, "0K"},    {511, "0K"},         {512, "0K"}, // printf rounds an exact half to even
        {1536, "2K"}, {1000, "1K"},        {M - 1, "1024K"},
        {M, "1M"},    {5 * M, "5M"},       {G - 1, "1024M"},
        {G, "1.0G"},  {G + G / 2, "1.5G"}, {UINT64_MAX, "17179869184.0G"},
    };
    for (const MemCase &c : cases) EXPECT_EQ(fmtMem(c.bytes), c.text) << c.bytes;
}

// The texts are what printf gives for the quotient (halves to even).
TEST(FmtMem, MatchesPrintfOfTheQuotient) {
    // Compares the integer itself with the unit limits, then divides as a double. The divisors are
    // powers of two, so the division adds no rounding error; above 2^53 the conversion to double
    // may round.
    auto printfText = [](uint64_t b) {
        char buf[64];
        const double v = static_cast<double>(b);
        if (b >= (uint64_t{1} << 30))
            std::snprintf(buf, sizeof buf, "%.1fG", v / 1073741824.0);
        else if (b >= (uint64_t{1} << 20))
            std::snprintf(buf, sizeof buf, "%.0fM", v / 1048576.0);
        else
            std::snprintf(buf, sizeof buf, "%.0fK", v / 1024.0);
        return std::string(buf);
    };
    std::vector<uint64_t> values;
    for (int shift = 0; shift < 64; ++shift) {
        const uint64_t p = uint64_t{1} << shift;
        // Offsets p / 2, p / 20 and p / 20 * 3 land on or near 0.5, 0.05 and 0.15 of a unit, where
        // the last printed digit turns. No offset exceeds p, so p - d cannot wrap. At shift 63, p
        // * 3 does wrap, which is defined for unsigned values and just yields another size.
        for (uint64_t d : {uint64_t{0}, uint64_t{1}, p / 2, p / 20, p / 20 * 3})
            for (uint64_t v : {p + d, p - d, p * 3 + d}) values.push_back(v);
    }
    // The seed must not be zero, since xorshift would then produce zeros forever.
    uint64_t x = 88172645463325252ull; // xorshift: many ordinary sizes
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Shifting by 0 to 39 spreads the sizes from the full 64 bits down to below 2^25. Just the
        // stored copy is shifted; x carries the generator's state on.
        values.push_back(x >> (i % 40));
    }
    for (uint64_t v : values) ASSERT_EQ(fmtMem(v), printfText(v)) << v;
}

struct RateCase {
    double rate;
    const char *text;
};

TEST(FmtRate, BoundariesOfEachUnit) {
    // Rates step by 1000 rather than 1024, and again the unit is chosen before rounding: 999.6
    // stays in B and prints as "1000B", and 999999 / 1000 = 999.999 prints as "1000.0K".
    const RateCase cases[] = {
        {0, "0B"},       {999.4, "999B"},      {999.6, "1000B"},    {1000, "1.0K"},
        {1500, "1.5K"},  {999949, "999.9K"},   {999999, "1000.0K"}, {1e6, "1.0M"},
        {2.5e6, "2.5M"}, {999.94e6, "999.9M"}, {1e9, "1.0G"},       {12.36e9, "12.4G"},
    };
    for (const RateCase &c : cases) EXPECT_EQ(fmtRate(c.rate), c.text) << c.rate;
}

// Fixed-point texts are printf's, rounding included: the halves that are
// exact in binary go to even, the others by their exact value.
TEST(TextBuf, FixedMatchesPrintf) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Besides plain halves, the list holds negatives that round to zero but keep their sign (-0.04
    // with one decimal is "-0.0"), the smallest and largest doubles, infinities and NaNs. The last
    // two literals have no exact double and are stored as 4503599627370496 and 9007199254740992.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  1.5,
                                  2.5,
                                  0.05,
                                  0.15,
                                  0.25,
                                  0.35,
                                  0.45,
                                  9.995,
                                  99.95,
                                  999.95,
                                  0.005,
                                  0.015,
                                  0.125,
                                  0.375,
                                  1e-300,
                                  -1e-300,
                                  5e-324,
                                  1e15,
                                  -1e15,
                                  1e300,
                                  -1e300,
                                  1.7976931348623157e308,
                                  99.9999,
                                  100,
                                  -0.04,
                                  -0.05,
                                  -0.5,
                                  -2.5,
                                  123.456,
                                  inf,
                                  -inf,
                                  nan,
                                  -nan,
                                  4503599627370496.5,
                                  9007199254740993.0};
    uint64_t x = 0x9E3779B97F4A7C15ull; // xorshift: ordinary figures of every size
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Keeping the top 53 bits makes the conversion to double exact, so unit lies in 0 up to
        // but not including 1.
        const double unit = static_cast<double>(x >> 11) / static_cast<double>(uint64_t{1} << 53);
        // The exponent runs from -3 to 10, so the scale goes from 0.001 to 1e10.
        const double scale = std::pow(10.0, i % 14 - 3);
        values.push_back((i & 1 ? -1 : 1) * unit * scale);
        // Values a step away from a half of the last digit.
        values.push_back(std::round(unit * 2000) / 2000);
    }
    // Halves of the last digit that binary holds exactly (x.5, x.25,
    // x.125, x.0625), where printf goes to even.
    for (int i = 0; i < 4000; ++i) {
        // For example, 1 / 16.0 = 0.0625 with three decimals is a tie and gives "0.062"; the next
        // line's -1 / 32.0 = -0.03125 with four decimals gives "-0.0312".
        values.push_back(i / 16.0);
        values.push_back(-i / 32.0);
    }
    for (double v : values) {
        for (int decimals = 0; decimals <= 4; ++decimals) {
            for (int width : {0, 3, 5}) {
                // The largest double has 309 digits before the point, so with a point and four
                // decimals it takes 314 characters. Neither buffer cuts anything here, and a
                // mismatch is one of formatting.
                char want[400];
                // The format takes the width first and then the decimals, the reverse of the order
                // in fixed().
                std::snprintf(want, sizeof want, "%*.*f", width, decimals, v);
                ui::TextBuf<400> got;
                got.fixed(v, decimals, width);
                ASSERT_EQ(got.str(), want) << v << " %" << width << "." << decimals << "f";
            }
        }
    }
}

// Whole texts: integers padded as printf pads them, and what passes the
// buffer's size cut at the same byte as snprintf cuts it (which the
// compiler warns about here, rightly).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
TEST(TextBuf, PiecesAndCutsMatchSnprintf) {
    struct Case {
        std::string got;
        std::string want;
    };
    // At most cap - 1 characters survive, because snprintf keeps one byte for the terminator:
    // capacity 8 turns "abcdefghijk" into "abcdefg". The capacity must be at least 1, as the
    // string is read up to that terminator.
    auto printed = [](size_t cap, const char *fmt, auto... args) {
        std::vector<char> buf(cap);
        std::snprintf(buf.data(), cap, fmt, args...);
        return std::string(buf.data());
    };
    // A width is a minimum, so 123 padded to 2 stays "123". In the small buffers a piece is cut
    // part way, as "abc" plus "12345.68" gives "abc1234", and what is added after that must leave
    // the text unchanged.
    const Case cases[] = {
        {ui::TextBuf<24>().add("cpu").num(7, 2, '0').str(), printed(24, "cpu%02u", 7u)},
        {ui::TextBuf<24>().add("cpu").num(123, 2, '0').str(), printed(24, "cpu%02u", 123u)},
        {ui::TextBuf<24>().num(0, 3).add('%').str(), printed(24, "%3u%%", 0u)},
        {ui::TextBuf<24>().num(UINT64_MAX, 3).str(), printed(24, "%3llu", ~0ull)},
        {ui::TextBuf<24>().snum(-42, 5).str(), printed(24, "%5lld", -42ll)},
        {ui::TextBuf<24>().snum(INT64_MIN).str(), printed(24, "%lld", -0x7fffffffffffffffll - 1)},
        {ui::TextBuf<24>().add("Uptime: ").snum(25).add(':').num(3, 2, '0').str(),
         printed(24, "Uptime: %lld:%02lld", 25ll, 3ll)},
        {ui::TextBuf<48>().add("R ").addLeft("1.5K/s", 8).add(" W ").addLeft("1000.0K/s", 8).str(),
         printed(48, "R %-8s W %-8s", "1.5K/s", "1000.0K/s")},
        {ui::TextBuf<8>().add("abcdefghijk").str(), printed(8, "%s", "abcdefghijk")},
        {ui::TextBuf<8>().add("abc").fixed(12345.678, 2).str(), printed(8, "abc%.2f", 12345.678)},
        {ui::TextBuf<8>().add("ab").num(5, 20).add('x').str(), printed(8, "ab%20ux", 5u)},
        {ui::TextBuf<8>().add("abcdef").addLeft("gh", 6).add('z').str(),
         printed(8, "abcdef%-6sz", "gh")},
        {ui::TextBuf<2>().add('x').add('y').str(), printed(2, "%s", "xy")},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace
