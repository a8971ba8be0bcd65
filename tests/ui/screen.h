// A curses screen on /dev/null with a fixed terminal type, for drawing
// tests: draw, then read the cells back (byte and colour pair).
#pragma once

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>

#include <curses.h>
#include <gtest/gtest.h>

#include "app/signals.h"
#include "ui/draw.h"
#include "ui/render.h"
#include "ui/terminal.h"
#include "ui/theme.h"
#include "ui/view_state.h"

class ScreenTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        if (terminal_) return;
        std::setlocale(LC_ALL, "C.UTF-8");
        out_ = std::fopen("/dev/null", "w");
        in_ = std::fopen("/dev/null", "r");
        terminal_ = std::make_unique<ui::Terminal>();
        ASSERT_TRUE(terminal_->openOn("xterm-256color", out_, in_));
        ui::initColors(*terminal_, ui::ThemeList{});
    }

protected:
    void SetUp() override {
        g_quit = 0;
        resize(24, 80);
    }

    // The screen records of a fresh application object, and the terminal
    // the tests draw on (one per test program: curses has one screen).
    UiState ui;
    ui::Terminal &term = *terminal_;
    ViewState &view() { return ui.model.view; }
    FrameLayout &shownLayout() { return ui.model.shown; }
    Thresholds &thresholds() { return ui.thresholds; }

    static void resize(int h, int w) {
        resizeterm(h, w);
        erase();
    }
    static int height() { return getmaxy(stdscr); }
    static int width() { return getmaxx(stdscr); }

    // The bytes of `len` cells from (row, col).
    static std::string text(int row, int col, int len) {
        std::string s;
        for (int c = col; c < col + len; ++c) s += static_cast<char>(mvinch(row, c) & A_CHARTEXT);
        return s;
    }
    // The whole row with trailing blanks removed.
    static std::string rowText(int row) {
        std::string s = text(row, 0, width());
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    static int pairAt(int row, int col) {
        return static_cast<int>(PAIR_NUMBER(mvinch(row, col) & A_COLOR));
    }
    // Column where `needle` starts on the row, -1 when it is not there.
    static int find(int row, const std::string &needle) {
        const size_t at = text(row, 0, width()).find(needle);
        return at == std::string::npos ? -1 : static_cast<int>(at);
    }
    // Fills the screen with a mark so that tests can tell "not drawn" apart.
    static void fillMarks() {
        attrset(COLOR_PAIR(0));
        for (int r = 0; r < height(); ++r) mvhline(r, 0, '#', width());
    }

private:
    static inline std::unique_ptr<ui::Terminal> terminal_;
    static inline FILE *out_ = nullptr;
    static inline FILE *in_ = nullptr;
};
