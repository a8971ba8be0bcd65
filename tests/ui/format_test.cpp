#include <cstdint>
#include <cstdio>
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
        for (uint64_t d : {uint64_t{0}, uint64_t{1}, p / 2, p / 20, p / 20 * 3})
            for (uint64_t v : {p + d, p - d, p * 3 + d}) values.push_back(v);
    }
    uint64_t x = 88172645463325252ull; // xorshift: many ordinary sizes
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        values.push_back(x >> (i % 40));
    }
    for (uint64_t v : values) ASSERT_EQ(fmtMem(v), printfText(v)) << v;
}

struct RateCase {
    double rate;
    const char *text;
};

TEST(FmtRate, BoundariesOfEachUnit) {
    const RateCase cases[] = {
        {0, "0B"},       {999.4, "999B"},      {999.6, "1000B"},    {1000, "1.0K"},
        {1500, "1.5K"},  {999949, "999.9K"},   {999999, "1000.0K"}, {1e6, "1.0M"},
        {2.5e6, "2.5M"}, {999.94e6, "999.9M"}, {1e9, "1.0G"},       {12.36e9, "12.4G"},
    };
    for (const RateCase &c : cases) EXPECT_EQ(fmtRate(c.rate), c.text) << c.rate;
}

} // namespace
