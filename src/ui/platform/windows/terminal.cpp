// The terminal back end on the Windows console: a cell buffer drawn by
// WriteConsoleOutputW (the console's 16 colours) or, where the console
// interprets VT sequences, by VT text with 256 colours; keys, mouse and
// resize from ReadConsoleInputW.
#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "ui/draw.h"
#include "ui/platform/windows/cells.h"
#include "ui/terminal.h"

namespace ui {

using con::Cell;
using con::CellGrid;

constexpr int kPairs = 256;

// The console the program draws on: the buffers, the cells drawn and
// shown, the colours of the pairs and the input not yet delivered.
struct Terminal::State {
    bool active = false;
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;      // the buffer drawn into
    HANDLE original = INVALID_HANDLE_VALUE; // the buffer active before start
    bool ownBuffer = false;
    DWORD inMode = 0, outMode = 0;
    bool vt = false;
    uint16_t defaultAttr = 0x07;
    CellGrid grid, shown;
    bool shownValid = false;
    Cell current{u' ', 0, false};
    Cell background{u' ', 0, false};
    int cursorRow = 0, cursorCol = 0;
    bool cursorVisible = false;
    COORD userCursor{0, 0}; // where the user's buffer had its cursor at the start
    int timeoutMs = -1;
    std::vector<con::PairColours> pairs = std::vector<con::PairColours>(kPairs);
    std::deque<int> pending;
    MouseEvent lastMouse{};
    bool mouseValid = false;
    bool buttonDown = false;
    bool mouseOn = false;
};

namespace {

using Console = Terminal::State;

// What the unhandled-exception filter needs to put the console back: the
// modes and buffers from before the display started. Process-wide because
// the filter can reach nothing else; only open, close and the filter touch
// it.
struct FaultRestore {
    bool active = false;
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
    HANDLE original = INVALID_HANDLE_VALUE;
    bool ownBuffer = false;
    DWORD inMode = 0, outMode = 0;
};
FaultRestore g_faultRestore;

// The visible window of the console buffer: its size is the screen size.
bool windowSize(HANDLE out, int &w, int &h) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out, &info)) return false;
    w = info.srWindow.Right - info.srWindow.Left + 1;
    h = info.srWindow.Bottom - info.srWindow.Top + 1;
    return w > 0 && h > 0;
}

// Follows the window size; true when it changed since the last call.
bool fitGrid(Console &cs) {
    int w = 0, h = 0;
    if (!windowSize(cs.out, w, h)) return false;
    if (w == cs.grid.width() && h == cs.grid.height()) return false;
    if (cs.ownBuffer) {
        // The drawing buffer has no scroll-back: its size is the window's.
        COORD size{static_cast<SHORT>(w), static_cast<SHORT>(h)};
        SetConsoleScreenBufferSize(cs.out, size);
    }
    cs.grid.resize(w, h);
    cs.grid.fill(cs.background);
    cs.shownValid = false;
    return true;
}

// VT output is used only when the console keeps the mode set and really
// interprets a sequence: a cursor move of one column must move the cursor
// by one column, not print four characters.
bool probeVt(HANDLE out) {
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode)) return false;
    constexpr DWORD kVtProcessing = 0x0004; // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    if (!SetConsoleMode(out, mode | kVtProcessing)) return false;
    DWORD check = 0;
    if (!GetConsoleMode(out, &check) || !(check & kVtProcessing)) {
        SetConsoleMode(out, mode);
        return false;
    }
    CONSOLE_SCREEN_BUFFER_INFO before{}, after{};
    DWORD written = 0;
    const COORD home{0, 0};
    SetConsoleCursorPosition(out, home);
    GetConsoleScreenBufferInfo(out, &before);
    WriteConsoleA(out, "\x1b[1C", 4, &written, nullptr);
    GetConsoleScreenBufferInfo(out, &after);
    const bool ok = after.dwCursorPosition.X == before.dwCursorPosition.X + 1 &&
                    after.dwCursorPosition.Y == before.dwCursorPosition.Y;
    if (!ok) {
        SetConsoleMode(out, mode);
        // Clear what the probe printed.
        DWORD n = 0;
        FillConsoleOutputCharacterW(out, L' ', 8, home, &n);
    }
    return ok;
}

