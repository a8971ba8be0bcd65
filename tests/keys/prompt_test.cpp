/*
 * Checks the text prompt at two levels, then the question asked before a signal is sent.
 * promptEditKey is driven key by key on a plain string, while promptInput runs on a real terminal
 * object whose keys are queued in advance and whose screen cells are read back. The prompt also
 * obeys the global g_quit, so the fixture clears it before and after each test.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "app/keys.h"
#include "app/proc_actions.h"
#include "keys/keys_sample.h"
#include "ui/terminal.h"

namespace {

// Space and '~' are the ends of the printable range, and 31 and 128 lie just outside it. Four
// erase keys after "abcde" leave "a". Escape reports both finished and cancelled and keeps the
// text typed so far.
TEST(PromptEditKey, EditsFinishesAndCancels) {
    struct Case {
        const char *what;
        std::vector<int> keys;
        const char *text;
        bool finished, cancelled;
    } cases[] = {
        {"printable characters", {'a', ' ', '~', '1'}, "a ~1", false, false},
        {"every erase key",
         {'a', 'b', 'c', 'd', 'e', 8, 127, ui::kKeyBackspace, ui::kKeyDelete},
         "a",
         false,
         false},
        {"erase on empty text", {127, 8}, "", false, false},
        {"line feed finishes", {'x', 10}, "x", true, false},
        {"carriage return finishes", {13}, "", true, false},
        {"enter key finishes", {'y', ui::kKeyEnter}, "y", true, false},
        {"escape cancels", {'z', 27}, "z", true, true},
        {"others are ignored", {1, 31, 128, 200, ui::kKeyLeft, ui::kKeyF1, '\t'}, "", false, false},
    };
    for (const auto &c : cases) {
        std::string text;
        bool cancelled = false, finished = false;
        for (int key : c.keys) {
            // Checked before each key, so a finishing key has to be the last one in its case;
            // finishing early fails the test.
            ASSERT_FALSE(finished) << c.what;
            finished = promptEditKey(key, text, cancelled);
        }
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(finished, c.finished) << c.what;
        EXPECT_EQ(cancelled, c.cancelled) << c.what;
    }
}

// A terminal writing to /dev/null; keys are queued before any input.
class PromptScreen : public ::testing::Test {
protected:
    void SetUp() override {
        g_quit = 0;
        out_ = std::fopen("/dev/null", "w");
        in_ = std::fopen("/dev/null", "r");
        term_ = std::make_unique<ui::Terminal>();
        // A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_TRUE(term_->openOn("xterm-256color", out_, in_));
        // Ten rows of twenty columns, so row 9 is the last line, where the prompt is expected.
        term_->resizeTo(10, 20);
    }
    void TearDown() override {
        term_.reset(); // ends and frees its screen before the streams close
        std::fclose(out_);
        std::fclose(in_);
        g_quit = 0;
    }
    void feed(const std::vector<int> &keys) {
        for (int k : keys) term_->pushKey(k);
    }
    // Joins the text of the cells from left to right across the full width, blanks included, so an
    // empty row reads as 20 spaces.
    std::string row(int y) const {
        int h = 0, w = 0;
        term_->size(h, w);
        std::string s, cell;
        int pair = 0;
        bool bold = false;
        for (int x = 0; x < w; ++x) {
            term_->cellAt(y, x, cell, pair, bold);
            s += cell;
        }
        return s;
    }

    FILE *out_ = nullptr;
    FILE *in_ = nullptr;
    std::unique_ptr<ui::Terminal> term_;
};

// The result tells whether there is text, not whether the edit was accepted: Escape after "ab"
// returns true with cancelled set, and Enter on nothing returns false.
TEST_F(PromptScreen, ReturnsTheTextAndBlanksTheRow) {
    struct Case {
        std::vector<int> keys;
        bool result;
        const char *text;
        bool cancelled;
    } cases[] = {
        {{'h', 'o', 's', 't', 'x', 127, ':', '1', 10}, true, "host:1", false},
        {{10}, false, "", false},
        {{'a', 'b', 27}, true, "ab", true}, // callers ignore a cancelled edit
        {{27}, false, "", true},
        // Longer than the screen: the text keeps every character.
        {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
          '1', '2', '3', '4', '5', '6', '7', '8', '9', 13},
         true,
         "01234567890123456789",
         false},
    };
    for (const auto &c : cases) {
        term_->setAttr(0, false);
        // Puts something on the prompt's row first, so the blank row checked at the end proves it
        // was cleared.
        term_->putAscii(9, 0, "footer text", 11);
        feed(c.keys);
        // Both outputs start with wrong values, so a case passes only if promptInput replaces the
        // old text and writes the flag in either direction.
        std::string text = "stale";
        bool cancelled = !c.cancelled;
        EXPECT_EQ(promptInput(*term_, "Go: ", text, cancelled), c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(row(9), std::string(20, ' '));
    }
}

// The queue holds no finishing key, so it is the flag that has to end the prompt.
TEST_F(PromptScreen, AQuitSignalEndsThePromptAsCancelled) {
    feed({'a'});
    g_quit = 1;
    std::string text;
    bool cancelled = false;
    promptInput(*term_, "Go: ", text, cancelled);
    EXPECT_TRUE(cancelled);
}

} // namespace

// The signal question names the process and both signals; only y and k
// send one (TERM and KILL), every other key, Enter and Escape included, sends
// none.
TEST(SignalPrompt, OnlyYAndKSendASignal) {
    EXPECT_EQ(signalQuestion(4321, "sleep"),
              "Send TERM to 4321 (sleep)? y: TERM, k: KILL, any other key: no");
    // The escape byte becomes '?', while the printable "[2J" after it stays.
    EXPECT_EQ(signalQuestion(7, "a\x1b[2Jb"),
              "Send TERM to 7 (a?[2Jb)? y: TERM, k: KILL, any other key: no")
        << "a name's control characters are not sent to the terminal";
    const struct {
        int key;
        // 0 sends nothing, 1 stands for TERM and 2 for KILL.
        int choice;
    } cases[] = {{'y', 1}, {'Y', 1}, {'k', 2}, {'K', 2}, {'n', 0},          {'x', 0},
                 {10, 0},  {13, 0},  {27, 0},  {' ', 0}, {ui::kKeyEnter, 0}};
    for (const auto &c : cases) EXPECT_EQ(signalChoice(c.key), c.choice) << c.key;
}
