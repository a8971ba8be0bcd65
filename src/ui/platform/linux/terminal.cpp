// The terminal back end on Linux: the terminal's own control sequences from
// its terminfo entry (libtinfo), a cell grid per frame of which only the
// changed cells are sent, in one write per frame; keys and mouse decoded
// from the bytes the terminal sends.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <term.h>

#include "base/strings.h"
#include "ui/draw.h"
#include "ui/screen_grid.h"
#include "ui/terminal.h"
#include "ui/vt_input.h"

namespace ui {

namespace {

constexpr int kPairs = 256;
constexpr size_t kStyles = size_t{2} * kPairs; // each pair plain and bold

struct PairColours {
    int fg = -1, bg = -1;
};

// The terminfo strings the back end sends, without their padding.
struct Caps {
    std::string cup, sgr0, bold, setaf, setab, clear, smcup, rmcup, smkx, rmkx, civis, cnorm;
    bool ansiCup = false;         // cup is "ESC [ row+1 ; col+1 H": formatted here
    bool mouse = false;           // the terminal reports the mouse as xterm does
    bool lastCellScrolls = false; // writing the bottom-right cell scrolls
    int colors = 0;
};

} // namespace

struct Terminal::State {
    bool on = false;   // the display is on
    bool real = false; // on the process's own terminal (open), not a test's streams
    int outFd = -1;
    int inFd = -1;
    TERMINAL *entry = nullptr; // the loaded terminfo entry
    Caps caps;
    int rows = 0, cols = 0;
    ScreenGrid grid;  // the frame being drawn
    ScreenGrid shown; // what the terminal shows
    bool shownValid = false;
    uint8_t pair = 0;
    bool bold = false;
    uint8_t bgPair = 0;
    int cursorRow = 0, cursorCol = 0;
    int cursorVisible = 1; // as the terminal starts
    int timeoutMs = -1;
    bool mouseOn = false;
    PairColours pairs[kPairs];
    // Per style (pair * 2 + bold): its SGR text and a key equal for styles
    // that look the same.
    std::vector<std::string> sgr = std::vector<std::string>(kStyles);
    std::vector<int> styleKey = std::vector<int>(kStyles);
    int curKey = -1;            // the style in force on the terminal, -1 unknown
    int atRow = -1, atCol = -1; // the terminal's cursor, -1 unknown
    std::string out;            // a frame's output
    VtInput input;
    std::deque<int> pushed;
    std::chrono::steady_clock::time_point heldSince;
    bool inputClosed = false;
    MouseEvent mouse;
    bool mouseValid = false;
};

namespace {

using Display = Terminal::State;

// What the signal handlers need, prepared when the display opens: the bytes
// that undo the display's modes (every mouse mode off, attributes, keypad,
// cursor, normal screen), the bytes that come back to it after a suspend,
// the terminal modes from before and of the display, and the pipe that
// wakes the key wait after a resize or a resume. Process-wide because the
// handlers can reach nothing else; only open, close and the handlers touch
// them.
char g_resetText[512];
size_t g_resetLength = 0;
char g_enterText[128];
size_t g_enterLength = 0;
termios g_shellModes{};
termios g_displayModes{};
bool g_haveModes = false;
int g_outFd = STDOUT_FILENO;
int g_inFd = STDIN_FILENO;
int g_wakeRead = -1;
int g_wakeWrite = -1;
std::atomic<bool> g_displayOn{false};
struct sigaction g_oldWinch {};
struct sigaction g_oldTstp {};
bool g_tstpHandled = false;

// Removes terminfo padding ("$<5>"): the terminals in use need none.
std::string stripPadding(const char *s) {
    std::string out;
    if (!s) return out;
    for (const char *p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            if (const char *end = std::strchr(p, '>')) {
                p = end;
                continue;
            }
        }
        out.push_back(*p);
    }
    return out;
}

std::string capString(const char *name) {
    std::string n = name;
    const char *cap = tigetstr(n.data());
    if (!cap || cap == reinterpret_cast<char *>(-1)) return std::string();
    return stripPadding(cap);
}

bool capFlag(const char *name) {
    std::string n = name;
    return tigetflag(n.data()) > 0;
}

int capNumber(const char *name) {
    std::string n = name;
    return tigetnum(n.data());
}

// Writes all of `data`, across partial writes and interruptions; a
// terminal that is not ready is waited for up to a second at a time.
void writeAll(int fd, const char *data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w > 0) {
            data += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0) continue;
        }
        return; // the terminal is gone: nothing more to do
    }
}

