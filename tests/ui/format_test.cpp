#include <cstdint>
#include <string>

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

struct RateCase {
    double rate;
    const char *text;
};

TEST(FmtRate, BoundariesOfEachUnit) {
    const RateCase cases[] = {
        {0, "0B"},        {999.4, "999B"},       {999.6, "1000B"},    {1000, "1.0K"},
        {1500, "1.5K"},   {999949, "999.9K"},    {999999, "1000.0K"}, {1e6, "1.00M"},
        {2.5e6, "2.50M"}, {999.99e6, "999.99M"}, {1e9, "1.00G"},      {12.346e9, "12.35G"},
    };
    for (const RateCase &c : cases) EXPECT_EQ(fmtRate(c.rate), c.text) << c.rate;
}

} // namespace
