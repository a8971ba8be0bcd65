// The terminal back end on curses (ncursesw): curses mode, the screen,
// colours, keys and mouse of ui/terminal.h.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <langinfo.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <curses.h>
#include <term.h>

#include "ui/draw.h"
#include "ui/terminal.h"

static_assert(ui::kKeyNone == ERR);
static_assert(ui::kKeyDown == KEY_DOWN && ui::kKeyUp == KEY_UP);
static_assert(ui::kKeyBackspace == KEY_BACKSPACE && ui::kKeyDelete == KEY_DC);
static_assert(ui::kKeyF1 == KEY_F(1));
static_assert(ui::kKeyF10 == KEY_F(10) && ui::kKeyEnter == KEY_ENTER);
static_assert(ui::kKeyPageDown == KEY_NPAGE && ui::kKeyPageUp == KEY_PPAGE);
static_assert(ui::kKeyBackTab == KEY_BTAB);
static_assert(ui::kKeyMouse == KEY_MOUSE && ui::kKeyResize == KEY_RESIZE);

namespace ui {

// The frame being drawn. Between erase and refresh the writes are kept per
// row instead of being made; at the refresh a row of the screen buffer is
// blanked and written again only when its writes differ from those it holds
// from an earlier frame, or when it was changed another way since the last
// refresh. Rows that did not change are left to curses untouched, so it
// neither copies nor compares them.
struct Terminal::State {
    bool opened = false;      // this object started the display
    SCREEN *screen = nullptr; // the curses screen it made
    bool recording = false;
    int rows = 0;
    int cols = 0;
    std::vector<std::string> writes; // this frame's writes, per row
    std::vector<std::string> shown;  // the writes a buffer row holds
    std::vector<char> known;         // shown[row] describes the buffer row
    int cursorRow = 0;               // where the cursor is left at the end
    int cursorCol = 0;
};

namespace {

using FrameRows = Terminal::State;
// Wheel down is button 5, which only the newer mouse protocol of ncurses has.
#ifdef BUTTON5_PRESSED
constexpr mmask_t kWheelDown = BUTTON5_PRESSED;
#else
constexpr mmask_t kWheelDown = 0;
#endif

// One recorded write: kind, column, attribute and count, then its bytes
// (the text, or the one character of a line).
enum : char { kWriteAscii = 'a', kWriteText = 't', kWriteLine = 'l' };

template <typename T> void appendRaw(std::string &out, T value) {
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}
template <typename T> T takeRaw(const char *&p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

void putAsciiCells(int row, int col, const char *text, int n, chtype attr) {
    chtype cells[256];
    while (n > 0) {
        const int part = std::min(n, 256);
        for (int i = 0; i < part; ++i) cells[i] = static_cast<unsigned char>(text[i]) | attr;
        mvaddchnstr(row, col, cells, part);
        text += part;
        col += part;
        n -= part;
    }
}

// True when the write goes to this frame's record rather than the screen.
bool recordWrite(FrameRows &frame, char kind, int row, int col, const char *bytes, int n) {
    if (!frame.recording || row < 0 || row >= frame.rows) {
        // Written now, past the record: the row no longer holds what it says.
        if (row >= 0 && row < static_cast<int>(frame.known.size())) frame.known[row] = 0;
        return false;
    }
    std::string &w = frame.writes[row];
    w.push_back(kind);
    appendRaw(w, col);
    appendRaw(w, static_cast<chtype>(getattrs(stdscr)));
    appendRaw(w, n);
    w.append(bytes, kind == kWriteLine ? 1 : static_cast<size_t>(n));
    frame.cursorRow = row;
    frame.cursorCol = col;
    return true;
}

void replayRow(int row, const std::string &writes) {
    const char *p = writes.data();
    const char *end = p + writes.size();
    while (p < end) {
        const char kind = *p++;
        const int col = takeRaw<int>(p);
        const chtype attr = takeRaw<chtype>(p);
        const int n = takeRaw<int>(p);
        attrset(attr);
        if (kind == kWriteAscii) {
            putAsciiCells(row, col, p, n, attr);
            p += n;
        } else if (kind == kWriteText) {
            mvaddnstr(row, col, p, n);
            p += n;
        } else {
            mvhline(row, col, static_cast<unsigned char>(*p), n);
            p += 1;
        }
    }
}

void forgetRows(FrameRows &frame) {
    std::fill(frame.known.begin(), frame.known.end(), 0);
}

// Puts the recorded frame into the screen buffer, row by changed row.
void finishFrame(FrameRows &frame) {
    frame.recording = false;
    const attr_t current = static_cast<attr_t>(getattrs(stdscr));
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    if (rows != frame.rows || cols != frame.cols) {
        // Resized while the frame was drawn: it is drawn whole on a blank buffer.
        erase();
        forgetRows(frame);
        rows = std::min(rows, frame.rows);
    }
    for (int r = 0; r < rows; ++r) {
        std::string &w = frame.writes[static_cast<size_t>(r)];
        std::string &s = frame.shown[static_cast<size_t>(r)];
        if (frame.known[static_cast<size_t>(r)] && w == s && !is_linetouched(stdscr, r)) continue;
        move(r, 0);
        clrtoeol();
        replayRow(r, w);
        s.swap(w);
        frame.known[static_cast<size_t>(r)] = 1;
    }
    attrset(current);
    move(frame.cursorRow, frame.cursorCol);
}

// What a fault handler needs to put the terminal back, prepared while
// curses starts: the bytes that undo the display's modes and the terminal
// modes from before curses. Process-wide because the handler can reach
// nothing else; only open, close and the handler touch them.
char g_resetText[512];
size_t g_resetLength = 0;
termios g_shellModes{};
bool g_haveShellModes = false;
std::atomic<bool> g_displayOn{false};

// Appends a terminfo string, without its padding ("$<5>"), to the reset text.
void addReset(const char *capName) {
    std::string name = capName;
    const char *cap = tigetstr(name.data());
    if (!cap || cap == reinterpret_cast<char *>(-1)) return;
    for (const char *p = cap; *p && g_resetLength + 1 < sizeof g_resetText; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            if (const char *end = std::strchr(p, '>')) {
                p = end;
                continue;
            }
        }
        g_resetText[g_resetLength++] = *p;
    }
}

void prepareReset() {
    // Mouse reporting off (button, drag and motion modes, extended
    // coordinates: turning off a mode that is not on is harmless), then the
    // attributes, keypad, cursor and screen back as they were.
    static const char kMouseOff[] = "\033[?1006l\033[?1003l\033[?1002l\033[?1000l";
    std::memcpy(g_resetText, kMouseOff, sizeof kMouseOff - 1);
    g_resetLength = sizeof kMouseOff - 1;
    for (const char *cap : {"sgr0", "rmkx", "cnorm", "rmcup"}) addReset(cap);
}

bool localeIsUtf8() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The terminfo entry of $TERM has cursor addressing and is not a printing
// terminal; false with the reason otherwise. True for a type without an
// entry: starting curses then fails with its own message.
bool terminalTypeUsable(std::string &why) {
    const char *term = std::getenv("TERM");
    if (!term || !*term) {
        why = "TERM is not set";
        return false;
    }
    int err = 0;
    // Loads the entry only; nothing is sent to the terminal.
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) return true;
    char cup[] = "cup";
    char hc[] = "hc";
    const char *cupText = tigetstr(cup);
    const bool canMove = cupText && cupText != reinterpret_cast<char *>(-1) && tigetflag(hc) <= 0;
    del_curterm(cur_term);
    if (!canMove) {
        why = std::string("terminal type '") + term + "' cannot place the cursor";
        return false;
    }
    return true;
}

} // namespace

