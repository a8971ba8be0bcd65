/*
 * Turns plain values into what a console needs, without calling the console itself. On the way
 * out, text is decoded into cells, cells sit in a grid, changedSpan compares that grid with a copy
 * of what is on screen, and the columns it finds become VT text through vtRowText or attribute
 * words through consoleAttribute. On the way in, key and mouse records become key codes and button
 * events. Apart from the grid's own cells nothing is kept between calls, so the caller holds the
 * button state and the pair colours.
 */
#include "ui/platform/windows/cells.h"

#include "base/strings.h"
#include "ui/terminal.h"

namespace ui::con {

void CellGrid::resize(int width, int height) {
    // Negative sizes count as 0, which leaves an empty grid whose bounds checks reject every row
    // and column. Old contents are dropped, not moved to their new positions.
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    cells_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), Cell());
}

void CellGrid::fill(const Cell &blank) {
    for (Cell &c : cells_) c = blank;
}

void CellGrid::put(int row, int col, const Cell &c) {
    // Checked for each cell, so text that starts left of the grid or runs past its right edge is
    // clipped and does not wrap into the next row.
    if (row < 0 || col < 0 || row >= height_ || col >= width_) return;
    cells_[static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(col)] = c;
}

bool CellGrid::changedSpan(const CellGrid &shown, int row, int &first, int &last) const {
    // at() checks no bounds, so grids of different size must not reach the comparison below. With
    // a size mismatch a valid row counts as changed over its full width.
    if (row < 0 || row >= height_ || shown.width_ != width_ || shown.height_ != height_) {
        first = 0;
        last = width_ - 1;
        return width_ > 0 && row >= 0 && row < height_;
    }
    first = -1;
    for (int c = 0; c < width_; ++c) {
        // first is set once and last moves on with each difference, so unchanged cells between two
        // changes are inside the span: changes in columns 3 and 9 give 3 to 9.
        if (!(at(row, c) == shown.at(row, c))) {
            if (first < 0) first = c;
            last = c;
        }
    }
    return first >= 0;
}

std::u16string decodeUtf8(const char *text, int n) {
    std::u16string out;
    if (!text || n <= 0) return out;
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    for (int i = 0; i < n;) {
        const unsigned char b = s[i];
        int len = 0;
        uint32_t cp = 0;
        if (b < 0x80) {
            len = 1;
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        }
        // A sequence cut off by the end of the text fails here, before the loop could read past n.
        // E2 82 AC passes: 2, then 0x82, then 0x20AC.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms and surrogate code points are malformed too.
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin is indexed by length, which ok has already limited to 1-4. C0 80 decodes to 0,
        // below the 0x80 minimum for two bytes, and is rejected.
        if (ok && (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(u'\uFFFD');
            // Only one byte is skipped, so a valid character right after a broken lead byte
            // survives; stray continuation bytes each give their own U+FFFD.
            ++i; // resynchronise on the next byte
            continue;
        }
        out.push_back(cp > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(cp));
        i += len;
    }
    return out;
}

namespace {
// The console's default palette, by console index.
const uint8_t kConsolePalette[16][3] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},   {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255},     {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
};
} // namespace

