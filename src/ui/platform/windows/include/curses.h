// The curses subset the ui primitives and the key handling use, served by
// the Windows console back end (ui/platform/windows/console.cpp). Names and
// values follow curses, so the platform-neutral code builds unchanged.
#pragma once

#include <cstdint>
#include <cstdio>

using chtype = uint32_t;
using attr_t = chtype;
using mmask_t = uint32_t;

struct SCREEN;
struct WINDOW;
extern WINDOW *stdscr;
extern int COLORS;
extern int COLOR_PAIRS;

inline constexpr int OK = 0;
inline constexpr int ERR = -1;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// A cell: the character in the low 16 bits (one UTF-16 unit), the colour
// pair in bits 16-23, the bold flag in bit 24.
inline constexpr chtype A_CHARTEXT = 0xFFFFu;
inline constexpr chtype A_COLOR = 0xFF0000u;
inline constexpr chtype A_BOLD = 0x1000000u;
inline constexpr chtype A_NORMAL = 0;
constexpr chtype COLOR_PAIR(int n) {
    return (static_cast<chtype>(n) << 16) & A_COLOR;
}
constexpr int PAIR_NUMBER(chtype a) {
    return static_cast<int>((a & A_COLOR) >> 16);
}

// The eight basic colour numbers.
inline constexpr short COLOR_BLACK = 0;
inline constexpr short COLOR_RED = 1;
inline constexpr short COLOR_GREEN = 2;
inline constexpr short COLOR_YELLOW = 3;
inline constexpr short COLOR_BLUE = 4;
inline constexpr short COLOR_MAGENTA = 5;
inline constexpr short COLOR_CYAN = 6;
inline constexpr short COLOR_WHITE = 7;

// Key codes, as curses numbers them.
inline constexpr int KEY_DOWN = 0402;
inline constexpr int KEY_UP = 0403;
inline constexpr int KEY_LEFT = 0404;
inline constexpr int KEY_RIGHT = 0405;
inline constexpr int KEY_HOME = 0406;
inline constexpr int KEY_BACKSPACE = 0407;
inline constexpr int KEY_F0 = 0410;
constexpr int KEY_F(int n) {
    return KEY_F0 + n;
}
inline constexpr int KEY_DC = 0512;
inline constexpr int KEY_IC = 0513;
inline constexpr int KEY_NPAGE = 0522;
inline constexpr int KEY_PPAGE = 0523;
inline constexpr int KEY_ENTER = 0527;
inline constexpr int KEY_BTAB = 0541;
inline constexpr int KEY_END = 0550;
inline constexpr int KEY_MOUSE = 0631;
inline constexpr int KEY_RESIZE = 0632;

// Mouse events of button 1 and pointer movement.
inline constexpr mmask_t BUTTON1_RELEASED = 01;
inline constexpr mmask_t BUTTON1_PRESSED = 02;
inline constexpr mmask_t BUTTON1_CLICKED = 04;
inline constexpr mmask_t REPORT_MOUSE_POSITION = 010000000;
struct MEVENT {
    short id;
    int x, y, z;
    mmask_t bstate;
};

// Screen start and end.
SCREEN *newterm(const char *type, FILE *out, FILE *in);
SCREEN *set_term(SCREEN *screen);
int endwin();
bool isendwin();

// Input modes (the console back end always reads single keys without echo).
int cbreak();
int noecho();
int curs_set(int visibility);
void timeout(int ms);
int keypad(WINDOW *win, bool on);
int typeahead(int fd);
int getch();
int getmouse(MEVENT *event);
mmask_t mousemask(mmask_t wanted, mmask_t *old);
int mouseinterval(int ms);

// Colours: COLORS is 256; numbers the console cannot show map to the
// nearest of its 16 colours when drawn.
int start_color();
int use_default_colors();
int init_pair(short pair, short fg, short bg);
int color_content(short color, short *r, short *g, short *b);

// Drawing into the cell buffer; refresh shows the changes.
int attrset(chtype attr);
int bkgd(chtype ch);
int move(int row, int col);
int mvaddch(int row, int col, chtype ch);
int mvaddchnstr(int row, int col, const chtype *cells, int n);
int mvaddnstr(int row, int col, const char *text, int n);
int mvhline(int row, int col, chtype ch, int n);
chtype mvinch(int row, int col);
int erase();
int clear();
int refresh();

int getmaxx(const WINDOW *win);
int getmaxy(const WINDOW *win);
#define getmaxyx(win, y, x) ((y) = getmaxy(win), (x) = getmaxx(win))
