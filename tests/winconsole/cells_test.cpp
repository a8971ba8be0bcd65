// The pure parts of the Windows console back end. They run on every build.
#include <gtest/gtest.h>

#include "ui/terminal.h"

#include "ui/platform/windows/cells.h"

namespace {

using ui::con::Cell;
using ui::con::CellGrid;

TEST(ConsoleCells, WritesOutsideTheGridAreDropped) {
    CellGrid g;
    g.resize(4, 2);
    g.put(0, 0, {u'a', 1, false});
    g.put(1, 3, {u'b', 2, true});
    g.put(-1, 0, {u'x', 0, false});
    g.put(0, 4, {u'x', 0, false});
    g.put(2, 0, {u'x', 0, false});
    EXPECT_EQ(g.at(0, 0).ch, u'a');
    EXPECT_EQ(g.at(1, 3).pair, 2);
    EXPECT_TRUE(g.at(1, 3).bold);
    int blanks = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) blanks += g.at(r, c) == Cell();
    EXPECT_EQ(blanks, 6);
}

TEST(ConsoleCells, ChangedSpanCoversFirstToLastDifference) {
    CellGrid shown, next;
    shown.resize(10, 3);
    next.resize(10, 3);
    next.put(1, 2, {u'x', 0, false});
    next.put(1, 7, {u' ', 3, false}); // same character, other colour
    next.put(2, 9, {u' ', 0, true});  // same character, bold
    int first = -1, last = -1;
    EXPECT_FALSE(next.changedSpan(shown, 0, first, last));
    ASSERT_TRUE(next.changedSpan(shown, 1, first, last));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 7);
    ASSERT_TRUE(next.changedSpan(shown, 2, first, last));
    EXPECT_EQ(first, 9);
    EXPECT_EQ(last, 9);
    // Against a grid of another size every row is drawn whole.
    CellGrid other;
    other.resize(5, 3);
    ASSERT_TRUE(next.changedSpan(other, 0, first, last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 9);
}

TEST(ConsoleCells, Utf8BecomesOneUnitPerCharacter) {
    const struct {
        std::string in;
        std::u16string want;
    } cases[] = {
        {"CPU[", u"CPU["},
        {"\xc3\xa4\xe2\x82\xac", u"\u00e4\u20ac"},
        {"\xe2\x80\x94", u"\u2014"},             // the em dash of the collapsed-grid notice
        {"\xf0\x9f\x98\x80x", u"\uFFFDx"},       // beyond the basic plane: one replacement cell
        {"\xc3", u"\uFFFD"},                     // cut sequence
        {"\xc3(", u"\uFFFD("},                   // bad continuation byte
        {"\xc0\xaf", u"\uFFFD\uFFFD"},           // overlong form
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xff", u"\uFFFD"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ui::con::decodeUtf8(c.in.data(), static_cast<int>(c.in.size())), c.want) << c.in;
    }
    EXPECT_EQ(ui::con::decodeUtf8("abc", 2), u"ab");
    EXPECT_EQ(ui::con::decodeUtf8(nullptr, 2), u"");
}

TEST(ConsoleColours, XtermNumbersToRgb) {
    const struct {
        int n;
        uint8_t r, g, b;
    } cases[] = {
        {0, 0, 0, 0},    {1, 205, 0, 0},       {15, 255, 255, 255},  {16, 0, 0, 0},
        {21, 0, 0, 255}, {196, 255, 0, 0},     {231, 255, 255, 255}, {110, 135, 175, 215},
        {232, 8, 8, 8},  {255, 238, 238, 238},
    };
    for (const auto &c : cases) {
        uint8_t r = 1, g = 1, b = 1;
        ui::con::xtermRgb(c.n, r, g, b);
        EXPECT_EQ(r, c.r) << c.n;
        EXPECT_EQ(g, c.g) << c.n;
        EXPECT_EQ(b, c.b) << c.n;
    }
}