void showCursor(Console &cs) {
    CONSOLE_CURSOR_INFO ci{};
    if (!GetConsoleCursorInfo(cs.out, &ci)) return;
    ci.bVisible = cs.cursorVisible ? TRUE : FALSE;
    SetConsoleCursorInfo(cs.out, &ci);
    if (cs.cursorVisible) {
        COORD at{static_cast<SHORT>(cs.cursorCol), static_cast<SHORT>(cs.cursorRow)};
        SetConsoleCursorPosition(cs.out, at);
    }
}

void flushConsoleRow(Console &cs, int row, int first, int last) {
    std::vector<CHAR_INFO> cells(static_cast<size_t>(last - first + 1));
    for (int c = first; c <= last; ++c) {
        const Cell &cell = cs.grid.at(row, c);
        const auto &pc = cs.pairs[cell.pair];
        CHAR_INFO &ci = cells[static_cast<size_t>(c - first)];
        ci.Char.UnicodeChar =
            (cell.ch < 0x20 || cell.ch == 0x7F) ? L'?' : static_cast<WCHAR>(cell.ch);
        ci.Attributes = con::consoleAttribute(pc.fg, pc.bg, cell.bold, cs.defaultAttr);
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(cs.out, &info);
    const SHORT top = info.srWindow.Top, left = info.srWindow.Left;
    SMALL_RECT rect{static_cast<SHORT>(left + first), static_cast<SHORT>(top + row),
                    static_cast<SHORT>(left + last), static_cast<SHORT>(top + row)};
    const COORD size{static_cast<SHORT>(last - first + 1), 1};
    WriteConsoleOutputW(cs.out, cells.data(), size, COORD{0, 0}, &rect);
}

void flushVtRow(Console &cs, int row, int first, int last) {
    const std::string text = con::vtRowText(cs.grid, row, first, last, cs.pairs);
    DWORD written = 0;
    WriteFile(cs.out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Reads console records until one gives a key (queued in `pending`) or the
// wait ends. Returns false on time-out.
bool readInput(Console &cs, DWORD waitMs) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (fitGrid(cs)) {
            // A size change found while waiting is reported like the event.
            cs.pending.push_back(kKeyResize);
            return true;
        }
        DWORD left = waitMs;
        if (waitMs != INFINITE) {
            const ULONGLONG spent = GetTickCount64() - start;
            if (spent >= waitMs) return false;
            left = static_cast<DWORD>(waitMs - spent);
        }
        // Short slices, so a window resize without an event is still seen.
        const DWORD slice = left == INFINITE || left > 100 ? 100 : left;
        if (WaitForSingleObject(cs.in, slice) != WAIT_OBJECT_0) {
            if (waitMs != INFINITE && GetTickCount64() - start >= waitMs) return false;
            continue;
        }
        INPUT_RECORD rec[32];
        DWORD got = 0;
        if (!ReadConsoleInputW(cs.in, rec, 32, &got)) return false;
        for (DWORD i = 0; i < got; ++i) {
            const INPUT_RECORD &r = rec[i];
            if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) {
                const auto &k = r.Event.KeyEvent;
                for (WORD n = 0; n < (k.wRepeatCount ? k.wRepeatCount : 1); ++n) {
                    for (int key : con::translateKey(k.wVirtualKeyCode, k.uChar.UnicodeChar,
                                                     k.dwControlKeyState)) {
                        cs.pending.push_back(key);
                    }
                }
            } else if (r.EventType == MOUSE_EVENT && cs.mouseOn) {
                const auto &m = r.Event.MouseEvent;
                MouseEvent ev;
                ev.wheel = con::wheelNotch(m.dwButtonState, m.dwEventFlags);
                if (ev.wheel != 0 || con::translateMouse(m.dwButtonState, m.dwEventFlags,
                                                         cs.buttonDown, ev.pressed, ev.released)) {
                    // Buffer coordinates to window rows and columns.
                    CONSOLE_SCREEN_BUFFER_INFO info{};
                    GetConsoleScreenBufferInfo(cs.out, &info);
                    ev.col = m.dwMousePosition.X - info.srWindow.Left;
                    ev.row = m.dwMousePosition.Y - info.srWindow.Top;
                    cs.lastMouse = ev;
                    cs.mouseValid = true;
                    cs.pending.push_back(kKeyMouse);
                }
            } else if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
                if (fitGrid(cs)) cs.pending.push_back(kKeyResize);
            }
        }
        if (!cs.pending.empty()) return true;
    }
}

} // namespace

bool terminalUsable(std::string &why) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        why = "standard output is not a console";
        return false;
    }
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
        why = "standard input is not a console";
        return false;
    }
    return true;
}

