// The terminal the drawing benchmarks draw on, opened once per
// process on /dev/null; nullptr when it cannot.
#pragma once

#include <clocale>
#include <cstdio>

#include "ui/draw.h"
#include "ui/terminal.h"
#include "ui/theme.h"

inline ui::Terminal *openScreen() {
    static ui::Terminal *screen = [] {
        std::setlocale(LC_ALL, "C.UTF-8");
        static ui::Terminal term;
        if (!term.openOn("xterm-256color", std::fopen("/dev/null", "w"),
                         std::fopen("/dev/null", "r")))
            return static_cast<ui::Terminal *>(nullptr);
        ui::initColors(term, ui::ThemeList{});
        return &term;
    }();
    return screen;
}