TEST(ConsoleColours, NearestOfTheSixteenConsoleColours) {
    // Console index bits: 1 blue, 2 green, 4 red, 8 intensity.
    const struct {
        int n;
        int console;
    } cases[] = {
        {0, 0},    {1, 4},   {2, 2},   {3, 6},  {4, 1},   {5, 5},   {6, 3},   {7, 7},    {8, 8},
        {9, 12},   {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15}, {196, 12}, // pure red
        {46, 10},  // pure green
        {21, 9},   // pure blue
        {88, 4},   // dark red (135,0,0) is nearest the dim red
        {244, 8},  // grey 128
        {250, 7},  // grey 188: the light grey
        {255, 15}, // grey 238
        {16, 0},   {232, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(ui::con::consoleColour(c.n), c.console) << c.n;
}

TEST(ConsoleColours, AttributeKeepsTheConsoleDefaultsForMinusOne) {
    const uint16_t def = 0x1E; // yellow on blue
    EXPECT_EQ(ui::con::consoleAttribute(-1, -1, false, def), 0x1E);
    EXPECT_EQ(ui::con::consoleAttribute(1, -1, false, def), 0x14);   // red on the default blue
    EXPECT_EQ(ui::con::consoleAttribute(-1, 2, false, def), 0x2E);   // default yellow on green
    EXPECT_EQ(ui::con::consoleAttribute(1, 0, true, def), 0x0C);     // bold: the bright red
    EXPECT_EQ(ui::con::consoleAttribute(196, 21, false, def), 0x9C); // red on blue, both bright
}

TEST(ConsoleVt, RowTextPositionsThenColoursEachRun) {
    CellGrid g;
    g.resize(6, 2);
    g.put(1, 1, {u'a', 1, false});
    g.put(1, 2, {u'b', 1, false});
    g.put(1, 3, {u'\u00e4', 2, true});
    g.put(1, 4, {u'\x1b', 0, false}); // a control character never goes out raw
    const std::vector<ui::con::PairColours> pairs = {{-1, -1}, {196, -1}, {15, 21}};
    EXPECT_EQ(ui::con::vtRowText(g, 1, 1, 4, pairs),
              "\x1b[2;2H\x1b[0;38;5;196mab\x1b[0;1;38;5;15;48;5;21m\xc3\xa4\x1b[0m?");
    EXPECT_EQ(ui::con::vtRowText(g, 2, 0, 0, pairs), ""); // no such row
    EXPECT_EQ(ui::con::vtRowText(g, 1, 3, 2, pairs), "");
}

TEST(ConsoleInput, KeysBecomeTheBackEndsCodes) {
    const uint32_t kShift = 0x0010;
    const struct {
        uint16_t vk;
        char16_t ch;
        uint32_t state;
        std::vector<int> want;
    } cases[] = {
        {0x26, 0, 0, {ui::kKeyUp}},
        {0x28, 0, 0, {ui::kKeyDown}},
        {0x21, 0, 0, {ui::kKeyPageUp}},
        {0x22, 0, 0, {ui::kKeyPageDown}},
        {0x2E, 0, 0, {ui::kKeyDelete}},
        {0x79, 0, 0, {ui::kKeyF10}},
        {0x70, 0, 0, {ui::kKeyF1}}, // F1: the help overlay
        {0x25, 0, 0, {}},           // left arrow likewise
        {0x09, u'\t', 0, {9}},
        {0x09, u'\t', kShift, {ui::kKeyBackTab}},
        {0x0D, u'\r', 0, {10}},
        {0x08, u'\b', 0, {8}},
        {0x1B, 0x1B, 0, {27}},
        {0x51, u'q', 0, {'q'}},
        {0x51, u'Q', kShift, {'Q'}},
        {0x20, u' ', 0, {' '}},
        {0xBB, u'+', kShift, {'+'}},
        {0x10, 0, kShift, {}},              // shift alone
        {0x11, 0, 0, {}},                   // control alone
        {0xDE, u'\u00e4', 0, {0xC3, 0xA4}}, // a character beyond ASCII: its UTF-8 bytes
        {0x00, 0xD83D, 0, {}},              // half of a surrogate pair
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ui::con::translateKey(c.vk, c.ch, c.state), c.want) << "vk " << c.vk;
    }
}

TEST(ConsoleInput, MousePressDragAndRelease) {
    const uint32_t kLeft = 1, kRight = 2, kMoved = 1, kWheel = 4;
    bool down = false, pressed = true, released = true;
    // Motion without a button: nothing.
    EXPECT_FALSE(ui::con::translateMouse(0, kMoved, down, pressed, released));
    EXPECT_FALSE(pressed || released);
    ASSERT_TRUE(ui::con::translateMouse(kLeft, 0, down, pressed, released));
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(released);
    // A drag: reported, neither press nor release.
    ASSERT_TRUE(ui::con::translateMouse(kLeft, kMoved, down, pressed, released));
    EXPECT_FALSE(pressed || released);
    // Another button while button 1 stays down, and the wheel: nothing.
    EXPECT_FALSE(ui::con::translateMouse(kLeft | kRight, 0, down, pressed, released));
    EXPECT_FALSE(ui::con::translateMouse(kLeft, kWheel, down, pressed, released));
    ASSERT_TRUE(ui::con::translateMouse(0, 0, down, pressed, released));
    EXPECT_TRUE(released);
    EXPECT_FALSE(pressed);
    EXPECT_FALSE(down);
    EXPECT_FALSE(ui::con::translateMouse(kRight, 0, down, pressed, released)); // other buttons
}

// The wheel's signed distance is the high word of the button state; a
// positive one turns the wheel away from the user (up).
TEST(ConsoleInput, WheelNotches) {
    const uint32_t kWheel = 4, kHWheel = 8, kMoved = 1;
    const struct {
        uint32_t buttons, flags;
        int want;
    } cases[] = {
        {120u << 16, kWheel, -1},
        {static_cast<uint32_t>(static_cast<uint16_t>(-120)) << 16, kWheel, 1},
        {(240u << 16) | 1u, kWheel, -1}, // two notches at once still scroll, one row
        {0, kWheel, 0},
        {120u << 16, kHWheel, 0}, // the horizontal wheel
        {120u << 16, kMoved, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(ui::con::wheelNotch(c.buttons, c.flags), c.want);
}

} // namespace
