// A small model of a VT terminal for tests: it applies the bytes the
// terminal back end writes (cursor addressing, SGR colours and bold, erase
// in line and display, UTF-8 text with wide characters and combining marks)
// to a grid of cells, so that a test sees what a terminal would show.
// Anything else the back end sends is noted as unexpected.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

// Bytes go through a state machine one at a time: escape sequences move the cursor, erase or
// change the current colours, while text collects until a character is whole and is then written
// to the grid with those colours. Call resize before applying text, since the grid starts with no
// cells. A test then compares cells and checks that the log of unexpected output is empty.
class VtModel {
public:
    struct Cell {
        std::string text = " "; // empty: the right half of a wide character
        // -1 is the terminal's default colour; 0 to 255 are palette numbers.
        int fg = -1, bg = -1;
        bool bold = false;
        bool operator==(const Cell &o) const {
            return text == o.text && fg == o.fg && bg == o.bg && bold == o.bold;
        }
    };

    // Clears the grid and homes the cursor, but keeps the current colours, any half-read sequence
    // and the notes so far.
    void resize(int rows, int cols) {
        rows_ = rows;
        cols_ = cols;
        cells_.assign(static_cast<size_t>(rows * cols), Cell());
        row_ = col_ = 0;
        wrapPending_ = false;
    }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // Indices are not checked: r must be below rows() and c below cols().
    const Cell &at(int r, int c) const { return cells_[static_cast<size_t>(r * cols_ + c)]; }
    // What the model did not understand or what would have moved text
    // off its place (a wrap, a scroll), one line each.
    const std::string &unexpected() const { return unexpected_; }

    // Parser state lives in members, so a sequence or a UTF-8 character may be split across two
    // calls.
    void apply(const std::string &bytes) {
        for (unsigned char b : bytes) step(b);
    }

private:
    enum class Mode { Text, Esc, Csi, Charset };

    Cell &cellAt(int r, int c) { return cells_[static_cast<size_t>(r * cols_ + c)]; }
    Cell blank() const {
        Cell c;
        c.bg = bg_; // erasing takes the current background (bce)
        return c;
    }
    void note(const std::string &what) { unexpected_ += what + "\n"; }

    void step(unsigned char b) {
        switch (mode_) {
        case Mode::Esc:
            if (b == '[') {
                mode_ = Mode::Csi;
                params_.clear();
            } else if (b == '(') {
                mode_ = Mode::Charset;
            } else {
                if (b != '=' && b != '>') note(std::string("ESC ") + static_cast<char>(b));
                mode_ = Mode::Text;
            }
            return;
        // The one byte after ESC ( names the character set; it is swallowed so that it does not
        // show up as text.
        case Mode::Charset:
            mode_ = Mode::Text;
            return;
        case Mode::Csi:
            // Parameter and intermediate bytes are collected; the first byte outside this range
            // ends the sequence and selects the command.
            if (b >= 0x20 && b < 0x40) {
                params_.push_back(static_cast<char>(b));
            } else {
                csi(static_cast<char>(b));
                mode_ = Mode::Text;
            }
            return;
        case Mode::Text:
            break;
        }
        if (b == 0x1b) {
            // A character cut short by an escape is written as it stands, so its bytes cannot mix
            // with later text.
            flushText();
            mode_ = Mode::Esc;
            return;
        }
        if (b < 0x20 || b == 0x7f) {
            flushText();
            note("control byte " + std::to_string(b));
            return;
        }
        utf8_.push_back(static_cast<char>(b));
        // A whole character: its lead byte says how long it is.
        const auto lead = static_cast<unsigned char>(utf8_[0]);
        const size_t need = lead < 0x80             ? 1
                            : (lead & 0xE0) == 0xC0 ? 2
                            : (lead & 0xF0) == 0xE0 ? 3
                                                    : 4;
        if (utf8_.size() >= need) flushText();
    }

    void flushText() {
        if (utf8_.empty()) return;
        std::string ch;
        ch.swap(utf8_);
        wchar_t wc = 0;
        std::mbstate_t st{};
        // Decoding follows the C locale, so wide characters and marks are recognised only under a
        // UTF-8 one. Bytes that do not decode as one whole character count as one column.
        const size_t n = std::mbrtowc(&wc, ch.data(), ch.size(), &st);
        int width = n == ch.size() ? ::wcwidth(wc) : 1;
        if (width < 0) width = 1;
        if (width == 0) {
            // A mark goes onto the character before the cursor.
            int c = wrapPending_ ? col_ : col_ - 1;
            if (c >= 0 && at(row_, c).text.empty() && c > 0) --c;
            if (c >= 0) cellAt(row_, c).text += ch;
            return;
        }
        if (wrapPending_) {
            note("text wrapped at row " + std::to_string(row_));
            wrapPending_ = false;
            col_ = 0;
            // On the last row the cursor stays there and the grid is not shifted; the note tells
            // the test.
            if (++row_ >= rows_) {
                note("screen scrolled");
                row_ = rows_ - 1;
            }
        }
        if (width == 2 && col_ + 1 >= cols_) {
            note("wide character at the last column");
            return;
        }
        put(col_, ch);
        // The left half must be written first: it turns an old right half at col_ + 1 into a
        // space. Otherwise this call would find an empty cell there and blank the character just
        // written.
        if (width == 2) put(col_ + 1, "");
        col_ += width;
        // Filling the last column does not wrap yet; only the next printing character does. With
        // 80 columns, a character at column 79 leaves col_ at 79 and the flag set, and a cursor
        // move clears it.
        if (col_ >= cols_) {
            col_ = cols_ - 1;
            wrapPending_ = true;
        }
    }

