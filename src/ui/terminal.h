// The terminal back end: the display on the controlling terminal and the
// few screen, colour, key and mouse operations the program uses. One
// implementation per platform under ui/platform/<os>/ (terminfo sequences
// on Linux, the console on Windows). Only the drawing primitives, the colour set-up, the
// frame and the key and prompt loops call it; the panels draw through the
// primitives.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace ui {

struct ThemeList;

// How long a lone Escape byte waits for the rest of a key sequence, in ms.
// Short, as in other full-screen tools: Escape closes a prompt at once, and
// the sequences a terminal sends arrive together anyway.
inline constexpr int kEscDelayMs = 25;

// True when standard input and output are a terminal on which the
// full-screen display can run (one that can place the cursor; a type
// without a terminfo entry is left to Terminal::open); otherwise false with
// the reason in `why`. Writes nothing.
bool terminalUsable(std::string &why);
// True when the character type in force is UTF-8 (always on the Windows
// console, which takes UTF-16); otherwise the texts use ASCII stand-ins.
bool termUtf8();
// Screen columns one character takes: 2 for wide ones, 0 for combining
// marks, -1 for what the terminal cannot show. Needs no open screen.
int termCharWidth(char32_t cp);
// For a fault handler (async-signal-safe on Linux: write(2) and
// tcsetattr): while a display is on, turns mouse reporting off, shows the
// cursor, leaves the alternate screen and puts back the terminal modes from
// before it started. The bytes are prepared when the display opens.
// Nothing when no display is on.
void restoreTerminalAfterFault();

// Key codes the back end delivers besides plain characters. The numbers are
// those curses gives the same keys.
inline constexpr int kKeyNone = -1; // the input time-out ended without a key
inline constexpr int kKeyDown = 0402;
inline constexpr int kKeyUp = 0403;
inline constexpr int kKeyLeft = 0404;
inline constexpr int kKeyRight = 0405;
inline constexpr int kKeyBackspace = 0407;
inline constexpr int kKeyF1 = 0410 + 1;
inline constexpr int kKeyF10 = 0410 + 10;
inline constexpr int kKeyDelete = 0512;
inline constexpr int kKeyPageDown = 0522;
inline constexpr int kKeyPageUp = 0523;
inline constexpr int kKeyEnter = 0527;
inline constexpr int kKeyBackTab = 0541;
inline constexpr int kKeyMouse = 0631;
inline constexpr int kKeyResize = 0632;

// The mouse event announced by kKeyMouse: its row and whether the first
// button went down or up.
struct MouseEvent {
    int row = 0;
    int col = 0;
    bool pressed = false;
    bool released = false;
    int wheel = 0; // a wheel notch: -1 up (away from the user), 1 down
};

// The screen the program draws on and reads keys from. The run function
// (or a test) makes one and passes it by reference to whatever draws or
// reads keys; it keeps what the screen holds between frames. Main thread
// only; one open at a time.
class Terminal {
public:
    Terminal();
    ~Terminal(); // ends the display when it is still on
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Takes the character-type locale from the environment (so UTF-8 text
    // renders) and starts the display on standard input and output. False
    // when the terminal cannot be used (unknown terminal type, no
    // terminal); nothing is written then.
    bool open();
#ifndef _WIN32
    // A display of terminal type `type` writing to `out` and reading keys
    // from `in`, for tests; it leaves the process's terminal and signals
    // alone.
    bool openOn(const char *type, FILE *out, FILE *in);
    // For tests: the screen size as if the terminal had changed to it; a
    // key that readKey returns before any input; a cell of the frame being
    // drawn (its UTF-8 text, empty for the right half of a wide character,
    // its colour pair and boldness; false outside the screen); the colours
    // initPair gave a pair; the background's pair.
    void resizeTo(int rows, int cols);
    void pushKey(int key);
    bool cellAt(int row, int col, std::string &text, int &pair, bool &bold) const;
    bool pairColors(int pair, int &fg, int &bg) const;
    int backgroundPair() const;
#endif
    // Character-at-a-time input without echo, invisible cursor, key waits
    // that end after timeoutMs, keypad keys translated, a short Escape
    // delay, then the colours of the current theme of `themes`.
    void setup(int timeoutMs, const ThemeList &themes);
    // Ends the display and restores the terminal; harmless when it is not
    // on or was already ended.
    void close();
    // True while the display is on.
    bool active() const;
    // The Escape delay in force, in ms.
    int escDelay() const;

    // Screen size in cells; 0 x 0 while no display is on.
    void size(int &rows, int &cols) const;
    // Starts a frame on a blank screen buffer / sends the changed cells to
    // the terminal (in one write).
    void erase();
    void refresh();
    // Blanks the buffer and the terminal, so the next refresh repaints
    // every cell (after a resize).
    void clear();

    // Colour pair (0..25) and bold for the writes that follow.
    void setAttr(int pair, bool bold);
    // Writes n bytes of text from (row, col) in the current attribute.
    // Bytes 0x20..0x7e are single cells; UTF-8 sequences are passed on.
    void putText(int row, int col, const char *text, int n);
    // Writes n printable ASCII bytes as cells directly (no multibyte decoding).
    void putAscii(int row, int col, const char *text, int n);
    // n copies of ch from (row, col) in the current attribute.
    void hLine(int row, int col, char ch, int n);
    // Places the (visible) cursor.
    void moveCursor(int row, int col);
    // Cursor visibility: 0 hidden, 1 visible. Returns the previous one, or
    // -1 when it is not known.
    int setCursor(int visibility);

    // Colours: start colour mode with the terminal's default colours as -1,
    // the number of colours, the red/green/blue (0..1000) of a colour
    // number, the colours of a pair, and the window background's pair.
    void startColors();
    int colorCount() const;
    bool colorContent(int color, short &r, short &g, short &b) const;
    void initPair(int pair, int fg, int bg);
    void background(int pair);

    // Waits for the next key up to the input time-out; kKeyNone when none came.
    int readKey();
    bool readMouse(MouseEvent &event);
    // Reports button-1 presses, releases, pointer movement and the wheel,
    // without click detection delay.
    void enableMouse();

    struct State; // the platform's record of the display

private:
    std::unique_ptr<State> s_;
};

} // namespace ui