// Async-signal-safe: write(2) only.
void writeRaw(int fd, const char *p, size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void setText(char *dst, size_t cap, size_t &len, const std::string &text) {
    len = std::min(text.size(), cap);
    std::memcpy(dst, text.data(), len);
}

// Mouse reporting off in every mode a terminal may have been left in.
constexpr char kMouseOff[] = "\033[?1006l\033[?1003l\033[?1002l\033[?1000l";
// Button presses, releases and movement while a button is held, as SGR
// coordinates.
constexpr char kMouseOn[] = "\033[?1002h\033[?1006h";

void onWinch(int) {
    const int saved = errno;
    if (g_wakeWrite >= 0) {
        const char c = 'w';
        (void)!::write(g_wakeWrite, &c, 1);
    }
    errno = saved;
}

void installTstp();

// Ctrl-Z: the shell's terminal back while stopped, the display's after.
void onTstp(int) {
    const int saved = errno;
    const bool on = g_displayOn.load();
    if (on) {
        writeRaw(g_outFd, g_resetText, g_resetLength);
        if (g_haveModes) ::tcsetattr(g_inFd, TCSADRAIN, &g_shellModes);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP); // stops here until continued
    installTstp();
    if (on && g_displayOn.load()) {
        if (g_haveModes) ::tcsetattr(g_inFd, TCSADRAIN, &g_displayModes);
        writeRaw(g_outFd, g_enterText, g_enterLength);
        // The key wait reports it as a resize: everything is drawn again.
        if (g_wakeWrite >= 0) {
            const char c = 'c';
            (void)!::write(g_wakeWrite, &c, 1);
        }
    }
    errno = saved;
}

void installTstp() {
    struct sigaction sa {};
    sa.sa_handler = onTstp;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &sa, nullptr);
}

void installSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeRead = fds[0];
        g_wakeWrite = fds[1];
    }
    struct sigaction sa {};
    sa.sa_handler = onWinch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &sa, &g_oldWinch);
    // Only where stopping is the default (not where it is ignored, as
    // under a shell without job control).
    ::sigaction(SIGTSTP, nullptr, &g_oldTstp);
    g_tstpHandled = g_oldTstp.sa_handler == SIG_DFL;
    if (g_tstpHandled) installTstp();
}

void removeSignals() {
    ::sigaction(SIGWINCH, &g_oldWinch, nullptr);
    if (g_tstpHandled) ::sigaction(SIGTSTP, &g_oldTstp, nullptr);
    g_tstpHandled = false;
    const int r = g_wakeRead, w = g_wakeWrite;
    g_wakeRead = g_wakeWrite = -1;
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
}

// The terminal's size: from the terminal driver, else LINES and COLUMNS,
// else the terminfo entry, else 24 x 80.
void querySize(int fd, int &rows, int &cols) {
    winsize ws{};
    if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
        return;
    }
    auto env = [](const char *name) {
        const char *v = std::getenv(name); // NOLINT(concurrency-mt-unsafe)
        const int n = v ? std::atoi(v) : 0;
        return n > 0 && n < 10000 ? n : 0;
    };
    rows = env("LINES");
    cols = env("COLUMNS");
    if (rows <= 0) rows = capNumber("lines");
    if (cols <= 0) cols = capNumber("cols");
    if (rows <= 0) rows = 24;
    if (cols <= 0) cols = 80;
}

Caps loadCaps() {
    Caps c;
    c.cup = capString("cup");
    c.sgr0 = capString("sgr0");
    c.bold = capString("bold");
    c.setaf = capString("setaf");
    c.setab = capString("setab");
    c.clear = capString("clear");
    c.smcup = capString("smcup");
    c.rmcup = capString("rmcup");
    c.smkx = capString("smkx");
    c.rmkx = capString("rmkx");
    c.civis = capString("civis");
    c.cnorm = capString("cnorm");
    c.ansiCup = c.cup == "\033[%i%p1%d;%p2%dH";
    c.mouse = !capString("kmous").empty();
    c.lastCellScrolls = capFlag("am") && !capFlag("xenl");
    c.colors = std::max(capNumber("colors"), 0);
    return c;
}