    void put(int c, const std::string &text) {
        // Writing over half of a wide character blanks its other half.
        Cell &cell = cellAt(row_, c);
        if (cell.text.empty() && c > 0) cellAt(row_, c - 1).text = " ";
        if (!cell.text.empty() && c + 1 < cols_ && at(row_, c + 1).text.empty())
            cellAt(row_, c + 1).text = " ";
        cell.text = text;
        cell.fg = fg_;
        cell.bg = bg_;
        cell.bold = bold_;
    }

    // A missing number becomes -1, so "" gives {-1} and "5;" gives {5, -1}. The result is never
    // empty, which lets csi read n[0] unchecked.
    std::vector<int> numbers() const {
        std::vector<int> out;
        std::string cur;
        for (char ch : params_) {
            if (ch == ';') {
                out.push_back(cur.empty() ? -1 : std::atoi(cur.c_str()));
                cur.clear();
            } else {
                cur.push_back(ch);
            }
        }
        out.push_back(cur.empty() ? -1 : std::atoi(cur.c_str()));
        return out;
    }

    void csi(char final) {
        if (!params_.empty() && params_[0] == '?') {
            if (final != 'h' && final != 'l') note("CSI " + params_ + final);
            return; // modes: alternate screen, cursor, keypad, mouse
        }
        const std::vector<int> n = numbers();
        switch (final) {
        case 'H': {
            // Positions count from 1, and a missing or zero one means 1. "5;10" gives row_ 4 and
            // col_ 9; larger values stop at the last row or column.
            const int r = n.size() > 0 && n[0] > 0 ? n[0] : 1;
            const int c = n.size() > 1 && n[1] > 0 ? n[1] : 1;
            row_ = std::min(r, rows_) - 1;
            col_ = std::min(c, cols_) - 1;
            wrapPending_ = false;
            return;
        }
        case 'J':
            if (n[0] == 2) {
                for (Cell &c : cells_) c = blank();
            } else {
                note("CSI " + params_ + "J");
            }
            return;
        case 'K':
            if (n[0] > 0) note("CSI " + params_ + "K");
            for (int c = col_; c < cols_; ++c) cellAt(row_, c) = blank();
            return;
        case 'm':
            sgr(n);
            return;
        case 't':
            return; // window title stack
        default:
            note("CSI " + params_ + final);
        }
    }

    void sgr(const std::vector<int> &n) {
        for (size_t i = 0; i < n.size(); ++i) {
            // A missing parameter means 0, so a bare CSI m resets everything.
            const int p = n[i] < 0 ? 0 : n[i];
            if (p == 0) {
                fg_ = bg_ = -1;
                bold_ = false;
            } else if (p == 1) {
                bold_ = true;
            } else if (p == 22) {
                bold_ = false;
            } else if (p >= 30 && p <= 37) {
                fg_ = p - 30;
            } else if (p == 39) {
                fg_ = -1;
            } else if (p >= 40 && p <= 47) {
                bg_ = p - 40;
            } else if (p == 49) {
                bg_ = -1;
            } else if (p >= 90 && p <= 97) {
                // Bright colours follow the eight basic ones: 91 becomes 9.
                fg_ = p - 90 + 8;
            } else if (p >= 100 && p <= 107) {
                bg_ = p - 100 + 8;
            } else if ((p == 38 || p == 48) && i + 2 < n.size() && n[i + 1] == 5) {
                (p == 38 ? fg_ : bg_) = n[i + 2];
                // Skips the two numbers just used. In 38;5;196 the 5 and the 196 would otherwise
                // be read as attributes of their own.
                i += 2;
            } else {
                note("SGR " + std::to_string(p));
            }
        }
    }

    int rows_ = 0, cols_ = 0;
    std::vector<Cell> cells_;
    int row_ = 0, col_ = 0;
    bool wrapPending_ = false;
    int fg_ = -1, bg_ = -1;
    bool bold_ = false;
    Mode mode_ = Mode::Text;
    std::string params_;
    std::string utf8_;
    std::string unexpected_;
};
