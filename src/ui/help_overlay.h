// The help overlay: every key and mouse action in a framed box drawn over
// the middle of the frame.
#pragma once

#include <string>
#include <vector>

namespace ui {
class Terminal;
}

// The overlay's text lines, framed and of equal width.
std::vector<std::string> helpOverlayLines();
// Draws the overlay centred on a screen H rows by W columns, cut at the
// edges when the screen is smaller than the box.
void drawHelpOverlay(ui::Terminal &term, int H, int W);