// The keys the entry names, over the decoder's own set.
void addKeys(VtInput &input) {
    struct Key {
        const char *cap;
        int code;
    };
    static const Key kKeys[] = {
        {"kcuu1", kKeyUp},     {"kcud1", kKeyDown}, {"kbs", kKeyBackspace}, {"kdch1", kKeyDelete},
        {"knp", kKeyPageDown}, {"kpp", kKeyPageUp}, {"kent", kKeyEnter},    {"kcbt", kKeyBackTab},
        {"kf1", kKeyF1},       {"kf10", kKeyF10},   {"kcub1", kKeyLeft},    {"kcuf1", kKeyRight},
    };
    for (const Key &k : kKeys) {
        const std::string s = capString(k.cap);
        if (!s.empty()) input.addSequence(s, k.code);
    }
}

void appendNumber(std::string &out, int n) {
    char buf[12];
    const int len = std::snprintf(buf, sizeof buf, "%d", n);
    if (len > 0) out.append(buf, static_cast<size_t>(len));
}

void moveTo(Display &d, int row, int col) {
    if (d.caps.ansiCup) {
        d.out += "\033[";
        appendNumber(d.out, row + 1);
        d.out += ';';
        appendNumber(d.out, col + 1);
        d.out += 'H';
    } else if (!d.caps.cup.empty()) {
        set_curterm(d.entry);
        d.out += stripPadding(tiparm(d.caps.cup.c_str(), row, col));
    }
    d.atRow = row;
    d.atCol = col;
}

// The SGR text and look-alike key of each style of a pair.
void buildStyles(Display &d, int pair) {
    const PairColours &pc = d.pairs[pair];
    const int colors = d.caps.colors;
    const int fg = pc.fg >= 0 && pc.fg < colors && !d.caps.setaf.empty() ? pc.fg : -1;
    const int bg = pc.bg >= 0 && pc.bg < colors && !d.caps.setab.empty() ? pc.bg : -1;
    for (int bold = 0; bold < 2; ++bold) {
        const bool b = bold && !d.caps.bold.empty();
        std::string s = d.caps.sgr0;
        if (b) s += d.caps.bold;
        set_curterm(d.entry);
        if (fg >= 0) s += stripPadding(tiparm(d.caps.setaf.c_str(), fg));
        if (bg >= 0) s += stripPadding(tiparm(d.caps.setab.c_str(), bg));
        const size_t style = static_cast<size_t>(pair) * 2 + static_cast<size_t>(bold);
        d.sgr[style] = s;
        d.styleKey[style] = (fg + 1) | ((bg + 1) << 9) | (b << 18);
    }
}

int styleOf(const GridCell &c) {
    return c.pair * 2 + (c.bold() ? 1 : 0);
}

bool looksSame(const Display &d, const GridCell &a, const GridCell &b) {
    if (a == b) return true;
    return a.sameText(b) && d.styleKey[static_cast<size_t>(styleOf(a))] ==
                                d.styleKey[static_cast<size_t>(styleOf(b))];
}

// One cell (both halves of a wide one) in its style; returns its width.
int emitCell(Display &d, int row, int col) {
    const GridCell &c = d.grid.at(row, col);
    const int style = styleOf(c);
    const int key = d.styleKey[static_cast<size_t>(style)];
    if (key != d.curKey) {
        d.out += d.sgr[static_cast<size_t>(style)];
        d.curKey = key;
    }
    appendUtf8(d.out, c.ch);
    for (char16_t m : c.marks)
        if (m) appendUtf8(d.out, m);
    const int width = (c.flags & GridCell::kWide) && col + 1 < d.grid.cols() ? 2 : 1;
    d.shown.at(row, col) = c;
    if (width == 2) d.shown.at(row, col + 1) = d.grid.at(row, col + 1);
    return width;
}

