// The one-line prompt on the bottom screen row.
#include <curses.h>

#include <algorithm>

#include "app/globals.h"
#include "app/keys.h"
#include "ui/draw.h"

bool promptEditKey(int key, std::string &text, bool &cancelled) {
    switch (key) {
    case 8:
    case 127:
    case KEY_BACKSPACE:
    case KEY_DC:
        if (!text.empty()) text.pop_back();
        return false;
    case 10:
    case 13:
    case KEY_ENTER:
        return true;
    case 27:
        cancelled = true;
        return true;
    default:
        if (key >= 32 && key <= 126) text.push_back(static_cast<char>(key));
        return false;
    }
}

bool promptInput(const std::string &prompt, std::string &text, bool &cancelled) {
    cancelled = false;
    text.clear();
    int oldCursor = curs_set(1);
    int row = 0;
    for (;;) {
        int height = getmaxy(stdscr);
        int width = getmaxx(stdscr);
        row = height > 0 ? height - 1 : 0;
        ui::clearRow(row);
        std::string line = prompt + text;
        if (width > 0 && static_cast<int>(line.size()) >= width)
            line.resize(static_cast<size_t>(width - 1));
        ui::plain(row, 0, line);
        move(row, std::max(0, std::min(static_cast<int>(line.size()), width - 1)));
        refresh();
        int key = getch();
        // A quit signal must not wait for the user to finish typing: the
        // prompt ends as if cancelled so the loop can shut down.
        if (g_quit) {
            cancelled = true;
            break;
        }
        if (key == ERR) continue;
        if (promptEditKey(key, text, cancelled)) break;
    }
    ui::clearRow(row);
    if (oldCursor != ERR) curs_set(oldCursor);
    return !text.empty();
}
