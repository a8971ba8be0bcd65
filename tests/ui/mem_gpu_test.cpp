#include "fixtures.h"
#include "screen.h"
#include "ui/panels.h"

namespace {

class MemGpuTest : public ScreenTest {};

constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST_F(MemGpuTest, MemTextIsTwentyBytesAtTheRightEdge) {
    SysMetrics m;
    m.mem.total = 16 * 1024 * 1024; // KiB
    m.mem.used = 4 * 1024 * 1024;
    int row = 3;
    drawMemSection(term, thresholds(), row, 80, 24, m);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(text(3, 60, 20), " 4.0G / 16.0G  25.0%");
    // bar width 54: a quarter is 13.5 cells, rounded up
    EXPECT_EQ(text(3, 0, 5), "Mem [");
    EXPECT_EQ(pairAt(3, 5), 13);
    EXPECT_EQ(pairAt(3, 18), 13);
    EXPECT_EQ(text(3, 19, 1), " ");
    EXPECT_EQ(text(3, 59, 1), "]");
    EXPECT_EQ(rowText(4), "Swap no swap");
}

TEST_F(MemGpuTest, EmptyMemoryRecordAndSwapUsage) {
    SysMetrics m;
    m.mem.swapTotal = 1024 * 1024;
    m.mem.swapFree = 256 * 1024;
    int row = 3;
    drawMemSection(term, thresholds(), row, 80, 24, m);
    EXPECT_EQ(text(3, 60, 20), "      0K / 0K   0.0%");
    EXPECT_EQ(text(3, 4, 3), "[  ");
    EXPECT_EQ(text(4, 0, 5), "Swap[");
    EXPECT_EQ(text(4, 60, 20), "  768M / 1.0G  75.0%");
    EXPECT_EQ(pairAt(4, 5), 14) << "75 % is warn";
}

TEST_F(MemGpuTest, BuffersAndCacheRunsAreCutAtTheEnd) {
    SysMetrics m;
    m.mem.total = 1000;
    m.mem.used = 500;
    m.mem.buffers = 300;
    m.mem.cached = 400;
    resize(24, 126); // bar width 100
    int row = 2;
    drawMemSection(term, thresholds(), row, 126, 24, m);
    EXPECT_EQ(pairAt(2, 5), 13);
    EXPECT_EQ(pairAt(2, 54), 13);
    EXPECT_EQ(pairAt(2, 55), 16);
    EXPECT_EQ(pairAt(2, 84), 16);
    EXPECT_EQ(pairAt(2, 85), 17);
    EXPECT_EQ(pairAt(2, 104), 17);
    EXPECT_EQ(text(2, 105, 1), "]");
}

GpuInfo gpuOf(const std::string &name) {
    GpuInfo g;
    g.name = name;
    g.valid = true;
    return g;
}

TEST_F(MemGpuTest, GpuRowsFromAFixtureList) {
    GpuInfo a = gpuOf("RTX 4090");
    a.util = 50;
    a.memUsed = 2 * kGiB;
    a.memTotal = 8 * kGiB;
    a.hasTemp = true;
    a.tempC = 71;
    a.hasPower = true;
    a.powerMw = 250500;
    a.hasFan = true;
    a.fanPct = 30;
    a.smClockMHz = 2520;
    a.memClockMHz = 10501;
    GpuInfo b = gpuOf("Radeon");
    b.memTotal = 8 * kGiB;
    int row = 4;
    drawGpuSection(term, thresholds(), row, 80, 24, {a, b});
    EXPECT_EQ(row, 11) << "two GPUs take 7 rows";
    EXPECT_EQ(rowText(4),
              "GPU0  RTX 4090   Temp  71C   Pwr  250W   Fan  30%   SM 2520MHz   Mem 10501MHz");
    EXPECT_EQ(pairAt(4, 0), 5);
    EXPECT_EQ(pairAt(4, 6), 18);
    EXPECT_EQ(pairAt(4, 18), 14) << "71 C is warn";
    EXPECT_EQ(pairAt(4, 30), 15) << "250.5 W reaches the crit level";
    EXPECT_EQ(pairAt(4, 40), 18);
    // bar width 54 from column 4, text at 60
    EXPECT_EQ(text(5, 4, 1), "[");
    EXPECT_EQ(pairAt(5, 5), 19);
    EXPECT_EQ(pairAt(5, 31), 19);
    EXPECT_EQ(text(5, 32, 1), " ");
    EXPECT_EQ(text(5, 60, 6), "   50%");
    EXPECT_EQ(text(6, 60, 20), " 2.0G / 8.0G  25.0% ");
    EXPECT_EQ(rowText(7), "");
    EXPECT_EQ(rowText(8), "GPU1  Radeon");
    EXPECT_EQ(text(9, 4, 3), "[  ") << "no utilisation run at 0";
    EXPECT_EQ(text(10, 60, 10), " VRAM 8.0G");
    EXPECT_EQ(text(10, 5, 1), " ");
}

TEST_F(MemGpuTest, NoGpuAndShortScreens) {
    int row = 4;
    drawGpuSection(term, thresholds(), row, 80, 24, {});
    EXPECT_EQ(row, 5);
    EXPECT_EQ(rowText(4), "GPU: none reported");

    const std::vector<GpuInfo> two = {gpuOf("a"), gpuOf("b")};
    const std::pair<int, int> stops[] = {{5, 4}, {6, 5}, {8, 7}, {9, 8}};
    for (const auto &[h, endRow] : stops) {
        resize(h, 40);
        row = 3;
        drawGpuSection(term, thresholds(), row, 40, h, two);
        EXPECT_EQ(row, endRow) << "height " << h;
        EXPECT_EQ(rowText(h - 1), "") << "footer row untouched, height " << h;
    }
}

} // namespace
