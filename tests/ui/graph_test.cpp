// History graphs drawn from a fixed series on a terminal screen.
#include <algorithm>
#include <clocale>
#include <cwchar>

#include "screen.h"
#include "ui/draw.h"
#include "ui/graph.h"
#include "ui/terminal.h"

namespace {

class GraphTest : public ScreenTest {
protected:
    // The code point in a cell (braille cells are not single bytes).
    static unsigned cellAt(int row, int col) { return codeAt(row, col); }
    static int cellPair(int row, int col) { return pairAt(row, col); }
};

TEST(History, KeepsAFixedNumberOfSamplesNewestFirst) {
    History h;
    for (int i = 1; i <= static_cast<int>(History::kCapacity) + 10; ++i) h.push(i);
    EXPECT_EQ(h.size(), History::kCapacity);
    EXPECT_EQ(h.at(0), History::kCapacity + 10.0);
    EXPECT_EQ(h.at(History::kCapacity - 1), 11.0) << "the oldest ten were overwritten";
    EXPECT_EQ(h.at(History::kCapacity), 0.0);
    EXPECT_EQ(h.peak(3), History::kCapacity + 10.0);
    h.push(-5); // rates are never negative; NaN and negatives read as 0
    EXPECT_EQ(h.at(0), 0.0);
}

// The peak of the newest n samples, with the ring filled part way, just
// full, and wrapped round so that they span its end and its start.
TEST(History, PeakOfTheNewestSamplesAcrossTheRingsEnd) {
    const size_t cap = History::kCapacity;
    for (size_t pushed : {size_t{0}, size_t{5}, cap, cap + 3, 2 * cap + cap / 2}) {
        History h;
        // A value that is largest somewhere in the middle of the window.
        for (size_t i = 0; i < pushed; ++i) h.push(static_cast<double>((i * 37) % 101));
        for (size_t n : {size_t{0}, size_t{1}, size_t{4}, size_t{7}, cap / 2, cap, cap + 9}) {
            double want = 0;
            for (size_t i = 0; i < std::min(n, h.size()); ++i) want = std::max(want, h.at(i));
            EXPECT_EQ(h.peak(n), want) << pushed << " pushed, newest " << n;
        }
    }
}

TEST(History, RecordsEveryInterfaceAndDiskAndStartsAfreshForAnotherHost) {
    Histories h;
    SysMetrics m;
    m.cpus.resize(2);
    m.agg.idle = 25;
    m.mem.total = 200;
    m.mem.used = 50;
    m.net = {NetIface{"eth0", 100, 200, 0, 0}};
    h.record(m, "a");
    EXPECT_EQ(h.cpu.at(0), 75.0);
    EXPECT_EQ(h.mem.at(0), 25.0);
    ASSERT_EQ(h.net.count("eth0"), 1u);
    EXPECT_EQ(h.net["eth0"].b.at(0), 200.0);
    m.net.clear();
    h.record(m, "a");
    EXPECT_EQ(h.net.count("eth0"), 0u) << "a name gone from the sample is dropped";
    EXPECT_EQ(h.cpu.size(), 2u);
    h.record(m, "b");
    EXPECT_EQ(h.cpu.size(), 1u);
}

TEST(GraphSpecs, TheSelectedDiskAndInterfaceComeFirstThenEveryOther) {
    Histories h;
    SysMetrics m;
    m.disks.resize(2);
    m.disks[0].name = "sda";
    m.disks[1].name = "sdb";
    m.net = {NetIface{"eth0", 0, 0, 0, 0}, NetIface{"wlan0", 0, 0, 0, 0}};
    h.record(m, "box");
    std::vector<std::string> titles;
    for (const GraphSpec &g : graphSpecs(m, h, "sdb", "wlan0")) titles.push_back(g.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"CPU", "Mem", "R sdb", "W sdb", "RX wlan0", "TX wlan0",
                                        "R sda", "W sda", "RX eth0", "TX eth0"}));
    titles.clear();
    for (const GraphSpec &g : graphSpecs(m, h, "gone", "")) titles.push_back(g.title);
    EXPECT_EQ(titles[2], "R sda") << "without the selected one, the first";
    EXPECT_EQ(titles[4], "RX eth0");
}

TEST_F(GraphTest, RatePeaksTakeThreeDigitsSoTheLabelFits) {
    const struct {
        double peak;
        const char *label;
    } cases[] = {
        {0, "W d peak 0B/s"},           {950, "W d peak 950B/s"},       {999.7, "W d peak 1.00K/s"},
        {16630000, "W d peak 16.6M/s"}, {169290000, "W d peak 169M/s"}, {1e21, "W d peak 999P/s"},
    };
    for (const auto &c : cases) {
        History h;
        h.push(c.peak);
        erase();
        drawGraphStrip(term, 2, 20, 24, 2, {GraphSpec{"W d", &h, false, ui::kPairMemOk}}, false);
        EXPECT_EQ(rowText(2), c.label);
    }
}