// The mode texts a fresh screen needs: keypad, cursor, mouse.
void appendModes(Display &d) {
    d.out += d.caps.smkx;
    d.out += d.cursorVisible ? d.caps.cnorm : d.caps.civis;
    if (d.mouseOn && d.caps.mouse) d.out += kMouseOn;
}

// Unchanged cells up to this many are written again rather than skipped
// with a cursor movement, which is longer.
constexpr int kGapCells = 4;

// The frame's changes into d.out: on a screen that is not known, a clear
// and every cell that is not blank; otherwise only the cells that differ.
void emitFrame(Display &d) {
    const int rows = d.grid.rows(), cols = d.grid.cols();
    if (!d.shownValid || d.shown.rows() != rows || d.shown.cols() != cols) {
        d.out += d.caps.sgr0;
        d.curKey = d.styleKey[0];
        appendModes(d);
        GridCell blank;
        if (d.caps.clear.empty()) blank.ch = 0; // unknown: every cell is written
        d.shown.resize(rows, cols, blank);
        d.out += d.caps.clear;
        d.atRow = d.atCol = d.caps.clear.empty() ? -1 : 0;
        d.shownValid = true;
    }
    for (int r = 0; r < rows; ++r) {
        if (d.grid.sameRow(d.shown, r)) continue;
        int c = 0;
        while (c < cols) {
            if (looksSame(d, d.grid.at(r, c), d.shown.at(r, c))) {
                // Kept as drawn, so that an unchanged row compares equal.
                d.shown.at(r, c) = d.grid.at(r, c);
                ++c;
                continue;
            }
            int start = c;
            if ((d.grid.at(r, c).flags & GridCell::kWideRight) && c > 0) start = c - 1;
            if (d.atRow == r && d.atCol >= 0 && d.atCol <= start && start - d.atCol <= kGapCells) {
                for (int x = d.atCol; x < start;) x += emitCell(d, r, x);
            } else {
                moveTo(d, r, start);
            }
            int x = start;
            while (x < cols) {
                if (x > start && looksSame(d, d.grid.at(r, x), d.shown.at(r, x))) {
                    // Go on over a short run of unchanged cells only when
                    // a change follows it.
                    int next = x;
                    while (next < cols && next - x <= kGapCells &&
                           looksSame(d, d.grid.at(r, next), d.shown.at(r, next)))
                        ++next;
                    if (next >= cols || next - x > kGapCells) break;
                }
                if (d.caps.lastCellScrolls && r == rows - 1 && x == cols - 1) {
                    d.shown.at(r, x) = d.grid.at(r, x); // left out: it would scroll
                    ++x;
                    break;
                }
                x += emitCell(d, r, x);
            }
            // Past the last column the cursor's place depends on the terminal.
            d.atRow = x < cols ? r : -1;
            d.atCol = x < cols ? x : -1;
            c = x;
        }
    }
    if (d.cursorVisible && (d.atRow != d.cursorRow || d.atCol != d.cursorCol) && d.cursorRow >= 0 &&
        d.cursorRow < rows && d.cursorCol >= 0 && d.cursorCol < cols)
        moveTo(d, d.cursorRow, d.cursorCol);
}

void flushOut(Display &d) {
    if (!d.out.empty()) writeAll(d.outFd, d.out.data(), d.out.size());
    d.out.clear();
}

GridCell blankOf(const Display &d) {
    GridCell b;
    b.pair = d.bgPair;
    return b;
}

// A new screen size: what the frame holds is kept where it fits, and the
// next refresh draws every cell.
void applySize(Display &d, int rows, int cols) {
    d.rows = rows;
    d.cols = cols;
    if (d.grid.rows() == rows && d.grid.cols() == cols) return;
    ScreenGrid old = d.grid;
    d.grid.resize(rows, cols, blankOf(d));
    for (int r = 0; r < std::min(rows, old.rows()); ++r)
        for (int c = 0; c < std::min(cols, old.cols()); ++c) d.grid.at(r, c) = old.at(r, c);
    // A wide character cut at the new edge leaves a blank.
    if (cols > 0 && cols < old.cols())
        for (int r = 0; r < d.grid.rows(); ++r)
            if (d.grid.at(r, cols - 1).flags & GridCell::kWide) d.grid.at(r, cols - 1) = blankOf(d);
    d.shownValid = false;
}

