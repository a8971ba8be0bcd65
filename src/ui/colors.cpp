#include <curses.h>

#include "ui/draw.h"

namespace ui {

namespace {

// Foreground and background of each pair when no theme is loaded
// (-1 is the terminal's own colour).
struct PairColors {
    short fg, bg;
};
constexpr PairColors kPlainPairs[kPairCount] = {
    {-1, -1},                    // screen
    {COLOR_WHITE, COLOR_BLUE},   // header
    {COLOR_WHITE, -1},           // text
    {COLOR_CYAN, -1},            // dim
    {COLOR_YELLOW, -1},          // active
    {COLOR_GREEN, -1},           // cpu_user
    {COLOR_BLUE, -1},            // cpu_nice
    {COLOR_RED, -1},             // cpu_sys
    {COLOR_MAGENTA, -1},         // cpu_irq
    {COLOR_CYAN, -1},            // cpu_soft
    {COLOR_MAGENTA, -1},         // cpu_steal
    {COLOR_BLACK, -1},           // cpu_idle
    {COLOR_GREEN, -1},           // mem_ok
    {COLOR_YELLOW, -1},          // mem_warn
    {COLOR_RED, -1},             // mem_crit
    {COLOR_BLUE, -1},            // mem_buf
    {COLOR_YELLOW, -1},          // mem_cache
    {COLOR_MAGENTA, -1},         // gpu_label
    {COLOR_GREEN, -1},           // gpu_bar
    {COLOR_BLACK, COLOR_WHITE},  // sel
    {COLOR_GREEN, COLOR_WHITE},  // sel_rx
    {COLOR_YELLOW, COLOR_WHITE}, // sel_tx
    {COLOR_GREEN, COLOR_WHITE},  // sel_ok
    {COLOR_YELLOW, COLOR_WHITE}, // sel_warn
    {COLOR_RED, COLOR_WHITE},    // sel_crit
};

} // namespace

void initColors() {
    start_color();
    use_default_colors();
    for (int i = 0; i < kPairCount; ++i)
        init_pair(static_cast<short>(i + 1), kPlainPairs[i].fg, kPlainPairs[i].bg);
    bkgd(COLOR_PAIR(kPairScreen));
}

} // namespace ui
