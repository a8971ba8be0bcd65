/*
 * Exercises the basic drawing functions cell by cell, and the functions that choose a color pair
 * from a value. Bars and text are drawn on a test screen, then characters and pairs are read back.
 * Pair numbers carry the meaning: 13, 14 and 15 stand for ok, warn and crit, and 20 is the pair of
 * a selected row. The gradient and sensor tests need no screen and compare the chosen pair
 * directly.
 */
#include <cmath>
#include <vector>

#include "screen.h"

namespace {

using ui::Seg;

class DrawTest : public ScreenTest {};

struct BarCase {
    const char *what;
    int width;
    std::vector<Seg> runs;
    bool selected;
    const char *cells;      // the bar as drawn, brackets included
    std::vector<int> pairs; // pair of every cell
};

// Each run is rounded to whole cells by itself: with width 10, 30 % gives 3 cells, 4 % gives none
// and 5 % gives 1. Runs that exceed the bar lose their end, so 80 % and 50 % become 8 and 2 cells.
// On a selected row pairs 13 to 15 turn into 23 to 25.
TEST_F(DrawTest, BarRoundsCutsAndSwitchesPairsOnSelectedRows) {
    const std::vector<BarCase> cases = {
        {"two runs of 30%",
         10,
         {{30, 6}, {30, 8}},
         false,
         "[||||||    ]",
         {3, 6, 6, 6, 8, 8, 8, 3, 3, 3, 3, 3}},
        {"runs over 100% are cut, first wins",
         10,
         {{80, 6}, {50, 8}},
         false,
         "[||||||||||]",
         {3, 6, 6, 6, 6, 6, 6, 6, 6, 8, 8, 3}},
        {"0.4 cells draws nothing",
         10,
         {{4, 6}},
         false,
         "[          ]",
         {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"half a cell rounds up",
         10,
         {{5, 6}},
         false,
         "[|         ]",
         {3, 6, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"negative and NaN runs draw nothing",
         4,
         {{-50, 6}, {NAN, 7}, {50, 8}},
         false,
         "[||  ]",
         {3, 8, 8, 3, 3, 3}},
        {"selected: ok/warn/crit keep meaning, others become sel",
         6,
         {{100.0 / 6, 13}, {100.0 / 6, 14}, {100.0 / 6, 15}, {100.0 / 6, 6}},
         true,
         "[||||  ]",
         {20, 23, 24, 25, 20, 20, 20, 20}},
        {"zero width", 0, {{50, 6}}, false, "[]", {3, 3}},
    };
    for (const BarCase &c : cases) {
        SCOPED_TRACE(c.what);
        erase();
        ui::drawBar(term, 3, 2, c.width, c.runs, c.selected);
        const int len = c.width + 2;
        EXPECT_EQ(text(3, 2, len), c.cells);
        EXPECT_EQ(text(3, 2 + len, 1), " ") << "bar is exactly width + 2 columns";
        ASSERT_EQ(static_cast<int>(c.pairs.size()), len);
        for (int i = 0; i < len; ++i) EXPECT_EQ(pairAt(3, 2 + i), c.pairs[i]) << "cell " << i;
    }
}

TEST_F(DrawTest, BarIsClippedAtTheRightEdge) {
    resize(5, 10);
    // Six columns are left from column 4, which is room for the opening bracket and five of the
    // ten cells. The closing bracket is lost.
    ui::drawBar(term, 1, 4, 10, {{100, 6}});
    EXPECT_EQ(text(1, 4, 6), "[|||||");
    EXPECT_EQ(text(2, 0, 10), "          ") << "nothing wraps to the next row";
}

TEST_F(DrawTest, TextIsClippedByBytesAndNeverWraps) {
    resize(5, 20);
    ui::plain(term, 1, 20, "abc");
    EXPECT_EQ(text(2, 0, 3), "   ");
    ui::plain(term, 1, 16, "0123456789");
    EXPECT_EQ(text(1, 16, 4), "0123");
    EXPECT_EQ(text(2, 0, 6), "      ");
    // Text that starts left of the screen is dropped as a whole; the "z" that would fall on column
    // 0 is not drawn either.
    ui::dim(term, 3, -2, "xyz");
    EXPECT_EQ(text(3, 0, 3), "   ") << "negative columns draw nothing";
}

TEST_F(DrawTest, ControlBytesNeitherMoveTheCursorNorWrap) {
    resize(5, 20);
    // Each control byte becomes one "?", so the text keeps its length and later columns stay in
    // line. The escape byte is replaced as well, which leaves "[2J" as ordinary characters.
    ui::plain(term, 1, 2, "a\nb\tc\rd\x1b[2Je");
    EXPECT_EQ(text(1, 2, 12), "a?b?c?d?[2Je");
    EXPECT_EQ(text(2, 0, 20), std::string(20, ' '));
    ui::boldText(term, 3, 0, "x\by", 5);
    EXPECT_EQ(text(3, 0, 3), "x?y");
    EXPECT_TRUE(boldAt(3, 2));
    EXPECT_EQ(pairAt(3, 2), 5);
}

struct TextPairCase {
    const char *what;
    bool selected;
    int given; // pair handed to cplain; 0 for plain, -1 for dim
    int drawn;
};

// Selected text maps its pairs differently from a selected bar: 13 and 14 become 21 and 22 as the
// rx and tx colors, while 15 falls back to 20.
TEST_F(DrawTest, TextPairsInAndOutOfSelection) {
    const TextPairCase cases[] = {
        {"plain", false, 0, 3},
        {"dim", false, -1, 4},
        {"cplain keeps its pair", false, 15, 15},
        {"selected plain", true, 0, 20},
        {"selected dim", true, -1, 20},
        {"selected rx colour", true, 13, 21},
        {"selected tx colour", true, 14, 22},
        {"selected crit text", true, 15, 20},
        {"selected active", true, 5, 20},
    };
    for (const TextPairCase &c : cases) {
        SCOPED_TRACE(c.what);
        erase();
        if (c.given == 0)
            ui::plain(term, 2, 1, "ab", c.selected);
        else if (c.given == -1)
            ui::dim(term, 2, 1, "ab", c.selected);
        else
            ui::cplain(term, 2, 1, "ab", c.given, c.selected);
        EXPECT_EQ(text(2, 1, 2), "ab");
        EXPECT_EQ(pairAt(2, 1), c.drawn);
        EXPECT_EQ(pairAt(2, 2), c.drawn);
    }
}

TEST_F(DrawTest, RowFillsKeepTheirPairs) {
    resize(4, 12);
    fillMarks();
    ui::headerLine(term, 0, "0123456789abcdef");
    ui::clearRow(term, 1);
    // The header has 16 characters on a 12-column screen, so the last four are cut.
    EXPECT_EQ(text(0, 0, 12), "0123456789ab");
    for (int c = 0; c < 12; ++c) {
        EXPECT_EQ(pairAt(0, c), 2);
        EXPECT_EQ(pairAt(1, c), 1);
    }
    EXPECT_EQ(text(1, 0, 12), std::string(12, ' '));
    ui::headerLine(term, 2, "ab");
    EXPECT_EQ(text(2, 0, 12), "ab          ");
    EXPECT_EQ(pairAt(2, 11), 2) << "the header fills the whole row";
}

struct GradCase {
    double fraction;
    int pair;
};

// Thresholds are percentages while the value is a fraction, so usageWarn = 30 means 0.3. NaN
// compares false with both levels and ends up as crit.
TEST(Gradient, FractionAtAThresholdBelongsToTheHigherLevel) {
    const GradCase defaults[] = {{0, 13},    {0.5999, 13}, {0.6, 14}, {0.8499, 14},
                                 {0.85, 15}, {1.5, 15},    {NAN, 15}};
    for (const GradCase &c : defaults)
        EXPECT_EQ(ui::usagePair(Thresholds{}, c.fraction), c.pair) << c.fraction;
    Thresholds low;
    low.usageWarn = 30;
    low.usageCrit = 50;
    EXPECT_EQ(ui::usagePair(low, 0.29), 13);
    EXPECT_EQ(ui::usagePair(low, 0.3), 14);
    EXPECT_EQ(ui::usagePair(low, 0.5), 15);
    // gradientPair takes its two limits as fractions, not as percentages.
    EXPECT_EQ(ui::gradientPair(0.3, 0.6, 0.85), 13);
}

struct SensorCase {
    double value, warn, crit;
    int pair;
};

// Each level is switched off by itself. A value of 90 with warn 70 and crit 0 stays at warn, and
// with warn 0 and crit 85 it goes straight to crit. A value equal to a level has reached it.
TEST(SensorPair, LevelsOfZeroOrBelowAreOff) {
    const SensorCase cases[] = {
        {69.9, 70, 85, 13}, {70, 70, 85, 14}, {85, 70, 85, 15}, {90, 70, 0, 14},
        {90, 0, 85, 15},    {90, 0, 0, 13},   {90, -1, -1, 13}, {250.5, 150, 250, 15},
    };
    for (const SensorCase &c : cases)
        EXPECT_EQ(ui::sensorPair(c.value, c.warn, c.crit), c.pair)
            << c.value << " " << c.warn << " " << c.crit;
}

} // namespace