Terminal::Terminal() : s_(std::make_unique<State>()) {}

Terminal::~Terminal() {
    close();
}

bool Terminal::open() {
    Console &cs = *s_;
    if (cs.active) return true;
    cs.in = GetStdHandle(STD_INPUT_HANDLE);
    cs.original = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(cs.in, &cs.inMode) || !GetConsoleMode(cs.original, &mode)) {
        return false; // not a console (redirected)
    }
    cs.outMode = mode;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(cs.original, &info)) {
        cs.defaultAttr = info.wAttributes;
        cs.userCursor = info.dwCursorPosition;
    }
    // A buffer of its own, so the user's screen comes back at the end.
    cs.out =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    cs.ownBuffer = cs.out != INVALID_HANDLE_VALUE && SetConsoleActiveScreenBuffer(cs.out);
    if (!cs.ownBuffer) {
        if (cs.out != INVALID_HANDLE_VALUE) CloseHandle(cs.out);
        cs.out = cs.original;
    }
    cs.vt = probeVt(cs.out);
    constexpr DWORD kExtended = 0x0080; // ENABLE_EXTENDED_FLAGS: quick edit off
    SetConsoleMode(cs.in, ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | kExtended);
    cs.grid = CellGrid();
    cs.shownValid = false;
    cs.active = true;
    g_faultRestore = {true, cs.in, cs.out, cs.original, cs.ownBuffer, cs.inMode, cs.outMode};
    fitGrid(cs);
    return true;
}

bool termUtf8() {
    return true;
}

void Terminal::setup(int timeoutMs, const ThemeList &themes) {
    Console &cs = *s_;
    cs.timeoutMs = timeoutMs;
    setCursor(0);
    initColors(*this, themes);
}

void Terminal::close() {
    Console &cs = *s_;
    if (!cs.active) return;
    // Blank the drawn area first: a console that shows every buffer on one
    // terminal (wine's) would otherwise keep the last frame on screen.
    cs.background = Cell();
    cs.pairs[0] = {};
    clear();
    refresh();
    cs.active = false;
    g_faultRestore.active = false;
    SetConsoleMode(cs.in, cs.inMode);
    if (cs.ownBuffer) {
        SetConsoleActiveScreenBuffer(cs.original);
        CloseHandle(cs.out);
        cs.ownBuffer = false;
    } else {
        SetConsoleMode(cs.out, cs.outMode);
    }
    cs.out = cs.original;
    CONSOLE_CURSOR_INFO ci{};
    if (GetConsoleCursorInfo(cs.out, &ci)) {
        ci.bVisible = TRUE;
        SetConsoleCursorInfo(cs.out, &ci);
    }
    // The shell goes on where it left off (a console that draws every
    // buffer on one terminal, as wine's does, leaves the cursor where the
    // last frame put it).
    SetConsoleCursorPosition(cs.out, cs.userCursor);
}

void restoreTerminalAfterFault() {
    // The unhandled-exception filter runs as ordinary code: the console
    // modes and the original screen buffer are simply put back.
    FaultRestore &f = g_faultRestore;
    if (!f.active) return;
    f.active = false;
    SetConsoleMode(f.in, f.inMode);
    if (f.ownBuffer)
        SetConsoleActiveScreenBuffer(f.original);
    else
        SetConsoleMode(f.out, f.outMode);
    CONSOLE_CURSOR_INFO ci{};
    if (GetConsoleCursorInfo(f.original, &ci)) {
        ci.bVisible = TRUE;
        SetConsoleCursorInfo(f.original, &ci);
    }
}

int Terminal::escDelay() const {
    return 0; // console key events carry Escape on its own: nothing to wait for
}

bool Terminal::active() const {
    const Console &cs = *s_;
    return cs.active;
}

void Terminal::size(int &rows, int &cols) const {
    const Console &cs = *s_;
    rows = cs.active ? cs.grid.height() : 0;
    cols = cs.active ? cs.grid.width() : 0;
}

void Terminal::erase() {
    Console &cs = *s_;
    cs.grid.fill(cs.background);
}

void Terminal::clear() {
    Console &cs = *s_;
    erase();
    cs.shownValid = false;
}

