// Pure parts of the Windows console back end: the cell buffer and its
// change spans, the 256-colour to console-attribute mapping, VT output text
// and the translation of console key and mouse records into curses codes.
// No Windows headers: tested on every build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui::con {

struct Cell {
    char16_t ch = u' ';
    uint8_t pair = 0;
    bool bold = false;
    bool operator==(const Cell &o) const { return ch == o.ch && pair == o.pair && bold == o.bold; }
};

// The screen as cells, row-major. Writes outside the grid are dropped.
class CellGrid {
public:
    void resize(int width, int height); // every cell becomes `blank`
    int width() const { return width_; }
    int height() const { return height_; }
    void fill(const Cell &blank);
    void put(int row, int col, const Cell &c);
    const Cell &at(int row, int col) const {
        return cells_[static_cast<size_t>(row * width_ + col)];
    }
    // First and last column of `row` that differ from `shown` (same size),
    // false when the row is unchanged.
    bool changedSpan(const CellGrid &shown, int row, int &first, int &last) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<Cell> cells_;
};

// UTF-8 to one UTF-16 unit per character: a malformed sequence, or a
// character beyond the basic plane (it would need two cells), becomes U+FFFD.
std::u16string decodeUtf8(const char *text, int n);

// The RGB value of xterm colour number n (0-255): 16 system colours, the
// 6x6x6 cube, the 24 greys.
void xtermRgb(int n, uint8_t &r, uint8_t &g, uint8_t &b);
// Console colour index 0-15 (bit 0 blue, 1 green, 2 red, 3 intensity) for
// a colour number: the system colours 0-15 exactly, others by nearest RGB.
int consoleColour(int n);
// The console attribute word for a pair's colours: -1 keeps the colour of
// `defaultAttr` (the console's own when the program started); bold sets the
// foreground intensity.
uint16_t consoleAttribute(int fg, int bg, bool bold, uint16_t defaultAttr);

// Colours of one pair as VT text.
struct PairColours {
    int fg = -1, bg = -1;
};
// VT sequences that draw cols [first, last] of `row` of the grid (cursor
// position, then each run of one attribute: reset, bold, 38;5 / 48;5
// colours) as UTF-8.
std::string vtRowText(const CellGrid &grid, int row, int first, int last,
                      const std::vector<PairColours> &pairs);

// Key codes (ui/terminal.h) of one key-down record: none for modifier keys
// and keys the program has no use for, several for a character beyond ASCII
// (its UTF-8 bytes).
std::vector<int> translateKey(uint16_t virtualKey, char16_t ch, uint32_t controlState);

// A mouse record turned into an event of button 1: a press, a release, or
// (neither) a movement while it is held; false for what is not reported
// (wheel, motion without the button, other buttons). `buttonDown` carries
// the button's state between records.
// A wheel notch of a console mouse record: -1 up, 1 down, 0 for no wheel
// (the high word of the button state holds the signed distance).
int wheelNotch(uint32_t buttonState, uint32_t eventFlags);
bool translateMouse(uint32_t buttonState, uint32_t eventFlags, bool &buttonDown, bool &pressed,
                    bool &released);

} // namespace ui::con
