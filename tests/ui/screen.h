// A terminal on /dev/null with a fixed terminal type, for drawing tests:
// draw, then read the cells of the frame back (text and colour pair).
#pragma once

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>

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
    // the tests draw on (one per test program).
    UiState ui;
    ui::Terminal &term = *terminal_;
    ViewState &view() { return ui.model.view; }
    FrameLayout &shownLayout() { return ui.model.shown; }
    Thresholds &thresholds() { return ui.thresholds; }

    static void resize(int h, int w) {
        terminal_->resizeTo(h, w);
        terminal_->erase();
    }
    static void erase() { terminal_->erase(); }
    static int height() {
        int h = 0, w = 0;
        terminal_->size(h, w);
        return h;
    }
    static int width() {
        int h = 0, w = 0;
        terminal_->size(h, w);
        return w;
    }

    // A cell: its text (UTF-8; empty for the right half of a wide
    // character), pair and boldness.
    struct CellView {
        std::string text;
        int pair = -1;
        bool bold = false;
    };
    static CellView cell(int row, int col) {
        CellView c;
        terminal_->cellAt(row, col, c.text, c.pair, c.bold);
        return c;
    }
    // The code point of a cell's character, 0 outside the screen.
    static unsigned codeAt(int row, int col) {
        unsigned cp = 0;
        int more = 0;
        for (char ch : cell(row, col).text) {
            const unsigned b = static_cast<unsigned char>(ch);
            if (more > 0) {
                cp = (cp << 6) | (b & 0x3F);
                if (--more == 0) break;
            } else if (b < 0x80) {
                return b;
            } else {
                more = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
                cp = b & (0x3F >> more);
            }
        }
        return cp;
    }
    static bool boldAt(int row, int col) { return cell(row, col).bold; }

    // The low byte of each of `len` cells from (row, col), as the text of
    // ASCII cells reads.
    static std::string text(int row, int col, int len) {
        std::string s;
        for (int c = col; c < col + len; ++c) s += static_cast<char>(codeAt(row, c) & 0xFF);
        return s;
    }
    // The whole row with trailing blanks removed.
    static std::string rowText(int row) {
        std::string s = text(row, 0, width());
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    static int pairAt(int row, int col) { return cell(row, col).pair; }
    // Column where `needle` starts on the row, -1 when it is not there.
    static int find(int row, const std::string &needle) {
        const size_t at = text(row, 0, width()).find(needle);
        return at == std::string::npos ? -1 : static_cast<int>(at);
    }
    // Fills the screen with a mark so that tests can tell "not drawn" apart.
    static void fillMarks() {
        terminal_->setAttr(0, false);
        for (int r = 0; r < height(); ++r) terminal_->hLine(r, 0, '#', width());
    }

private:
    static inline std::unique_ptr<ui::Terminal> terminal_;
    static inline FILE *out_ = nullptr;
    static inline FILE *in_ = nullptr;
};