void Terminal::refresh() {
    Console &cs = *s_;
    if (!cs.active) return;
    fitGrid(cs);
    const int h = cs.grid.height();
    for (int row = 0; row < h; ++row) {
        int first = 0, last = 0;
        if (cs.shownValid) {
            if (!cs.grid.changedSpan(cs.shown, row, first, last)) continue;
        } else {
            last = cs.grid.width() - 1;
        }
        if (cs.vt)
            flushVtRow(cs, row, first, last);
        else
            flushConsoleRow(cs, row, first, last);
    }
    cs.shown = cs.grid;
    cs.shownValid = true;
    showCursor(cs);
}

void Terminal::setAttr(int pair, bool bold) {
    Console &cs = *s_;
    cs.current.pair = static_cast<uint8_t>(pair >= 0 && pair < kPairs ? pair : 0);
    cs.current.bold = bold;
}

void Terminal::putText(int row, int col, const char *text, int n) {
    Console &cs = *s_;
    int at = col;
    for (char16_t ch : con::decodeUtf8(text, n)) {
        Cell cell = cs.current;
        cell.ch = ch;
        cs.grid.put(row, at++, cell);
    }
}

void Terminal::putAscii(int row, int col, const char *text, int n) {
    Console &cs = *s_;
    for (int i = 0; i < n; ++i) {
        Cell cell = cs.current;
        cell.ch = static_cast<unsigned char>(text[i]);
        cs.grid.put(row, col + i, cell);
    }
}

void Terminal::hLine(int row, int col, char ch, int n) {
    Console &cs = *s_;
    Cell cell = cs.current;
    cell.ch = static_cast<unsigned char>(ch);
    for (int i = 0; i < n; ++i) cs.grid.put(row, col + i, cell);
}

void Terminal::moveCursor(int row, int col) {
    Console &cs = *s_;
    cs.cursorRow = row;
    cs.cursorCol = col;
}

int Terminal::setCursor(int visibility) {
    Console &cs = *s_;
    const int old = cs.cursorVisible ? 1 : 0;
    cs.cursorVisible = visibility != 0;
    if (cs.active) showCursor(cs);
    return old;
}

void Terminal::startColors() {}

// Colour numbers up to 255, as xterm's; the console shows each as the
// nearest of its 16 colours unless it takes VT colours.
int Terminal::colorCount() const {
    return 256;
}

bool Terminal::colorContent(int color, short &r, short &g, short &b) const {
    if (color < 0 || color > 255) return false;
    uint8_t rr = 0, gg = 0, bb = 0;
    con::xtermRgb(color, rr, gg, bb);
    // The curses scale: 0-1000.
    r = static_cast<short>(rr * 1000 / 255);
    g = static_cast<short>(gg * 1000 / 255);
    b = static_cast<short>(bb * 1000 / 255);
    return true;
}

void Terminal::initPair(int pair, int fg, int bg) {
    Console &cs = *s_;
    if (pair < 0 || pair >= kPairs) return;
    cs.pairs[static_cast<size_t>(pair)] = {fg, bg};
    cs.shownValid = false; // cells of this pair change colour
}

void Terminal::background(int pair) {
    Console &cs = *s_;
    cs.background = Cell{u' ', static_cast<uint8_t>(pair >= 0 && pair < kPairs ? pair : 0), false};
    cs.grid.fill(cs.background);
}

int Terminal::readKey() {
    Console &cs = *s_;
    if (!cs.active) return kKeyNone;
    if (cs.pending.empty()) {
        const DWORD wait = cs.timeoutMs < 0 ? INFINITE : static_cast<DWORD>(cs.timeoutMs);
        if (!readInput(cs, wait)) return kKeyNone;
    }
    const int key = cs.pending.front();
    cs.pending.pop_front();
    return key;
}

bool Terminal::readMouse(MouseEvent &event) {
    Console &cs = *s_;
    if (!cs.mouseValid) return false;
    event = cs.lastMouse;
    cs.mouseValid = false;
    return true;
}

void Terminal::enableMouse() {
    Console &cs = *s_;
    cs.mouseOn = true;
}

int termCharWidth(char32_t cp) {
    // The console draws one cell per UTF-16 unit it knows; East Asian wide
    // ranges take two, combining marks none. (No wcwidth here.)
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return -1;
    if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
        (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
        (cp >= 0xFE20 && cp <= 0xFE2F) || cp == 0x200B || cp == 0x200C || cp == 0x200D)
        return 0;
    if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
        (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
        (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
        (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
        (cp >= 0x20000 && cp <= 0x3FFFD))
        return 2;
    return 1;
}

} // namespace ui
