#include "ui/draw.h"
#include "ui/terminal.h"
#include "ui/theme.h"

namespace ui {

// Colour on the opened screen: colour -1 is the terminal's own default, then
// the current theme defines pairs 1-25 and the window background.
void initColors(Terminal &term, const ThemeList &themes) {
    term.startColors();
    applyTheme(term, themes);
}

} // namespace ui