TEST_F(GraphTest, BrailleDotsRiseFromTheBottomNewestAtTheRight) {
    History h;
    // Oldest to newest: 0, 25, 50, 100 of a top of 100 in a graph of one
    // row (four dot levels) and two columns: left cell 0|25, right 50|100.
    for (double v : {0.0, 25.0, 50.0, 100.0}) h.push(v);
    drawGraph(term, 3, 10, 2, 1, h, 100, ui::kPairCpuUser, false);
    EXPECT_EQ(cellAt(3, 10), 0x2800u + 0x80u) << "one dot at the bottom right";
    EXPECT_EQ(cellAt(3, 11), 0x2800u + (0x40 | 0x04) + (0x80 | 0x20 | 0x10 | 0x08));
    EXPECT_EQ(cellPair(3, 11), ui::kPairCpuUser);

    // Two rows: 100 fills both, 50 only the lower one.
    erase();
    drawGraph(term, 3, 10, 1, 2, h, 100, ui::kPairCpuUser, false);
    EXPECT_EQ(cellAt(3, 10), 0x2800u + (0x80 | 0x20 | 0x10 | 0x08)) << "upper row: 100 only";
    EXPECT_EQ(cellAt(4, 10), 0x2800u + 0xFFu) << "lower row: both full";
}

// The kept widths are the terminal's for every cell, asked or remembered.
TEST(CellWidths, EachCellsWidthAsTheTerminalGivesIt) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    CellWidths widths;
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned bits = 0; bits < 256; ++bits)
            EXPECT_EQ(widths.of(bits), ui::termCharWidth(0x2800 + bits))
                << bits << " pass " << pass;
}

// Graph cells drawn without measuring each character land as cplain puts
// them, cut at the right edge after the same cell, wherever they start.
TEST_F(GraphTest, CellsMatchTextDrawnByMeasuring) {
    std::string line = "  ";
    for (unsigned bits : {0x80u, 0xFFu, 0x40u, 0x01u, 0xFFu}) {
        const unsigned cp = 0x2800 + bits;
        line += static_cast<char>(0xE0 | (cp >> 12));
        line += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        line += static_cast<char>(0x80 | (cp & 0x3F));
        line += ' ';
    }
    const int W = width();
    for (int col : {-1, 0, 3, W - 12, W - 5, W - 4, W - 1, W, W + 3}) {
        SCOPED_TRACE(col);
        erase();
        ui::cplain(term, 1, col, line, ui::kPairCpuUser);
        ui::cells(term, 2, col, line, ui::kPairCpuUser);
        for (int c = 0; c < W; ++c) {
            EXPECT_EQ(cellAt(2, c), cellAt(1, c)) << "column " << c;
            EXPECT_EQ(cellPair(2, c), cellPair(1, c)) << "column " << c;
        }
    }
}

TEST_F(GraphTest, AsciiLevelsOneSampleAColumn) {
    History h;
    for (double v : {10.0, 25.0, 50.0, 75.0, 100.0, 0.0}) h.push(v);
    drawGraph(term, 5, 0, 6, 1, h, 100, ui::kPairMemOk, true);
    EXPECT_EQ(text(5, 0, 6), "..:|# ") << "10 rounds to no level but shows as the lowest";
}

TEST_F(GraphTest, StripLabelsEachGraphWithItsPeak) {
    resize(24, 100);
    Histories h;
    SysMetrics m;
    m.cpus.resize(1);
    m.mem.total = 100;
    m.net = {NetIface{"eth0", 1500, 0, 0, 0}};
    for (double idle : {90.0, 40.0, 80.0}) {
        m.agg.idle = idle;
        m.mem.used = 30;
        m.net[0].rxRate = 100 - idle; // 10, 60, 20
        h.record(m, "box");
    }
    const auto specs = graphSpecs(m, h, "", "");
    ASSERT_EQ(specs.size(), 4u) << "CPU, Mem, RX and TX: no disk";
    drawGraphStrip(term, 10, 100, 24, 4, specs, false);
    EXPECT_EQ(text(10, 0, 17), "CPU 20% peak 60% ");
    EXPECT_EQ(text(10, 25, 17), "Mem 30% peak 30% ");
    EXPECT_EQ(text(10, 50, 19), "RX eth0 peak 60B/s ");
    EXPECT_NE(cellAt(13, 23), static_cast<unsigned>(' ')) << "the newest CPU sample is drawn";

    // On a narrow screen only the graphs that get 16 columns each are drawn.
    resize(24, 40);
    erase();
    drawGraphStrip(term, 10, 40, 24, 4, specs, false);
    EXPECT_EQ(text(10, 0, 4), "CPU ");
    EXPECT_EQ(text(10, 20, 4), "Mem ");
    EXPECT_EQ(find(10, "RX"), -1);
}

} // namespace