void prepareFaultTexts(const Caps &c) {
    std::string reset = kMouseOff;
    reset += c.sgr0 + c.rmkx + c.cnorm + c.rmcup;
    setText(g_resetText, sizeof g_resetText, g_resetLength, reset);
    setText(g_enterText, sizeof g_enterText, g_enterLength, c.smcup);
}

bool localeIsUtf8() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The terminfo entry of $TERM has cursor addressing and is not a printing
// terminal; false with the reason otherwise. True for a type without an
// entry: opening the display then fails.
bool terminalTypeUsable(std::string &why) {
    const char *term = std::getenv("TERM"); // NOLINT(concurrency-mt-unsafe)
    if (!term || !*term) {
        why = "TERM is not set";
        return false;
    }
    int err = 0;
    // Loads the entry only; nothing is sent to the terminal.
    TERMINAL *before = cur_term;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != 0) return true;
    const bool canMove = !capString("cup").empty() && !capFlag("hc");
    del_curterm(cur_term);
    set_curterm(before);
    if (!canMove) {
        why = std::string("terminal type '") + term + "' cannot place the cursor";
        return false;
    }
    return true;
}

// Starts the display on the given descriptors.
// Frees the terminfo entry a display loaded.
void dropEntry(Display &d) {
    if (!d.entry) return;
    if (cur_term == d.entry) set_curterm(nullptr);
    del_curterm(d.entry);
    d.entry = nullptr;
}

bool start(Display &d, const char *type, int outFd, int inFd, bool real) {
    dropEntry(d);
    int err = 0;
    if (setupterm(type, outFd, &err) != 0) return false;
    d = Display{};
    d.entry = cur_term;
    d.caps = loadCaps();
    d.outFd = outFd;
    d.inFd = inFd;
    d.real = real;
    d.on = true;
    addKeys(d.input);
    for (int p = 0; p < kPairs; ++p) buildStyles(d, p);
    int rows = 0, cols = 0;
    querySize(outFd, rows, cols);
    applySize(d, rows, cols);
    if (real) {
        g_outFd = outFd;
        g_inFd = inFd;
        g_haveModes = ::tcgetattr(inFd, &g_shellModes) == 0;
        if (g_haveModes) {
            // As curses' cbreak and noecho: keys one at a time, not echoed,
            // signals from the keyboard kept.
            g_displayModes = g_shellModes;
            g_displayModes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
            g_displayModes.c_lflag |= ISIG;
            g_displayModes.c_cc[VMIN] = 1;
            g_displayModes.c_cc[VTIME] = 0;
            ::tcsetattr(inFd, TCSADRAIN, &g_displayModes);
        }
        prepareFaultTexts(d.caps);
        installSignals();
        g_displayOn = true;
    }
    d.out += d.caps.smcup;
    flushOut(d);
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
    writeRaw(g_outFd, g_resetText, g_resetLength);
    if (g_haveModes) ::tcsetattr(g_inFd, TCSANOW, &g_shellModes);
}

bool termUtf8() {
    return localeIsUtf8();
}

int termCharWidth(char32_t cp) {
    // The locale's own table (LC_CTYPE): what the terminal will make of it.
    return ::wcwidth(static_cast<wchar_t>(cp));
}

Terminal::Terminal() : s_(std::make_unique<State>()) {}

Terminal::~Terminal() {
    close();
    dropEntry(*s_);
}

bool Terminal::open() {
    if (s_->on) return true;
    // Only the character type: UTF-8 text renders, while numbers keep the
    // "." decimal point of the formats the panels use. Set on the main
    // thread; no other thread reads the locale's character type.
    std::setlocale(LC_CTYPE, ""); // NOLINT(concurrency-mt-unsafe)
    return start(*s_, nullptr, STDOUT_FILENO, STDIN_FILENO, true);
}

bool Terminal::openOn(const char *type, FILE *out, FILE *in) {
    close();
    return start(*s_, type, out ? ::fileno(out) : -1, in ? ::fileno(in) : -1, false);
}

