// The terminal back end: curses mode on the controlling terminal and the
// few screen, colour, key and mouse operations the program uses. One
// implementation per platform under ui/platform/<os>/ (curses on Linux).
// Only the drawing primitives, the colour set-up, the frame and the key and
// prompt loops call it; the panels draw through the primitives.
#pragma once

#include <string>

namespace ui {

struct ThemeList;

// How long a lone Escape byte waits for the rest of a key sequence, in ms.
// Short, as in other full-screen tools: Escape closes a prompt at once, and
// the sequences a terminal sends arrive together anyway.
inline constexpr int kEscDelayMs = 25;

// True when standard input and output are a terminal on which the
// full-screen display can run (one that can place the cursor; a type
// without a terminfo entry is left to openTerminal); otherwise false with
// the reason in `why`. Writes nothing.
bool terminalUsable(std::string &why);
// Takes the character-type locale from the environment (so UTF-8 text
// renders) and starts curses on standard input and output. False when the
// terminal cannot be used (unknown terminal type, no terminal); nothing is
// written then.
bool openTerminal();
// True when the character type in force is UTF-8 (always on the Windows
// console, which takes UTF-16); otherwise the texts use ASCII stand-ins.
bool termUtf8();
// Character-at-a-time input without echo, invisible cursor, key waits that
// end after timeoutMs, keypad keys translated, a short Escape delay, then
// the colours of the current theme of `themes`.
void setupTerminal(int timeoutMs, const ThemeList &themes);
// Ends curses mode and restores the terminal; harmless when curses mode is
// not active or was already ended.
void closeTerminal();
// For a fault handler (async-signal-safe: write(2) and tcsetattr): while the
// display is on, turns mouse reporting off, shows the cursor, leaves the
// alternate screen and puts back the terminal modes from before curses
// started. The bytes are prepared by openTerminal. Nothing when the display
// is off.
void restoreTerminalAfterFault();
// The Escape delay in force on the current screen, in ms.
int termEscDelay();

// True while a screen (the program's or a test's) owns the terminal.
bool termActive();

// Screen size in cells; 0 x 0 while no screen is open.
void termSize(int &rows, int &cols);
// Blanks the whole screen buffer / sends the changed cells to the terminal.
void termErase();
void termRefresh();
// Blanks the buffer and the terminal, so the next refresh repaints every
// cell (after a resize).
void termClear();

// Colour pair (0..25) and bold for the writes that follow.
void termSetAttr(int pair, bool bold);
// Writes n bytes of text from (row, col) in the current attribute. Bytes
// 0x20..0x7e are single cells; UTF-8 sequences are passed to the terminal.
void termPutText(int row, int col, const char *text, int n);
// Screen columns one character takes: 2 for wide ones, 0 for combining
// marks, -1 for what the terminal cannot show. Needs no open screen.
int termCharWidth(char32_t cp);
// Writes n printable ASCII bytes as cells directly (no multibyte decoding).
void termPutAscii(int row, int col, const char *text, int n);
// n copies of ch from (row, col) in the current attribute.
void termHLine(int row, int col, char ch, int n);
// Places the (visible) cursor.
void termMoveCursor(int row, int col);
// Cursor visibility: 0 hidden, 1 visible. Returns the previous one, or -1
// when it is not known.
int termSetCursor(int visibility);

// Colours: start colour mode with the terminal's default colours as -1,
// the number of colours, the red/green/blue (0..1000) of a colour number,
// the colours of a pair, and the window background's pair.
void termStartColors();
int termColorCount();
bool termColorContent(int color, short &r, short &g, short &b);
void termInitPair(int pair, int fg, int bg);
void termBackground(int pair);

// Key codes the back end delivers besides plain characters. The numbers are
// those of curses, so the curses back end passes its codes through.
inline constexpr int kKeyNone = -1; // the input time-out ended without a key
inline constexpr int kKeyDown = 0402;
inline constexpr int kKeyUp = 0403;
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

// Waits for the next key up to the input time-out; kKeyNone when none came.
int termReadKey();

// The mouse event announced by kKeyMouse: its row and whether the first
// button went down or up.
struct MouseEvent {
    int row = 0;
    int col = 0;
    bool pressed = false;
    bool released = false;
    int wheel = 0; // a wheel notch: -1 up (away from the user), 1 down
};
bool termReadMouse(MouseEvent &event);
// Reports button-1 presses, releases, pointer movement and the wheel,
// without click detection delay.
void termEnableMouse();

} // namespace ui
