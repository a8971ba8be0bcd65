#include "ui/draw.h"
#include "ui/terminal.h"
#include "ui/theme.h"

namespace ui {

// Colour on the opened screen: colour -1 is the terminal's own default, then
// the current theme defines pairs 1-25 and the window background.
void initColors(const ThemeList &themes) {
    termStartColors();
    applyTheme(themes);
}

} // namespace ui
