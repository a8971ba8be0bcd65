// The screen as a grid of cells, as a terminal shows it: one character with
// its colour pair and boldness per cell, wide characters over two cells,
// combining marks on the cell of the character they follow. The back end
// draws a frame into one grid and keeps another of what the terminal shows,
// and sends only the cells in which they differ. No platform headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct GridCell {
    enum : uint8_t {
        kBold = 1,
        kWide = 2,      // the left half of a character two columns wide
        kWideRight = 4, // the right half: drawn by the cell before it
    };
    char32_t ch = U' ';
    char16_t marks[2] = {0, 0}; // combining marks, 0 for none
    uint8_t pair = 0;
    uint8_t flags = 0;
    uint16_t spare = 0; // always 0: a cell has no padding, rows compare as bytes
    bool bold() const { return (flags & kBold) != 0; }
    // Same character, marks and halves (the attributes are compared apart).
    bool sameText(const GridCell &o) const {
        return ch == o.ch && marks[0] == o.marks[0] && marks[1] == o.marks[1] &&
               (flags & (kWide | kWideRight)) == (o.flags & (kWide | kWideRight));
    }
    bool operator==(const GridCell &o) const {
        return sameText(o) && pair == o.pair && flags == o.flags;
    }
};
static_assert(sizeof(GridCell) == 12, "no padding in a cell");

// Cells row-major. Writes outside the grid are dropped; text is cut at the
// right edge, never wrapped. A character that overwrites one half of a wide
// character blanks its other half, as terminals do.
class ScreenGrid {
public:
    void resize(int rows, int cols, const GridCell &blank);
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    void fill(const GridCell &blank);
    const GridCell &at(int row, int col) const {
        return cells_[static_cast<size_t>(row) * static_cast<size_t>(cols_) +
                      static_cast<size_t>(col)];
    }
    GridCell &at(int row, int col) {
        return cells_[static_cast<size_t>(row) * static_cast<size_t>(cols_) +
                      static_cast<size_t>(col)];
    }
    // True when a row holds the same cells as that row of `o` (same size).
    bool sameRow(const ScreenGrid &o, int row) const;

    // UTF-8 text from (row, col) in one pair: widths from termCharWidth;
    // bytes that are not UTF-8, control characters and characters the
    // terminal cannot show become '?'. A mark goes onto the cell before it
    // (at most two per cell); a wide character that does not fit in the
    // last column leaves a blank there.
    void putText(int row, int col, const char *text, int n, uint8_t pair, bool bold);
    // Bytes as single cells (control bytes become '?').
    void putAscii(int row, int col, const char *text, int n, uint8_t pair, bool bold);
    // n copies of ch.
    void hLine(int row, int col, char ch, int n, uint8_t pair, bool bold);

private:
    // Writes one character cell (width 1 or 2) at (row, col) of a valid row.
    void putChar(int row, int col, char32_t ch, int width, uint8_t pair, bool bold);
    void addMark(int row, int col, char32_t mark);
    // Blanks the other half of a wide character that (row, col) is part of.
    void breakWide(int row, int col);
    // The same for the cells at both ends of the run [from, to).
    void breakEnds(int row, int from, int to);

    int rows_ = 0, cols_ = 0;
    std::vector<GridCell> cells_;
};

// What ncurses reports as the red, green and blue (0..1000) of colour
// number `color` on a terminal of `colors` colours, as the themes expect:
// colours 0-7 at 680 of 1000 per component set (bit 0 red, bit 1 green,
// bit 2 blue), every colour from 8 on as the same bits of its number
// modulo 8 at full strength; false for a number outside 0..colors-1.
bool cursesColorContent(int color, int colors, short &r, short &g, short &b);

} // namespace ui
