// The terminal back end's own input and output: the bytes a terminal sends
// become key codes and mouse events, and a frame reaches the terminal in
// one write that holds only what changed.
#include <clocale>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ui/draw.h"
#include "ui/terminal.h"
#include "ui/theme.h"

namespace {

// A terminal of a real terminfo entry whose input and output are the test's
// ends of socket pairs that keep each write apart (SOCK_SEQPACKET).
class TerminalIo : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C.UTF-8");
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out_), 0);
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, in_), 0);
        outFile_ = ::fdopen(out_[0], "w");
        inFile_ = ::fdopen(in_[0], "r");
        ASSERT_TRUE(outFile_ && inFile_);
        ASSERT_TRUE(term_.openOn("xterm-256color", outFile_, inFile_));
        term_.resizeTo(10, 40);
        term_.setup(0, ui::ThemeList{});
        writes();
    }
    void TearDown() override {
        term_.close();
        std::fclose(outFile_);
        std::fclose(inFile_);
        ::close(out_[1]);
        ::close(in_[1]);
    }
    // The writes the terminal made since the last call, one text each.
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(out_[1], buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            out.emplace_back(buf, static_cast<size_t>(n));
        }
        return out;
    }
    void send(const std::string &bytes) {
        ASSERT_EQ(::send(in_[1], bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Keys read until the input has nothing more.
    std::vector<int> keys() {
        std::vector<int> out;
        for (int k = term_.readKey(); k != ui::kKeyNone; k = term_.readKey()) out.push_back(k);
        return out;
    }

    ui::Terminal term_;
    int out_[2] = {-1, -1};
    int in_[2] = {-1, -1};
    FILE *outFile_ = nullptr;
    FILE *inFile_ = nullptr;
};

TEST_F(TerminalIo, BytesBecomeTheKeyCodesTheHandlersTake) {
    const struct {
        const char *what;
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"plain keys", "q/", {'q', '/'}},
        {"Enter", "\r", {10}},
        {"Backspace as the entry names it", "\x7f", {ui::kKeyBackspace}},
        {"cursor keys in application mode", "\x1bOA\x1bOB", {ui::kKeyUp, ui::kKeyDown}},
        {"cursor keys in normal mode", "\x1b[A\x1b[B", {ui::kKeyUp, ui::kKeyDown}},
        {"page keys and delete",
         "\x1b[5~\x1b[6~\x1b[3~",
         {ui::kKeyPageUp, ui::kKeyPageDown, ui::kKeyDelete}},
        {"back-tab, F1 and F10",
         "\x1b[Z\x1bOP\x1b[21~",
         {ui::kKeyBackTab, ui::kKeyF1, ui::kKeyF10}},
        {"UTF-8 byte by byte", "\xc3\xa9", {0xc3, 0xa9}},
        {"a lone Escape, once the delay has passed", "\x1b", {27}},
        {"a mouse press", "\x1b[<0;5;3M", {ui::kKeyMouse}},
    };
    for (const auto &c : cases) {
        send(c.bytes);
        EXPECT_EQ(keys(), c.keys) << c.what;
    }
    ui::MouseEvent ev;
    ASSERT_TRUE(term_.readMouse(ev));
    EXPECT_EQ(ev.row, 2);
    EXPECT_EQ(ev.col, 4);
    EXPECT_TRUE(ev.pressed);
    EXPECT_FALSE(term_.readMouse(ev)) << "one event per mouse key";
}

TEST_F(TerminalIo, AFrameIsOneWriteOfWhatChanged) {
    term_.erase();
    ui::plain(term_, 2, 3, "hello");
    term_.refresh();
    const std::vector<std::string> first = writes();
    ASSERT_EQ(first.size(), 1u) << "the first frame";
    EXPECT_NE(first[0].find("hello"), std::string::npos);

    term_.erase();
    ui::plain(term_, 2, 3, "hello");
    term_.refresh();
    EXPECT_EQ(writes().size(), 0u) << "nothing changed, nothing written";

    term_.erase();
    ui::plain(term_, 2, 3, "help!");
    ui::plain(term_, 7, 0, "x");
    term_.refresh();
    const std::vector<std::string> third = writes();
    ASSERT_EQ(third.size(), 1u) << "two changes, one write";
    // Only the changed cells: "p!" at row 3, column 7 and "x" at row 8,
    // column 1 (one-based), each after a cursor movement.
    EXPECT_NE(third[0].find("\x1b[3;7Hp!"), std::string::npos) << third[0];
    EXPECT_NE(third[0].find("\x1b[8;1Hx"), std::string::npos) << third[0];
    EXPECT_EQ(third[0].find("hel"), std::string::npos) << third[0];

    term_.clear();
    ui::plain(term_, 2, 3, "help!");
    term_.refresh();
    const std::vector<std::string> fourth = writes();
    ASSERT_EQ(fourth.size(), 1u);
    EXPECT_NE(fourth[0].find("\x1b[H\x1b[2J"), std::string::npos) << "a cleared screen first";
    EXPECT_NE(fourth[0].find("help!"), std::string::npos) << "then every cell drawn";
}

} // namespace
