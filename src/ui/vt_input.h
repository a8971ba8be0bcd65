// The bytes a VT100/xterm-style terminal sends, turned into the key codes
// of ui/terminal.h and mouse events. Pure: the back end reads the terminal
// and feeds the bytes; nothing here touches a device or the clock.
//
// What comes out:
// - plain bytes as themselves, UTF-8 one byte at a time; carriage return as
//   line feed (10), as curses gives it in newline mode; 0x7f as
//   kKeyBackspace;
// - the arrow, page, delete, back-tab and F1/F10 keys in their CSI
//   (ESC [) and SS3 (ESC O) forms, the rxvt and Linux console forms
//   included; a key sent with modifiers (ESC [ 1 ; 5 A) gives the plain key;
//   the keypad's application-mode keys give their characters and Enter
//   kKeyEnter;
// - mouse reports, SGR (ESC [ < b ; x ; y M/m) and legacy (ESC [ M b x y),
//   as kKeyMouse with the event in mouse(): button-1 presses and releases,
//   pointer movement (neither bit), wheel notches;
// - nothing for keys the program has no code for (home, end, insert,
//   other function keys), other mouse buttons, terminal replies
//   (control sequences, and strings up to BEL or ESC \) and the
//   bracketed-paste markers: each such sequence is dropped whole.
//
// An Escape byte, ESC [ or ESC O alone may still start a longer sequence:
// next() holds such bytes back and holdsPrefix() says so; when the Escape
// delay passes without more bytes the back end calls flushHeld() and they
// come out as the keys they are (a lone Escape is 27). A sequence that never
// ends is cut at kMaxHeld bytes and dropped up to its final byte, so input
// held back stays bounded and never blocks the keys after it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/terminal.h"

namespace ui {

class VtInput {
public:
    // The most bytes held back for one unfinished sequence.
    static constexpr size_t kMaxHeld = 64;

    VtInput();

    // A key sequence (e.g. from terminfo's key_* capabilities) and the code
    // it yields; later additions win over the built-in set and over earlier
    // additions for the same bytes. kKeyNone makes the sequence known but
    // silent. Empty sequences, ones of kMaxHeld bytes or more, and mouse
    // codes (mouse reports are read by their own rules) are ignored.
    void addSequence(std::string_view bytes, int code);
    // Bytes as read from the terminal. Call next() until it gives kKeyNone
    // before feeding again, so the buffer stays as small as one read.
    void feed(const char *data, size_t n);
    // The next complete key code, kKeyNone when there is none yet.
    int next();
    // True when bytes are held back that may still start (or be the rest
    // of) a longer sequence: wait the Escape delay, then flushHeld().
    bool holdsPrefix() const;
    // The Escape delay passed: the held bytes become keys as they are, and
    // an overlong sequence being dropped ends.
    void flushHeld();
    // The event of the last kKeyMouse returned.
    const MouseEvent &mouse() const { return mouse_; }

private:
    struct Entry {
        std::string bytes;
        int code;
    };
    struct Match;

    Match match(const unsigned char *w, size_t n, bool final, MouseEvent &ev) const;
    void consume(size_t n);
    bool skipOverlong();

    std::vector<Entry> table_;
    bool firstByte_[256] = {}; // some entry starts with this byte
    std::string in_;           // bytes fed and not yet consumed, from pos_
    size_t pos_ = 0;
    size_t flushed_ = 0; // bytes from pos_ to be taken as they are (flushHeld)
    enum class Skip : unsigned char { None, Control, String };
    Skip skip_ = Skip::None; // dropping the rest of an overlong sequence
    MouseEvent mouse_;
};

} // namespace ui
