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

namespace {

constexpr int kPairs = 256;

struct Console {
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

Console g_con;

// The visible window of the console buffer: its size is the screen size.
bool windowSize(HANDLE out, int &w, int &h) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out, &info)) return false;
    w = info.srWindow.Right - info.srWindow.Left + 1;
    h = info.srWindow.Bottom - info.srWindow.Top + 1;
    return w > 0 && h > 0;
}

// Follows the window size; true when it changed since the last call.
bool fitGrid() {
    int w = 0, h = 0;
    if (!windowSize(g_con.out, w, h)) return false;
    if (w == g_con.grid.width() && h == g_con.grid.height()) return false;
    if (g_con.ownBuffer) {
        // The drawing buffer has no scroll-back: its size is the window's.
        COORD size{static_cast<SHORT>(w), static_cast<SHORT>(h)};
        SetConsoleScreenBufferSize(g_con.out, size);
    }
    g_con.grid.resize(w, h);
    g_con.grid.fill(g_con.background);
    g_con.shownValid = false;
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

void showCursor() {
    CONSOLE_CURSOR_INFO ci{};
    if (!GetConsoleCursorInfo(g_con.out, &ci)) return;
    ci.bVisible = g_con.cursorVisible ? TRUE : FALSE;
    SetConsoleCursorInfo(g_con.out, &ci);
    if (g_con.cursorVisible) {
        COORD at{static_cast<SHORT>(g_con.cursorCol), static_cast<SHORT>(g_con.cursorRow)};
        SetConsoleCursorPosition(g_con.out, at);
    }
}

void flushConsoleRow(int row, int first, int last) {
    std::vector<CHAR_INFO> cells(static_cast<size_t>(last - first + 1));
    for (int c = first; c <= last; ++c) {
        const Cell &cell = g_con.grid.at(row, c);
        const auto &pc = g_con.pairs[cell.pair];
        CHAR_INFO &ci = cells[static_cast<size_t>(c - first)];
        ci.Char.UnicodeChar =
            (cell.ch < 0x20 || cell.ch == 0x7F) ? L'?' : static_cast<WCHAR>(cell.ch);
        ci.Attributes = con::consoleAttribute(pc.fg, pc.bg, cell.bold, g_con.defaultAttr);
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(g_con.out, &info);
    const SHORT top = info.srWindow.Top, left = info.srWindow.Left;
    SMALL_RECT rect{static_cast<SHORT>(left + first), static_cast<SHORT>(top + row),
                    static_cast<SHORT>(left + last), static_cast<SHORT>(top + row)};
    const COORD size{static_cast<SHORT>(last - first + 1), 1};
    WriteConsoleOutputW(g_con.out, cells.data(), size, COORD{0, 0}, &rect);
}

void flushVtRow(int row, int first, int last) {
    const std::string text = con::vtRowText(g_con.grid, row, first, last, g_con.pairs);
    DWORD written = 0;
    WriteFile(g_con.out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Reads console records until one gives a key (queued in `pending`) or the
// wait ends. Returns false on time-out.
bool readInput(DWORD waitMs) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (fitGrid()) {
            // A size change found while waiting is reported like the event.
            g_con.pending.push_back(kKeyResize);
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
        if (WaitForSingleObject(g_con.in, slice) != WAIT_OBJECT_0) {
            if (waitMs != INFINITE && GetTickCount64() - start >= waitMs) return false;
            continue;
        }
        INPUT_RECORD rec[32];
        DWORD got = 0;
        if (!ReadConsoleInputW(g_con.in, rec, 32, &got)) return false;
        for (DWORD i = 0; i < got; ++i) {
            const INPUT_RECORD &r = rec[i];
            if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) {
                const auto &k = r.Event.KeyEvent;
                for (WORD n = 0; n < (k.wRepeatCount ? k.wRepeatCount : 1); ++n) {
                    for (int key : con::translateKey(k.wVirtualKeyCode, k.uChar.UnicodeChar,
                                                     k.dwControlKeyState)) {
                        g_con.pending.push_back(key);
                    }
                }
            } else if (r.EventType == MOUSE_EVENT && g_con.mouseOn) {
                const auto &m = r.Event.MouseEvent;
                MouseEvent ev;
                ev.wheel = con::wheelNotch(m.dwButtonState, m.dwEventFlags);
                if (ev.wheel != 0 ||
                    con::translateMouse(m.dwButtonState, m.dwEventFlags, g_con.buttonDown,
                                        ev.pressed, ev.released)) {
                    // Buffer coordinates to window rows and columns.
                    CONSOLE_SCREEN_BUFFER_INFO info{};
                    GetConsoleScreenBufferInfo(g_con.out, &info);
                    ev.col = m.dwMousePosition.X - info.srWindow.Left;
                    ev.row = m.dwMousePosition.Y - info.srWindow.Top;
                    g_con.lastMouse = ev;
                    g_con.mouseValid = true;
                    g_con.pending.push_back(kKeyMouse);
                }
            } else if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
                if (fitGrid()) g_con.pending.push_back(kKeyResize);
            }
        }
        if (!g_con.pending.empty()) return true;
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

bool openTerminal() {
    if (g_con.active) return true;
    g_con.in = GetStdHandle(STD_INPUT_HANDLE);
    g_con.original = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(g_con.in, &g_con.inMode) || !GetConsoleMode(g_con.original, &mode)) {
        return false; // not a console (redirected)
    }
    g_con.outMode = mode;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(g_con.original, &info)) {
        g_con.defaultAttr = info.wAttributes;
        g_con.userCursor = info.dwCursorPosition;
    }
    // A buffer of its own, so the user's screen comes back at the end.
    g_con.out =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    g_con.ownBuffer = g_con.out != INVALID_HANDLE_VALUE && SetConsoleActiveScreenBuffer(g_con.out);
    if (!g_con.ownBuffer) {
        if (g_con.out != INVALID_HANDLE_VALUE) CloseHandle(g_con.out);
        g_con.out = g_con.original;
    }
    g_con.vt = probeVt(g_con.out);
    constexpr DWORD kExtended = 0x0080; // ENABLE_EXTENDED_FLAGS: quick edit off
    SetConsoleMode(g_con.in, ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | kExtended);
    g_con.grid = CellGrid();
    g_con.shownValid = false;
    g_con.active = true;
    fitGrid();
    return true;
}

bool termUtf8() {
    return true;
}

void setupTerminal(int timeoutMs, const ThemeList &themes) {
    g_con.timeoutMs = timeoutMs;
    termSetCursor(0);
    initColors(themes);
}

void closeTerminal() {
    if (!g_con.active) return;
    // Blank the drawn area first: a console that shows every buffer on one
    // terminal (wine's) would otherwise keep the last frame on screen.
    g_con.background = Cell();
    g_con.pairs[0] = {};
    termClear();
    termRefresh();
    g_con.active = false;
    SetConsoleMode(g_con.in, g_con.inMode);
    if (g_con.ownBuffer) {
        SetConsoleActiveScreenBuffer(g_con.original);
        CloseHandle(g_con.out);
        g_con.ownBuffer = false;
    } else {
        SetConsoleMode(g_con.out, g_con.outMode);
    }
    g_con.out = g_con.original;
    CONSOLE_CURSOR_INFO ci{};
    if (GetConsoleCursorInfo(g_con.out, &ci)) {
        ci.bVisible = TRUE;
        SetConsoleCursorInfo(g_con.out, &ci);
    }
    // The shell goes on where it left off (a console that draws every
    // buffer on one terminal, as wine's does, leaves the cursor where the
    // last frame put it).
    SetConsoleCursorPosition(g_con.out, g_con.userCursor);
}

void restoreTerminalAfterFault() {
    // The unhandled-exception filter runs as ordinary code: the console
    // modes and the original screen buffer are simply put back.
    if (!g_con.active) return;
    g_con.active = false;
    SetConsoleMode(g_con.in, g_con.inMode);
    if (g_con.ownBuffer)
        SetConsoleActiveScreenBuffer(g_con.original);
    else
        SetConsoleMode(g_con.out, g_con.outMode);
    CONSOLE_CURSOR_INFO ci{};
    if (GetConsoleCursorInfo(g_con.original, &ci)) {
        ci.bVisible = TRUE;
        SetConsoleCursorInfo(g_con.original, &ci);
    }
}

int termEscDelay() {
    return 0; // console key events carry Escape on its own: nothing to wait for
}

bool termActive() {
    return g_con.active;
}

void termSize(int &rows, int &cols) {
    rows = g_con.active ? g_con.grid.height() : 0;
    cols = g_con.active ? g_con.grid.width() : 0;
}

void termErase() {
    g_con.grid.fill(g_con.background);
}

void termClear() {
    termErase();
    g_con.shownValid = false;
}

void termRefresh() {
    if (!g_con.active) return;
    fitGrid();
    const int h = g_con.grid.height();
    for (int row = 0; row < h; ++row) {
        int first = 0, last = 0;
        if (g_con.shownValid) {
            if (!g_con.grid.changedSpan(g_con.shown, row, first, last)) continue;
        } else {
            last = g_con.grid.width() - 1;
        }
        if (g_con.vt)
            flushVtRow(row, first, last);
        else
            flushConsoleRow(row, first, last);
    }
    g_con.shown = g_con.grid;
    g_con.shownValid = true;
    showCursor();
}

void termSetAttr(int pair, bool bold) {
    g_con.current.pair = static_cast<uint8_t>(pair >= 0 && pair < kPairs ? pair : 0);
    g_con.current.bold = bold;
}

void termPutText(int row, int col, const char *text, int n) {
    int c = col;
    for (char16_t ch : con::decodeUtf8(text, n)) {
        Cell cell = g_con.current;
        cell.ch = ch;
        g_con.grid.put(row, c++, cell);
    }
}

void termPutAscii(int row, int col, const char *text, int n) {
    for (int i = 0; i < n; ++i) {
        Cell cell = g_con.current;
        cell.ch = static_cast<unsigned char>(text[i]);
        g_con.grid.put(row, col + i, cell);
    }
}

void termHLine(int row, int col, char ch, int n) {
    Cell cell = g_con.current;
    cell.ch = static_cast<unsigned char>(ch);
    for (int i = 0; i < n; ++i) g_con.grid.put(row, col + i, cell);
}

void termMoveCursor(int row, int col) {
    g_con.cursorRow = row;
    g_con.cursorCol = col;
}

int termSetCursor(int visibility) {
    const int old = g_con.cursorVisible ? 1 : 0;
    g_con.cursorVisible = visibility != 0;
    if (g_con.active) showCursor();
    return old;
}

void termStartColors() {}

// Colour numbers up to 255, as xterm's; the console shows each as the
// nearest of its 16 colours unless it takes VT colours.
int termColorCount() {
    return 256;
}

bool termColorContent(int color, short &r, short &g, short &b) {
    if (color < 0 || color > 255) return false;
    uint8_t rr = 0, gg = 0, bb = 0;
    con::xtermRgb(color, rr, gg, bb);
    // The curses scale: 0-1000.
    r = static_cast<short>(rr * 1000 / 255);
    g = static_cast<short>(gg * 1000 / 255);
    b = static_cast<short>(bb * 1000 / 255);
    return true;
}

void termInitPair(int pair, int fg, int bg) {
    if (pair < 0 || pair >= kPairs) return;
    g_con.pairs[static_cast<size_t>(pair)] = {fg, bg};
    g_con.shownValid = false; // cells of this pair change colour
}

void termBackground(int pair) {
    g_con.background =
        Cell{u' ', static_cast<uint8_t>(pair >= 0 && pair < kPairs ? pair : 0), false};
    g_con.grid.fill(g_con.background);
}

int termReadKey() {
    if (!g_con.active) return kKeyNone;
    if (g_con.pending.empty()) {
        const DWORD wait = g_con.timeoutMs < 0 ? INFINITE : static_cast<DWORD>(g_con.timeoutMs);
        if (!readInput(wait)) return kKeyNone;
    }
    const int key = g_con.pending.front();
    g_con.pending.pop_front();
    return key;
}

bool termReadMouse(MouseEvent &event) {
    if (!g_con.mouseValid) return false;
    event = g_con.lastMouse;
    g_con.mouseValid = false;
    return true;
}

void termEnableMouse() {
    g_con.mouseOn = true;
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
