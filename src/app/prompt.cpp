// The one-line prompt on the bottom screen row.
#include <algorithm>

#include "app/keys.h"
#include "app/signals.h"
#include "ui/draw.h"
#include "ui/terminal.h"

// Applies one key to text and returns true when the prompt is over. It sets cancelled but does not
// clear it, so the caller must do that first.
bool promptEditKey(int key, std::string &text, bool &cancelled) {
    switch (key) {
    case 8:
    case 127:
    case ui::kKeyBackspace:
    case ui::kKeyDelete:
        if (!text.empty()) text.pop_back();
        return false;
    case 10:
    case 13:
    case ui::kKeyEnter:
        return true;
    case 27:
        cancelled = true;
        return true;
    default:
        // Printable ASCII only: a byte is then one column, which the width and cursor sums in
        // promptInput rely on.
        if (key >= 32 && key <= 126) text.push_back(static_cast<char>(key));
        return false;
    }
}

// Escape leaves the typed text in place, so the result can be true for a cancelled prompt; test
// cancelled first.
bool promptInput(ui::Terminal &term, const std::string &prompt, std::string &text, bool &cancelled,
                 bool masked) {
    cancelled = false;
    text.clear();
    int oldCursor = term.setCursor(1);
    int row = 0;
    for (;;) {
        // Read again each round, so the row and the cut follow a resize.
        int height = 0, width = 0;
        term.size(height, width);
        row = height > 0 ? height - 1 : 0;
        ui::clearRow(term, row);
        std::string line = prompt + (masked ? std::string(text.size(), '*') : text);
        if (width > 0 && static_cast<int>(line.size()) >= width)
            line.resize(static_cast<size_t>(width - 1));
        ui::plain(term, row, 0, line);
        // With width 10, a longer line was cut to 9 bytes and the cursor takes column 9; width 0
        // gives -1, raised to 0.
        term.moveCursor(row, std::max(0, std::min(static_cast<int>(line.size()), width - 1)));
        term.refresh();
        int key = term.readKey();
        // A quit signal must not wait for the user to finish typing: the
        // prompt ends as if cancelled so the loop can shut down.
        if (g_quit) {
            cancelled = true;
            break;
        }
        if (key == ui::kKeyNone) continue;
        if (promptEditKey(key, text, cancelled)) break;
    }
    ui::clearRow(term, row);
    if (oldCursor >= 0) term.setCursor(oldCursor);
    return !text.empty();
}
