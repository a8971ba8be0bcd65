#include "ui/screen_grid.h"

#include <algorithm>
#include <cstring>

#include "ui/terminal.h"

namespace ui {

namespace {

constexpr char32_t kBad = 0xFFFFFFFF;

// One UTF-8 character at s[k]: its code point (kBad for a byte that does not
// start a valid sequence) and its length.
char32_t decodeAt(const unsigned char *s, int n, int k, int &len) {
    const unsigned char b = s[k];
    len = 1;
    if (b < 0x80) return b;
    int need;
    char32_t cp;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        need = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        need = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        need = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return kBad;
    }
    if (k + need > n) return kBad;
    for (int i = 1; i < need; ++i) {
        if ((s[k + i] & 0xC0) != 0x80) return kBad;
        cp = (cp << 6) | (s[k + i] & 0x3F);
    }
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kBad;
    len = need;
    return cp;
}

bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// n copies of c from p: one cell, then copies of what is already there,
// doubling (block copies are much faster than a store per cell).
void fillCells(GridCell *p, size_t n, const GridCell &c) {
    if (n == 0) return;
    p[0] = c;
    for (size_t done = 1; done < n;) {
        const size_t k = std::min(done, n - done);
        std::memcpy(p + done, p, k * sizeof(GridCell));
        done += k;
    }
}

} // namespace

void ScreenGrid::resize(int rows, int cols, const GridCell &blank) {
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

void ScreenGrid::putChar(int row, int col, char32_t ch, int width, uint8_t pair, bool bold) {
    constexpr uint8_t kHalves = GridCell::kWide | GridCell::kWideRight;
    const uint8_t attr = bold ? GridCell::kBold : 0;
    if (at(row, col).flags & kHalves) breakWide(row, col);
    if (width == 2) {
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
    if ((c->flags & GridCell::kWideRight) && col > 0) c = &at(row, col - 1);
    // Marks beyond the basic plane are rare; they are left out.
    if (mark > 0xFFFF) return;
    for (char16_t &m : c->marks) {
        if (m == 0) {
            m = static_cast<char16_t>(mark);
            return;
        }
    }
}

void ScreenGrid::putText(int row, int col, const char *text, int n, uint8_t pair, bool bold) {
    if (!text || n <= 0 || row < 0 || row >= rows_) return;
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    int at = col;
    for (int k = 0; k < n && at < cols_;) {
        int len = 1;
        char32_t cp = decodeAt(s, n, k, len);
        k += len;
        int width = 1;
        if (cp == kBad || isControl(cp)) {
            cp = U'?';
        } else if (cp >= 0x80) {
            width = termCharWidth(cp);
            if (width < 0) {
                cp = U'?';
                width = 1;
            }
        }
        if (width == 0) {
            if (at > 0 && at - 1 < cols_) addMark(row, at - 1, cp);
            continue;
        }
        if (at < 0) {
            at += width;
            continue;
        }
        if (width == 2 && at + 1 >= cols_) {
            putChar(row, at, U' ', 1, pair, bold);
            break;
        }
        putChar(row, at, cp, width, pair, bold);
        at += width;
    }
}

void ScreenGrid::breakEnds(int row, int from, int to) {
    if (at(row, from).flags & GridCell::kWideRight) breakWide(row, from);
    if (at(row, to - 1).flags & GridCell::kWide) breakWide(row, to - 1);
}

void ScreenGrid::putAscii(int row, int col, const char *text, int n, uint8_t pair, bool bold) {
    if (!text || row < 0 || row >= rows_) return;
    const int from = col < 0 ? 0 : col;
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

void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool cursesColorContent(int color, int colors, short &r, short &g, short &b) {
    if (color < 0 || color >= colors) return false;
    const short level = color < 8 ? 680 : 1000;
    const int bits = color % 8;
    r = (bits & 1) ? level : 0;
    g = (bits & 2) ? level : 0;
    b = (bits & 4) ? level : 0;
    return true;
}

} // namespace ui
