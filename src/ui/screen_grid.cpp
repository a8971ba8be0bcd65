/*
 * Holds a frame as one array of cells and clips text writes to it. putText decodes UTF-8 and
 * passes each character to putChar or addMark, while putAscii and hLine overwrite a run of
 * single-width cells once breakEnds has repaired its edges. The writers keep one invariant: the
 * two halves of a wide character stand side by side, so overwriting one half blanks the other. A
 * grid has no rows until resize is called, and text written before that is dropped.
 */
#include "ui/screen_grid.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"
#include "ui/terminal.h"

namespace ui {

namespace {

bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// n copies of c from p: one cell, then copies of what is already there,
// doubling (block copies are much faster than a store per cell).
void fillCells(GridCell *p, size_t n, const GridCell &c) {
    // An empty grid has no first cell to write to.
    if (n == 0) return;
    p[0] = c;
    // For n = 10 the copies are 1, 2, 4 and then the remaining 2 cells. k never exceeds done, so
    // source and target do not overlap, as memcpy requires.
    for (size_t done = 1; done < n;) {
        const size_t k = std::min(done, n - done);
        std::memcpy(p + done, p, k * sizeof(GridCell));
        done += k;
    }
}

} // namespace

void ScreenGrid::resize(int rows, int cols, const GridCell &blank) {
    // One dimension of zero or less makes both zero, so a valid row implies at least one column
    // and no negative value reaches the size_t product.
    rows_ = rows > 0 && cols > 0 ? rows : 0;
    cols_ = rows > 0 && cols > 0 ? cols : 0;
    cells_.assign(static_cast<size_t>(rows_) * static_cast<size_t>(cols_), blank);
}

void ScreenGrid::fill(const GridCell &blank) {
    fillCells(cells_.data(), cells_.size(), blank);
}

bool ScreenGrid::sameRow(const ScreenGrid &o, int row) const {
    const size_t n = static_cast<size_t>(cols_);
    return std::memcmp(&at(row, 0), &o.at(row, 0), n * sizeof(GridCell)) == 0;
}

// Leaves the cell at col itself with its old flags, so the caller must overwrite it next. The
// other half becomes a space but keeps its pair and boldness, so its colours do not change.
void ScreenGrid::breakWide(int row, int col) {
    GridCell &c = at(row, col);
    if (c.flags & GridCell::kWide) {
        if (col + 1 < cols_) {
            GridCell &right = at(row, col + 1);
            right = GridCell{
                U' ', {0, 0}, right.pair, static_cast<uint8_t>(right.flags & GridCell::kBold)};
        }
    } else if (c.flags & GridCell::kWideRight) {
        if (col > 0) {
            GridCell &left = at(row, col - 1);
            left = GridCell{
                U' ', {0, 0}, left.pair, static_cast<uint8_t>(left.flags & GridCell::kBold)};
        }
    }
}

// Does no bounds checks: col must be inside the row, and col + 1 too when width is 2. putText
// ensures both.
void ScreenGrid::putChar(int row, int col, char32_t ch, int width, uint8_t pair, bool bold) {
    constexpr uint8_t kHalves = GridCell::kWide | GridCell::kWideRight;
    const uint8_t attr = bold ? GridCell::kBold : 0;
    if (at(row, col).flags & kHalves) breakWide(row, col);
    if (width == 2) {
        // The right half may land on another wide character: writing at column 4 over one at
        // columns 5 and 6 has to blank column 6.
        if (at(row, col + 1).flags & kHalves) breakWide(row, col + 1);
        at(row, col) = GridCell{ch, {0, 0}, pair, static_cast<uint8_t>(attr | GridCell::kWide)};
        at(row, col + 1) =
            GridCell{U' ', {0, 0}, pair, static_cast<uint8_t>(attr | GridCell::kWideRight)};
    } else {
        at(row, col) = GridCell{ch, {0, 0}, pair, attr};
    }
}

void ScreenGrid::addMark(int row, int col, char32_t mark) {
    if (col < 0) return;
    GridCell *c = &at(row, col);
    // After a wide character the preceding cell is its right half, but marks are stored with the
    // character in the left half.
    if ((c->flags & GridCell::kWideRight) && col > 0) c = &at(row, col - 1);
    // Marks beyond the basic plane are rare; they are left out.
    if (mark > 0xFFFF) return;
    for (char16_t &m : c->marks) {
        if (m == 0) {
            // The cast loses nothing, as larger values have returned above. With both slots taken
            // the loop ends and the mark is dropped.
            m = static_cast<char16_t>(mark);
            return;
        }
    }
}

void ScreenGrid::putText(int row, int col, const char *text, int n, uint8_t pair, bool bold) {
    if (!text || n <= 0 || row < 0 || row >= rows_) return;
    const std::string_view s(text, static_cast<size_t>(n));
    int at = col;
    // k counts bytes and at counts columns: a three-byte wide character moves k by 3 but at by 2.
    for (size_t k = 0; k < s.size() && at < cols_;) {
        size_t len = 1;
        char32_t cp = utf8DecodeAt(s, k, len);
        k += len;
        int width = 1;
        if (cp == kBadUtf8 || isControl(cp)) {
            cp = U'?';
        } else if (cp >= 0x80) {
            width = termCharWidth(cp);
            if (width < 0) {
                cp = U'?';
                width = 1;
            }
        }
        if (width == 0) {
            // A mark takes no column, so at stays put. One that opens the text joins the cell left
            // of col, if there is one.
            if (at > 0 && at - 1 < cols_) addMark(row, at - 1, cp);
            continue;
        }
        // Characters left of the grid are consumed without drawing: "abcd" from column -2 shows
        // "c" in column 0.
        if (at < 0) {
            at += width;
            continue;
        }
        // Without this, putChar would write the right half past the end of the row, into the next
        // row's first cell.
        if (width == 2 && at + 1 >= cols_) {
            putChar(row, at, U' ', 1, pair, bold);
            break;
        }
        putChar(row, at, cp, width, pair, bold);
        at += width;
    }
}

void ScreenGrid::breakEnds(int row, int from, int to) {
    // Only halves whose partner lies outside the run matter: a right half at the start or a left
    // half at the end. The run must not be empty.
    if (at(row, from).flags & GridCell::kWideRight) breakWide(row, from);
    if (at(row, to - 1).flags & GridCell::kWide) breakWide(row, to - 1);
}

void ScreenGrid::putAscii(int row, int col, const char *text, int n, uint8_t pair, bool bold) {
    if (!text || row < 0 || row >= rows_) return;
    const int from = col < 0 ? 0 : col;
    // For col = -3 and n = 5 the run is columns 0 and 1, filled from text[3] and text[4].
    const int to = col + n < cols_ ? col + n : cols_;
    if (from >= to) return;
    // Only the cells at the ends can belong to a wide character that
    // reaches outside the run.
    breakEnds(row, from, to);
    const uint8_t attr = bold ? GridCell::kBold : 0;
    GridCell *cell = &at(row, from);
    for (int c = from; c < to; ++c, ++cell) {
        const auto b = static_cast<unsigned char>(text[c - col]);
        *cell =
            GridCell{b < 0x20 || b >= 0x7F ? U'?' : static_cast<char32_t>(b), {0, 0}, pair, attr};
    }
}

void ScreenGrid::hLine(int row, int col, char ch, int n, uint8_t pair, bool bold) {
    if (row < 0 || row >= rows_) return;
    const int from = col < 0 ? 0 : col;
    // Compares n with the room left instead of adding first, so a huge n at a positive col cannot
    // overflow int.
    const int to = n > cols_ - col ? cols_ : col + n;
    if (from >= to) return;
    breakEnds(row, from, to);
    const auto b = static_cast<unsigned char>(ch);
    const GridCell cell{b < 0x20 || b >= 0x7F ? U'?' : static_cast<char32_t>(b),
                        {0, 0},
                        pair,
                        static_cast<uint8_t>(bold ? GridCell::kBold : 0)};
    fillCells(&at(row, from), static_cast<size_t>(to - from), cell);
}

bool cursesColorContent(int color, int colors, short &r, short &g, short &b) {
    if (color < 0 || color >= colors) return false;
    const short level = color < 8 ? 680 : 1000;
    // Colour 3 gives 680, 680, 0; colour 11 has the same low bits and gives 1000, 1000, 0.
    const int bits = color % 8;
    r = (bits & 1) ? level : 0;
    g = (bits & 2) ? level : 0;
    b = (bits & 4) ? level : 0;
    return true;
}

} // namespace ui