bool terminalUsable(std::string &why) {
    if (!::isatty(STDOUT_FILENO)) {
        why = "standard output is not a terminal";
        return false;
    }
    if (!::isatty(STDIN_FILENO)) {
        why = "standard input is not a terminal";
        return false;
    }
    return terminalTypeUsable(why);
}

void restoreTerminalAfterFault() {
    if (!g_displayOn.exchange(false)) return;
    const char *p = g_resetText;
    size_t left = g_resetLength;
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (g_haveShellModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_shellModes);
}

bool termUtf8() {
    return localeIsUtf8();
}

Terminal::Terminal() : s_(std::make_unique<State>()) {}

Terminal::~Terminal() {
    close();
    if (s_->screen) delscreen(s_->screen);
}

bool Terminal::open() {
    if (stdscr) { // curses keeps the one screen it has opened
        s_->opened = true;
        return true;
    }
    // Only the character type: UTF-8 text renders, while numbers keep the
    // "." decimal point of the formats the panels use. Set on the main
    // thread; no other thread reads the locale's character type.
    std::setlocale(LC_CTYPE, ""); // NOLINT(concurrency-mt-unsafe)
    g_haveShellModes = ::tcgetattr(STDIN_FILENO, &g_shellModes) == 0;
    return openOn(nullptr, stdout, stdin);
}

bool Terminal::openOn(const char *type, FILE *out, FILE *in) {
    // newterm, unlike initscr, reports a failure instead of exiting.
    SCREEN *screen = newterm(type, out, in);
    if (!screen) return false;
    set_term(screen);
    *s_ = State{};
    s_->opened = true;
    s_->screen = screen;
    prepareReset();
    g_displayOn = true;
    return true;
}

