// The cell grid the terminal back end draws into: characters as cells the
// way a terminal places them (wide ones over two, marks on the one before),
// texts cut at the right edge.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "ui/screen_grid.h"

namespace {

class ScreenGridTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { std::setlocale(LC_ALL, "C.UTF-8"); }
    void SetUp() override { grid.resize(2, 6, ui::GridCell{}); }

    // The row as text: each cell's character and marks, "|" for the right
    // half of a wide character.
    std::string row(int r) const {
        std::string out;
        for (int c = 0; c < grid.cols(); ++c) {
            const ui::GridCell &cell = grid.at(r, c);
            if (cell.flags & ui::GridCell::kWideRight) {
                out += "|";
                continue;
            }
            appendUtf8(out, cell.ch);
            for (char16_t m : cell.marks)
                if (m) appendUtf8(out, m);
        }
        return out;
    }
    void text(int col, const std::string &s) {
        grid.putText(0, col, s.data(), static_cast<int>(s.size()), 3, false);
    }

    ui::ScreenGrid grid;
};

TEST_F(ScreenGridTest, TextBecomesCellsAsATerminalPlacesThem) {
    const struct {
        const char *what;
        int col;
        std::string in;
        std::string row;
    } cases[] = {
        {"ascii", 1, "abc", " abc  "},
        {"cut at the right edge, never wrapped", 3, "abcdef", "   abc"},
        {"a wide character takes two cells", 0, "\xe7\xbd\x91x", "\xe7\xbd\x91|x   "},
        {"a wide character that does not fit leaves a blank", 4, "x\xe7\xbd\x91", "    x "},
        {"a mark joins the character before it", 0, "e\xcc\x81z", "e\xcc\x81z    "},
        {"marks beyond two are left out", 0, "e\xcc\x81\xcc\x82\xcc\x83", "e\xcc\x81\xcc\x82     "},
        {"a mark at the left edge has nothing to join", 0, "\xcc\x81z", "z     "},
        {"control characters and bad bytes show as ?", 0, "a\x1b[\xff", "a?[?  "},
        {"a C1 control shows as ?", 0, "\xc2\x9bz", "?z    "},
        {"left of the screen is skipped", -2, "abcd", "cd    "},
    };
    for (const auto &c : cases) {
        grid.fill(ui::GridCell{});
        text(c.col, c.in);
        EXPECT_EQ(row(0), c.row) << c.what;
        EXPECT_EQ(row(1), "      ") << c.what << ": the next row is untouched";
    }
}

TEST_F(ScreenGridTest, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
    text(0, "\xe7\xbd\x91\xe7\xbd\x91");
    ASSERT_EQ(row(0), "\xe7\xbd\x91|\xe7\xbd\x91|  ");
    text(1, "a"); // the right half of the first
    EXPECT_EQ(row(0), " a\xe7\xbd\x91|  ");
    text(2, "b"); // the left half of the second
    EXPECT_EQ(row(0), " ab   ");
    text(1, "\xe7\xbd\x91"); // a wide one over two narrow ones
    EXPECT_EQ(row(0), " \xe7\xbd\x91|   ");
}

TEST_F(ScreenGridTest, AttributesAndLines) {
    grid.hLine(1, 4, '-', 5, 7, true);
    EXPECT_EQ(row(1), "    --");
    EXPECT_EQ(grid.at(1, 4).pair, 7);
    EXPECT_TRUE(grid.at(1, 5).bold());
    EXPECT_FALSE(grid.at(1, 3).bold());
    grid.putAscii(1, 0, "x\ty", 3, 2, false);
    EXPECT_EQ(row(1), "x?y --") << "a control byte never reaches the terminal";
    EXPECT_EQ(grid.at(1, 1).pair, 2);
    grid.putAscii(5, 0, "zz", 2, 2, false); // no such row
    grid.hLine(-1, 0, '=', 3, 2, false);
    EXPECT_EQ(row(0), "      ");
}

TEST_F(ScreenGridTest, CellsCompareByTextAndAttributes) {
    ui::GridCell a, b;
    EXPECT_EQ(a, b);
    b.pair = 1;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.sameText(b));
    b = a;
    b.marks[0] = 0x301;
    EXPECT_FALSE(a.sameText(b));
    b = a;
    b.flags = ui::GridCell::kBold;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.sameText(b));
}

} // namespace
