#include "ui/terminal.h"

#include <clocale>
#include <cstdio>

#include <curses.h>

#include "ui/draw.h"

namespace ui {

namespace {
SCREEN *g_screen = nullptr;
}

bool openTerminal() {
    if (g_screen) return true;
    // Only the character type: UTF-8 text renders, while numbers keep the
    // "." decimal point of the formats the panels use.
    std::setlocale(LC_CTYPE, "");
    // newterm, unlike initscr, reports a failure instead of exiting.
    g_screen = newterm(nullptr, stdout, stdin);
    if (!g_screen) return false;
    set_term(g_screen);
    return true;
}

void setupTerminal(int timeoutMs) {
    cbreak();
    noecho();
    curs_set(0);
    timeout(timeoutMs);
    keypad(stdscr, TRUE);
    // No look-ahead for pending keys while the screen is updated: the loop
    // reads keys itself, and the check costs polls on every refresh.
    typeahead(-1);
    initColors();
    // ncurses sends its output after every cursor movement for as long as
    // the screen is in its first state, before it was ever suspended: about
    // ten small writes a frame, each a trip through the terminal driver.
    // Leaving curses mode once and coming back, before the first frame is
    // drawn, puts it into its running state, in which a frame's output is
    // collected and sent by refresh in one write.
    endwin();
    refresh();
}

void closeTerminal() {
    if (g_screen && !isendwin()) endwin();
}

bool terminalOpen() {
    return g_screen && !isendwin();
}

} // namespace ui