void Terminal::setup(int timeoutMs, const ThemeList &themes) {
    cbreak();
    noecho();
    curs_set(0);
    timeout(timeoutMs);
    keypad(stdscr, TRUE);
    set_escdelay(kEscDelayMs);
    // No look-ahead for pending keys while the screen is updated: the loop
    // reads keys itself, and the check costs polls on every refresh.
    typeahead(-1);
    initColors(*this, themes);
    // ncurses sends its output after every cursor movement for as long as
    // the screen is in its first state, before it was ever suspended: about
    // ten small writes a frame, each a trip through the terminal driver.
    // Leaving curses mode once and coming back, before the first frame is
    // drawn, puts it into its running state, in which a frame's output is
    // collected and sent by refresh in one write.
    endwin();
    ::refresh();
}

void Terminal::close() {
    if (!s_->opened) return;
    g_displayOn = false;
    if (stdscr && !isendwin()) endwin();
}

bool Terminal::active() const {
    return stdscr != nullptr && !isendwin();
}

int Terminal::escDelay() const {
    return get_escdelay();
}

void Terminal::size(int &rows, int &cols) const {
    rows = cols = 0;
    if (stdscr) getmaxyx(stdscr, rows, cols);
}

void Terminal::erase() {
    if (!stdscr) return;
    State &f = *s_;
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    if (rows != f.rows || cols != f.cols) {
        f.rows = rows;
        f.cols = cols;
        f.writes.assign(static_cast<size_t>(rows), std::string());
        f.shown.assign(static_cast<size_t>(rows), std::string());
        f.known.assign(static_cast<size_t>(rows), 0);
    }
    for (std::string &w : f.writes) w.clear();
    f.cursorRow = f.cursorCol = 0;
    f.recording = true;
}

void Terminal::refresh() {
    if (!stdscr) return;
    if (s_->recording) finishFrame(*s_);
    ::refresh();
}

void Terminal::clear() {
    ::clear();
    forgetRows(*s_);
}

void Terminal::setAttr(int pair, bool bold) {
    attrset(COLOR_PAIR(pair) | (bold ? A_BOLD : 0));
}

void Terminal::putText(int row, int col, const char *text, int n) {
    if (n <= 0 || recordWrite(*s_, kWriteText, row, col, text, n)) return;
    mvaddnstr(row, col, text, n);
}

void Terminal::putAscii(int row, int col, const char *text, int n) {
    if (n <= 0 || recordWrite(*s_, kWriteAscii, row, col, text, n)) return;
    // The cells take the attribute setAttr gave the screen.
    putAsciiCells(row, col, text, n, static_cast<chtype>(getattrs(stdscr)));
}

void Terminal::hLine(int row, int col, char ch, int n) {
    if (n <= 0 || recordWrite(*s_, kWriteLine, row, col, &ch, n)) return;
    mvhline(row, col, static_cast<unsigned char>(ch), n);
}

void Terminal::moveCursor(int row, int col) {
    if (s_->recording) {
        s_->cursorRow = row;
        s_->cursorCol = col;
        return;
    }
    move(row, col);
}

int Terminal::setCursor(int visibility) {
    const int old = curs_set(visibility);
    return old == ERR ? -1 : old;
}

void Terminal::startColors() {
    start_color();
    use_default_colors();
}

int Terminal::colorCount() const {
    return COLORS;
}

bool Terminal::colorContent(int color, short &r, short &g, short &b) const {
    return color_content(static_cast<short>(color), &r, &g, &b) == OK;
}

void Terminal::initPair(int pair, int fg, int bg) {
    init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
}

void Terminal::background(int pair) {
    if (!stdscr) return;
    bkgd(COLOR_PAIR(pair));
    forgetRows(*s_);
}

int Terminal::readKey() {
    return getch();
}

bool Terminal::readMouse(MouseEvent &event) {
    MEVENT ev{};
    if (getmouse(&ev) != OK) return false;
    event.row = ev.y;
    event.col = ev.x;
    event.pressed = (ev.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) != 0;
    event.released = (ev.bstate & BUTTON1_RELEASED) != 0;
    // The wheel arrives as presses of buttons 4 (up) and 5 (down).
    if (ev.bstate & BUTTON4_PRESSED) event.wheel = -1;
    if (ev.bstate & kWheelDown) event.wheel = 1;
    return true;
}

void Terminal::enableMouse() {
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON4_PRESSED | kWheelDown |
                  REPORT_MOUSE_POSITION,
              nullptr);
    // Raw presses and releases: no click detection delay.
    mouseinterval(0);
}

int termCharWidth(char32_t cp) {
    // The locale's own table (LC_CTYPE): what the terminal will make of it.
    return ::wcwidth(static_cast<wchar_t>(cp));
}

} // namespace ui