void Terminal::setup(int timeoutMs, const ThemeList &themes) {
    State &d = *s_;
    d.timeoutMs = timeoutMs;
    d.out += d.caps.smkx;
    flushOut(d);
    setCursor(0);
    initColors(*this, themes);
}

void Terminal::close() {
    State &d = *s_;
    if (!d.on) return;
    d.on = false;
    if (d.real) {
        g_displayOn = false;
        removeSignals();
    }
    // As the fault handler does: every mode off, the normal screen back,
    // the cursor left on the bottom row.
    d.out.clear();
    if (d.rows > 0) moveTo(d, d.rows - 1, 0);
    d.out += kMouseOff;
    d.out += d.caps.sgr0 + d.caps.rmkx + d.caps.cnorm + d.caps.rmcup;
    flushOut(d);
    if (d.real && g_haveModes) ::tcsetattr(d.inFd, TCSADRAIN, &g_shellModes);
}

bool Terminal::active() const {
    return s_->on;
}

int Terminal::escDelay() const {
    return kEscDelayMs;
}

void Terminal::size(int &rows, int &cols) const {
    rows = s_->on ? s_->rows : 0;
    cols = s_->on ? s_->cols : 0;
}

void Terminal::erase() {
    State &d = *s_;
    if (d.grid.rows() != d.rows || d.grid.cols() != d.cols) applySize(d, d.rows, d.cols);
    d.grid.fill(blankOf(d));
}

void Terminal::refresh() {
    State &d = *s_;
    if (!d.on) return;
    emitFrame(d);
    flushOut(d);
}

void Terminal::clear() {
    State &d = *s_;
    d.grid.fill(blankOf(d));
    d.shownValid = false;
}

void Terminal::setAttr(int pair, bool bold) {
    s_->pair = static_cast<uint8_t>(pair >= 0 && pair < kPairs ? pair : 0);
    s_->bold = bold;
}

namespace {
// A cell written in pair 0 takes the background's pair, as in curses.
uint8_t drawPair(const Display &d) {
    return d.pair ? d.pair : d.bgPair;
}
} // namespace

void Terminal::putText(int row, int col, const char *text, int n) {
    s_->grid.putText(row, col, text, n, drawPair(*s_), s_->bold);
}

void Terminal::putAscii(int row, int col, const char *text, int n) {
    s_->grid.putAscii(row, col, text, n, drawPair(*s_), s_->bold);
}

void Terminal::hLine(int row, int col, char ch, int n) {
    s_->grid.hLine(row, col, ch, n, drawPair(*s_), s_->bold);
}

void Terminal::moveCursor(int row, int col) {
    s_->cursorRow = row;
    s_->cursorCol = col;
}

int Terminal::setCursor(int visibility) {
    State &d = *s_;
    const std::string &cap = visibility ? d.caps.cnorm : d.caps.civis;
    if (cap.empty()) return -1;
    const int old = d.cursorVisible;
    d.cursorVisible = visibility ? 1 : 0;
    if (d.on) writeAll(d.outFd, cap.data(), cap.size());
    return old;
}

void Terminal::startColors() {
    State &d = *s_;
    for (PairColours &p : d.pairs) p = PairColours{};
    for (int p = 0; p < kPairs; ++p) buildStyles(d, p);
    d.shownValid = false;
}

int Terminal::colorCount() const {
    return s_->caps.colors;
}

bool Terminal::colorContent(int color, short &r, short &g, short &b) const {
    return cursesColorContent(color, s_->caps.colors, r, g, b);
}

void Terminal::initPair(int pair, int fg, int bg) {
    State &d = *s_;
    if (pair <= 0 || pair >= kPairs) return;
    // As curses: a colour the terminal does not have leaves the pair as it was.
    if (fg >= d.caps.colors || bg >= d.caps.colors || fg < -1 || bg < -1) return;
    d.pairs[pair] = {fg, bg};
    buildStyles(d, pair);
    d.shownValid = false; // cells of this pair change colour
}

void Terminal::background(int pair) {
    State &d = *s_;
    d.bgPair = static_cast<uint8_t>(pair >= 0 && pair < kPairs ? pair : 0);
    d.grid.fill(blankOf(d));
    d.shownValid = false;
}