void xtermRgb(int n, uint8_t &r, uint8_t &g, uint8_t &b) {
    if (n < 0 || n > 255) n = 0;
    if (n < 16) {
        // ANSI order: bit 0 red, bit 1 green, bit 2 blue, 8-15 bright.
        static const uint8_t kSystem[16][3] = {
            {0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
            {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
            {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
            {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
        };
        r = kSystem[n][0];
        g = kSystem[n][1];
        b = kSystem[n][2];
    } else if (n < 232) {
        static const uint8_t kLevel[6] = {0, 95, 135, 175, 215, 255};
        const int c = n - 16;
        // The cube offset is a base-6 number with red as the highest digit: 208 gives 192, digits
        // 5, 2, 0, so RGB 255, 135, 0.
        r = kLevel[c / 36];
        g = kLevel[(c / 6) % 6];
        b = kLevel[c % 6];
    } else {
        // Runs from 8 for 232 to 238 for 255, so the cast cannot overflow.
        const uint8_t v = static_cast<uint8_t>(8 + 10 * (n - 232));
        r = g = b = v;
    }
}

int consoleColour(int n) {
    if (n >= 0 && n < 16) {
        // Swap the red and blue bits of the ANSI number.
        return (n & 8) | ((n & 1) << 2) | (n & 2) | ((n & 4) >> 2);
    }
    uint8_t r = 0, g = 0, b = 0;
    xtermRgb(n, r, g, b);
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < 16; ++i) {
        const long dr = long(kConsolePalette[i][0]) - r, dg = long(kConsolePalette[i][1]) - g,
                   db = long(kConsolePalette[i][2]) - b;
        const long d = dr * dr + dg * dg + db * db;
        // Squared distance is enough for ordering, and the strict comparison keeps the lower index
        // on a tie. Colour 208 ends at index 14, bright yellow, with distance 14400.
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

uint16_t consoleAttribute(int fg, int bg, bool bold, uint16_t defaultAttr) {
    int f = fg < 0 ? (defaultAttr & 0x0F) : consoleColour(fg);
    const int k = bg < 0 ? ((defaultAttr >> 4) & 0x0F) : consoleColour(bg);
    // Comes after the colour is chosen, so bold also brightens a default foreground. Colour 1 in
    // bold on a default background of 0 gives 4 | 8, attribute 0x0C.
    if (bold) f |= 8;
    return static_cast<uint16_t>(f | (k << 4));
}

std::string vtRowText(const CellGrid &grid, int row, int first, int last,
                      const std::vector<PairColours> &pairs) {
    std::string out;
    if (row < 0 || row >= grid.height() || first < 0 || last >= grid.width() || first > last) {
        return out;
    }
    // VT positions count from 1, grid positions from 0.
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(first + 1) + "H";
    // No cell has pair -1, so the first cell always writes its attributes and nothing left over
    // from an earlier row shows through.
    int curPair = -1;
    bool curBold = false;
    for (int c = first; c <= last; ++c) {
        const Cell &cell = grid.at(row, c);
        if (cell.pair != curPair || cell.bold != curBold) {
            curPair = cell.pair;
            curBold = cell.bold;
            out += "\x1b[0";
            if (cell.bold) out += ";1";
            const PairColours pc = cell.pair < pairs.size() ? pairs[cell.pair] : PairColours();
            // A negative colour needs no code, because the reset just written has already restored
            // the default.
            if (pc.fg >= 0) out += ";38;5;" + std::to_string(pc.fg);
            if (pc.bg >= 0) out += ";48;5;" + std::to_string(pc.bg);
            out += "m";
        }
        // Control characters never reach the terminal as such.
        appendUtf8(out, cell.ch < 0x20 || cell.ch == 0x7F ? u'?' : cell.ch);
    }
    return out;
}

namespace {
// Virtual-key codes and control-key state bits of the console records.
constexpr uint16_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10,
                   kVkControl = 0x11, kVkMenu = 0x12, kVkEscape = 0x1B, kVkPrior = 0x21,
                   kVkNext = 0x22, kVkUp = 0x26, kVkDown = 0x28, kVkDelete = 0x2E, kVkF1 = 0x70,
                   kVkF10 = 0x79;
constexpr uint32_t kShiftPressed = 0x0010;
// Shares its value with kMouseMoved, but one is tested in the button state and the other in the
// event flags.
constexpr uint32_t kLeftButton = 0x0001;
constexpr uint32_t kMouseMoved = 0x0001, kMouseWheeled = 0x0004, kMouseHWheeled = 0x0008;
} // namespace

std::vector<int> translateKey(uint16_t vk, char16_t ch, uint32_t controlState) {
    // Decided by key code before the character is looked at, so Return gives 10 whatever character
    // the record carries.
    switch (vk) {
    case kVkShift:
    case kVkControl:
    case kVkMenu:
        return {};
    case kVkUp:
        return {kKeyUp};
    case kVkDown:
        return {kKeyDown};
    case kVkPrior:
        return {kKeyPageUp};
    case kVkNext:
        return {kKeyPageDown};
    case kVkDelete:
        return {kKeyDelete};
    case kVkF1:
        return {kKeyF1};
    case kVkF10:
        return {kKeyF10};
    case kVkTab:
        return {(controlState & kShiftPressed) ? kKeyBackTab : 9};
    case kVkReturn:
        return {10}; // curses turns the return key into a line feed
    case kVkBack:
        return {8};
    case kVkEscape:
        return {27};
    default:
        break;
    }
    // Cursor and function keys the program does not use give no character.
    if (ch == 0) return {};
    if (ch < 0x80) return {static_cast<int>(ch)};
    if (ch >= 0xD800 && ch <= 0xDFFF) return {}; // half of a pair: not a key of its own
    std::string utf8;
    appendUtf8(utf8, ch);
    std::vector<int> keys;
    // The unsigned type keeps bytes from 0x80 up positive: U+00E9 gives 195 and 169.
    for (unsigned char b : utf8) keys.push_back(b);
    return keys;
}

int wheelNotch(uint32_t buttonState, uint32_t eventFlags) {
    if (!(eventFlags & kMouseWheeled)) return 0;
    // The signed cast is what makes downward turns negative: a high word of 0xFF88 is -120 and
    // gives 1. The distance itself is dropped.
    const auto delta = static_cast<int16_t>(buttonState >> 16);
    return delta > 0 ? -1 : (delta < 0 ? 1 : 0);
}

bool translateMouse(uint32_t buttonState, uint32_t eventFlags, bool &buttonDown, bool &pressed,
                    bool &released) {
    pressed = released = false;
    // Returns before buttonDown is touched, so turning the wheel during a drag does not end it.
    if (eventFlags & (kMouseWheeled | kMouseHWheeled)) return false;
    const bool down = (buttonState & kLeftButton) != 0;
    const bool was = buttonDown;
    buttonDown = down;
    if (down && !was) return pressed = true;
    if (!down && was) return released = true;
    // Reached when the button state did not change; both flags stay false, which is how the caller
    // tells a drag from a press or release.
    return down && (eventFlags & kMouseMoved); // a drag
}

} // namespace ui::con