namespace {

int msLeft(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now())
                          .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A key the decoder completed, in the form the key handlers take.
int deliver(Display &d, int key) {
    if (key == kKeyMouse) {
        d.mouse = d.input.mouse();
        d.mouseValid = true;
    }
    return key;
}

} // namespace

int Terminal::readKey() {
    State &d = *s_;
    if (!d.pushed.empty()) {
        const int key = d.pushed.front();
        d.pushed.pop_front();
        return key;
    }
    if (!d.on) return kKeyNone;
    using Clock = std::chrono::steady_clock;
    const bool forever = d.timeoutMs < 0;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(d.timeoutMs);
    for (;;) {
        const int key = d.input.next();
        if (key != kKeyNone) return deliver(d, key);
        int wait = forever ? -1 : msLeft(until);
        const bool held = d.input.holdsPrefix();
        if (held) {
            const int esc = msLeft(d.heldSince + std::chrono::milliseconds(kEscDelayMs));
            if (esc == 0) {
                d.input.flushHeld();
                continue;
            }
            if (wait < 0 || esc < wait) wait = esc;
        }
        pollfd fds[2] = {{d.inputClosed ? -1 : d.inFd, POLLIN, 0}, {g_wakeRead, POLLIN, 0}};
        const int nfds = d.real && g_wakeRead >= 0 ? 2 : 1;
        if (fds[0].fd < 0 && nfds == 1) {
            // Nothing to wait on (a test's closed input): the time-out only.
            return kKeyNone;
        }
        const int n = ::poll(fds, static_cast<nfds_t>(nfds), wait);
        // A signal ends the wait, as in curses: the caller looks at the quit
        // flag; a resize is seen by the next call.
        if (n < 0) return kKeyNone;
        if (n > 0 && nfds == 2 && (fds[1].revents & POLLIN)) {
            char drain[64];
            while (::read(g_wakeRead, drain, sizeof drain) > 0) {
            }
            int rows = 0, cols = 0;
            querySize(d.outFd, rows, cols);
            applySize(d, rows, cols);
            d.shownValid = false; // also after a resume: the screen is unknown
            return kKeyResize;
        }
        if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[256];
            const ssize_t got = ::read(d.inFd, buf, sizeof buf);
            if (got > 0) {
                d.input.feed(buf, static_cast<size_t>(got));
                if (d.input.holdsPrefix()) d.heldSince = Clock::now();
                continue;
            }
            if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                d.inputClosed = true; // no more keys: only the time-out is left
                if (!d.real) return kKeyNone;
            }
            continue;
        }
        if (n == 0 && !held) return kKeyNone;
        if (!forever && msLeft(until) == 0 && !d.input.holdsPrefix()) return kKeyNone;
    }
}

bool Terminal::readMouse(MouseEvent &event) {
    State &d = *s_;
    if (!d.mouseValid) return false;
    event = d.mouse;
    d.mouseValid = false;
    return true;
}

void Terminal::enableMouse() {
    State &d = *s_;
    d.mouseOn = true;
    if (d.on && d.caps.mouse) writeAll(d.outFd, kMouseOn, sizeof kMouseOn - 1);
}

// --- test seams -----------------------------------------------------------

void Terminal::resizeTo(int rows, int cols) {
    applySize(*s_, rows, cols);
}

void Terminal::pushKey(int key) {
    s_->pushed.push_back(key);
}

bool Terminal::cellAt(int row, int col, std::string &text, int &pair, bool &bold) const {
    const State &d = *s_;
    text.clear();
    if (row < 0 || col < 0 || row >= d.grid.rows() || col >= d.grid.cols()) return false;
    const GridCell &c = d.grid.at(row, col);
    pair = c.pair;
    bold = c.bold();
    if (c.flags & GridCell::kWideRight) return true;
    appendUtf8(text, c.ch);
    for (char16_t m : c.marks)
        if (m) appendUtf8(text, m);
    return true;
}

bool Terminal::pairColors(int pair, int &fg, int &bg) const {
    if (pair < 0 || pair >= kPairs) return false;
    fg = s_->pairs[pair].fg;
    bg = s_->pairs[pair].bg;
    return true;
}

int Terminal::backgroundPair() const {
    return s_->bgPair;
}

} // namespace ui
