/*
 * Checks the way from a theme's text to the terminal's colour pairs, one stage at a time. A spec
 * such as "white:blue" is split and parsed to numbers, numbers beyond the terminal's colour count
 * are replaced, and the results become numbered pairs, with -1 standing for the terminal's own
 * default. The parsing and replacing stages run on made-up colour contents and need no terminal.
 * Applying a theme and asking for colour contents run on screens opened from terminfo entries,
 * with /dev/null as their streams.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "ui/screen_grid.h"
#include "ui/terminal.h"
#include "ui/theme.h"

namespace {

// The eight basic colour numbers, as terminals number them.
constexpr int kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kCyan = 6, kWhite = 7;

// Names match exactly, in lower case and without blanks, and numbers are plain decimal digits from
// 0 to 255. Leading zeros do not count against a number, so "00000000017" is 17, while
// "99999999999", too large for a 32-bit int, must give -1 rather than wrap into range. "default"
// and the empty string also give -1, so a caller cannot tell them from a bad part.
TEST(ParseColor, NamesNumbersAndEverythingElse) {
    struct Case {
        const char *in;
        int out;
    } cases[] = {
        {"black", kBlack}, {"red", kRed},
        {"white", kWhite}, {"cyan", kCyan},
        {"0", 0},          {"17", 17},
        {"255", 255},      {"007", 7},
        {"default", -1},   {"", -1},
        {"256", -1},       {"300", -1},
        {"12a", -1},       {"Red", -1},
        {" white", -1},    {"white ", -1},
        {"-1", -1},        {"+5", -1},
        {"0255", 255},     {"00000000017", 17},
        {"0256", -1},      {"99999999999", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui::parseColor(c.in), c.out) << "colour part '" << c.in << "'";
}

// A palette where colour 0..7 have the usual curses contents and a few
// 256-colour entries are known.
bool fakeContent(int color, short &r, short &g, short &b) {
    // Contents use the curses scale of 0 to 1000 per channel. A colour missing here, such as 100,
    // makes the function return false, which sends resolveColor to its modulo fall-back.
    static const std::map<int, std::array<short, 3>> kKnown = {
        {0, {0, 0, 0}},      {1, {680, 0, 0}},       {2, {0, 680, 0}},       {3, {680, 680, 0}},
        {4, {0, 0, 680}},    {5, {680, 0, 680}},     {6, {0, 680, 680}},     {7, {680, 680, 680}},
        {196, {1000, 0, 0}}, {236, {188, 188, 188}}, {226, {1000, 1000, 0}},
    };
    auto it = kKnown.find(color);
    if (it == kKnown.end()) return false;
    r = it->second[0];
    g = it->second[1];
    b = it->second[2];
    return true;
}

// With known contents the nearest basic colour wins: 236 is (188, 188, 188), closer to black than
// to (0, 0, 680) or the other basic colours. Only colours the terminal has are candidates, so 196
// becomes red with two colours but black with one. Unknown contents give the number modulo eight,
// and a terminal without colours gives 0.
TEST(ResolveColor, NearestOfTheFirstEightOrModuloEight) {
    struct Case {
        int color, colors, out;
    } cases[] = {
        {196, 8, 1}, // bright red -> red
        {226, 8, 3}, // bright yellow -> yellow
        {236, 8, 0}, // dark grey -> black
        {100, 8, 4}, // unknown content: 100 % 8
        {236, 0, 0}, // no colours at all
        {196, 2, 1}, // black and red exist: red is nearer
        {196, 1, 0}, // only black exists
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui::resolveColor(c.color, c.colors, fakeContent), c.out)
            << "colour " << c.color << " on " << c.colors << " colours";
}

// Passes the map on as it is, without merging in the defaults of themeColors, so a case can leave
// a role out.
ui::Theme theme(std::map<std::string, std::string> colors) {
    return {"t", std::move(colors)};
}

// Each half of a spec falls back on its own to the theme's foreground or background, and to -1
// when that is not set either. The blanks case shows it: "white : blue" splits into "white " and "
// blue", both of which fail to parse, so the pair becomes cyan on red. A role that is absent is
// different: it takes its built-in spec, black on white for sel, while a present but bad one does
// not.
TEST(ThemePairs, SpecsFallBackToTheThemeDefaults) {
    // Refusing every content query is harmless here: the specs stay below the 256 colours passed
    // in, so no number needs replacing.
    auto noContent = [](int, short &, short &, short &) { return false; };
    struct Case {
        const char *what;
        std::map<std::string, std::string> colors;
        int pair; // 1..25
        int fg, bg;
    } cases[] = {
        {"fg:bg", {{"header", "white:blue"}}, 2, kWhite, kBlue},
        {"fg only, no theme background", {{"text", "white"}}, 3, kWhite, -1},
        {"fg only takes the theme background",
         {{"text", "white"}, {"background", "17"}},
         3,
         kWhite,
         17},
        {"background given as fg:bg uses its bg part",
         {{"background", "red:green"}},
         1,
         -1,
         kGreen},
        {"foreground given as fg:bg uses its fg part", {{"foreground", "red:green"}}, 1, kRed, -1},
        {"screen of dark: default on black", {{"background", "black"}}, 1, -1, kBlack},
        {"blanks around the colon",
         {{"text", "white : blue"}, {"background", "red"}, {"foreground", "cyan"}},
         3,
         kCyan,
         kRed},
        {"bad parts are not set", {{"sel", "Red:300"}}, 20, -1, -1},
        {"missing role takes the role default", {}, 20, kBlack, kWhite},
        {"empty background part", {{"sel", "yellow:"}, {"background", "4"}}, 20, kYellow, 4},
    };
    for (const auto &c : cases) {
        auto pairs = ui::themePairs(theme(c.colors), 256, noContent);
        // Pair numbers start at 1 and the array at 0, so pair 2, the header, is element 1.
        EXPECT_EQ(pairs[c.pair - 1].fg, c.fg) << c.what;
        EXPECT_EQ(pairs[c.pair - 1].bg, c.bg) << c.what;
    }
}

// On eight colours 196 turns into red (1) and 236 into black (0) by distance. When the terminal
// knows no contents, 236 becomes 236 % 8 = 4 instead.
TEST(ThemePairs, ColoursBeyondTheTerminalAreReplaced) {
    auto pairs = ui::themePairs(theme({{"header", "196:236"}, {"text", "7"}}), 8, fakeContent);
    EXPECT_EQ(pairs[1].fg, 1);
    EXPECT_EQ(pairs[1].bg, 0);
    EXPECT_EQ(pairs[2].fg, 7); // within the terminal's colours: used as it is
    auto refused = [](int, short &, short &, short &) { return false; };
    pairs = ui::themePairs(theme({{"header", "white:236"}}), 8, refused);
    EXPECT_EQ(pairs[1].bg, 236 % 8);
}

// The order is part of what is checked, since cycling walks a list by index. Adding, removing or
// moving a built-in theme means changing the table below as well.
TEST(BuiltinThemes, TwelveInOrderEachResolvingEveryRole) {
    const auto &defs = ui::builtinThemes();
    const char *order[] = {"default", "dark",  "light",  "solarized", "nord", "gruvbox",
                           "monokai", "ocean", "forest", "midnight",  "mono", "matrix"};
    ASSERT_EQ(defs.size(), std::size(order));
    auto noContent = [](int, short &, short &, short &) { return false; };
    for (size_t i = 0; i < defs.size(); ++i) {
        EXPECT_STREQ(defs[i].name, order[i]);
        std::set<std::string> allowed(ui::kRoles.begin(), ui::kRoles.end());
        // These two keys set the fall-back colours and may appear in a theme beside the roles.
        allowed.insert({"background", "foreground"});
        for (const auto &[key, value] : defs[i].colors) {
            EXPECT_TRUE(allowed.count(key)) << defs[i].name << " has stray key " << key;
            // Every value of a built-in theme is a well-formed spec.
            if (value == "default") continue;
            auto colon = value.find(':');
            // Without a colon, find gives npos and substr returns the whole value, so this line
            // also covers specs that hold only a foreground.
            EXPECT_GE(ui::parseColor(value.substr(0, colon)), 0)
                << defs[i].name << " " << key << " = " << value;
            if (colon != std::string::npos) {
                EXPECT_GE(ui::parseColor(value.substr(colon + 1)), 0)
                    << defs[i].name << " " << key << " = " << value;
            }
        }
        for (const char *role : ui::kRoles)
            EXPECT_TRUE(defs[i].colors.count(role)) << defs[i].name << " " << role;
        auto pairs = ui::themePairs({defs[i].name, defs[i].colors}, 256, noContent);
        for (const auto &p : pairs) {
            // Only the upper bound is checked, because -1 is a valid result for either half.
            EXPECT_LE(p.fg, 255);
            EXPECT_LE(p.bg, 255);
        }
    }
    // Only "default" leaves the screen entirely to the terminal.
    EXPECT_EQ(defs[0].colors, ui::themeColors({}));
    EXPECT_EQ(ui::findBuiltin("light")->colors.at("foreground"), "black");
    EXPECT_EQ(ui::findBuiltin("forest")->colors.at("text"),
              "white"); // forest keeps the default text
    EXPECT_EQ(ui::findBuiltin("nope"), nullptr);
}

// The second "text" replaces the first instead of adding an entry, and a key that is no role is
// kept. The 25 default entries plus "extra" make 26.
TEST(ThemeColors, PairsOverwriteDefaultsInOrder) {
    auto colors = ui::themeColors({{"text", "red"}, {"extra", "1"}, {"text", "blue"}});
    EXPECT_EQ(colors.at("text"), "blue");
    EXPECT_EQ(colors.at("extra"), "1");
    EXPECT_EQ(colors.at("header"), "white:blue");
    EXPECT_EQ(colors.size(), 26u);
}

// Three themes with identical colours, so the tests can tell them apart only by name and index.
class ThemeList : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"a", "b", "c"}) list.themes.push_back({name, ui::themeColors({})});
    }

    ui::ThemeList list;
};

// From index 2 the cycle wraps to "a" and then moves to "b". Selection is case-sensitive, and an
// unknown name leaves the index where it was.
TEST_F(ThemeList, CycleWrapsAndSelectKeepsUnknownNames) {
    list.index = 2;
    ui::cycleTheme(list);
    EXPECT_EQ(ui::currentThemeName(list), "a");
    ui::cycleTheme(list);
    EXPECT_EQ(ui::currentThemeName(list), "b");
    ui::selectTheme(list, "c");
    EXPECT_EQ(list.index, 2u);
    ui::selectTheme(list, "C");
    ui::selectTheme(list, "nope");
    EXPECT_EQ(ui::currentThemeName(list), "c");
}

// One step and the state expected after it: the current theme's name, and whether a change was
// marked.
struct ThemeActionCase {
    const char *what;
    const char *choose; // nullptr: the theme key's nextTheme
    const char *current;
    bool changed;
};

// The steps share one list and each starts where the last ended, so their order matters: a to b, b
// to c, c twice unchanged, then c wraps to a. Choosing the current theme again or an unknown name
// must leave no mark.
TEST_F(ThemeList, ActionsMarkAChangeOnlyWhenAnotherThemeBecomesCurrent) {
    const ThemeActionCase cases[] = {
        {"next", nullptr, "b", true},
        {"chosen by name", "c", "c", true},
        {"the current one chosen again", "c", "c", false},
        {"an unknown name", "nope", "c", false},
        {"next wraps", nullptr, "a", true},
    };
    ui::Terminal closed; // never opened: the actions' colours go nowhere
    for (const ThemeActionCase &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.choose)
            ui::chooseTheme(closed, list, c.choose);
        else
            ui::nextTheme(closed, list);
        EXPECT_EQ(ui::currentThemeName(list), c.current);
        EXPECT_EQ(ui::takeThemeChange(list), c.changed);
        // The first call read and cleared the mark, so a second must find none, whatever the step
        // did.
        EXPECT_FALSE(ui::takeThemeChange(list)) << "taking the mark clears it";
    }
    ui::ThemeList none;
    ui::nextTheme(closed, none);
    EXPECT_FALSE(ui::takeThemeChange(none)) << "no themes, no change";
}

// An empty list has no entry to name or wrap around to, so the name falls back to "default" and
// the index stays 0.
TEST(ThemeListEmpty, NameIsDefaultAndCycleDoesNothing) {
    ui::ThemeList list;
    EXPECT_EQ(ui::currentThemeName(list), "default");
    ui::cycleTheme(list);
    ui::selectTheme(list, "dark");
    EXPECT_EQ(list.index, 0u);
    EXPECT_TRUE(list.themes.empty());
}

// applyTheme against a terminal of a real terminfo entry (output to /dev/null).
class TermScreen {
public:
    explicit TermScreen(const char *type) {
        out_ = std::fopen("/dev/null", "w");
        in_ = std::fopen("/dev/null", "r");
        term_ = std::make_unique<ui::Terminal>();
        // Colours are started only on a screen that opened. Otherwise ok_ stays false, and tests
        // assert ok() before they use the terminal.
        if (term_->openOn(type, out_, in_)) {
            term_->startColors();
            ok_ = true;
        }
    }
    ~TermScreen() {
        term_.reset(); // ends and frees the screen before the streams close
        std::fclose(out_);
        std::fclose(in_);
    }
    bool ok() const { return ok_; }
    ui::Terminal &term() { return *term_; }

private:
    FILE *out_ = nullptr;
    FILE *in_ = nullptr;
    std::unique_ptr<ui::Terminal> term_;
    bool ok_ = false;
};

void expectPair(const ui::Terminal &term, int pair, int fg, int bg, const char *what) {
    int f = 0, b = 0;
    // A failed ASSERT leaves only this helper, so the zeros in f and b are not compared when the
    // pair cannot be read.
    ASSERT_TRUE(term.pairColors(pair, f, b)) << what;
    EXPECT_EQ(f, fg) << what;
    EXPECT_EQ(b, bg) << what;
}

// The list outlives both screens. nextTheme leaves it on "dark" in the first block, so the
// applyTheme call in the second applies "dark" without choosing it again. The inner scopes end the
// first screen before the second is opened.
TEST(ApplyTheme, DefinesPairsAndFallsBackOnEightColours) {
    ui::ThemeList list;
    list.themes.push_back({"default", ui::themeColors({})});
    list.themes.push_back({"dark", ui::findBuiltin("dark")->colors});
    {
        TermScreen screen("xterm-256color");
        ASSERT_TRUE(screen.ok());
        ui::applyTheme(screen.term(), list);
        expectPair(screen.term(), 2, kWhite, kBlue, "default header");
        expectPair(screen.term(), 1, -1, -1, "default screen");
        ui::nextTheme(screen.term(), list);
        expectPair(screen.term(), 2, kWhite, 236, "dark header");
        expectPair(screen.term(), 1, -1, kBlack, "dark screen");
        EXPECT_EQ(screen.term().backgroundPair(), 1);
    }
    {
        TermScreen screen("xterm");
        ASSERT_TRUE(screen.ok());
        ASSERT_EQ(screen.term().colorCount(), 8);
        ui::applyTheme(screen.term(), list);
        // 236 is beyond an 8-colour terminal, whose library knows no content
        // for it: 236 % 8.
        expectPair(screen.term(), 2, kWhite, 236 % 8, "dark header on 8 colours");
    }
}

} // namespace

namespace {

// The red, green and blue a terminal of 8, 16, 88 and 256 colours reports
// for a colour number, as ncurses 6.4 reported them (start_color, then
// color_content) on xterm, a 16-colour xterm entry, rxvt-unicode and
// xterm-256color; the themes' fall-back to the eight basic colours reads
// them.
TEST(ColorContent, AsCursesReportedThem) {
    // The values follow the number modulo eight, whose bits 1, 2 and 4 switch on red, green and
    // blue, at 680 below colour 8 and 1000 from there on. So 226 = 28 * 8 + 2 is reported as pure
    // green and 196 = 24 * 8 + 4 as blue, unlike the contents fakeContent gives them. Negative
    // numbers and numbers at or above the colour count are refused.
    const struct {
        int colors, color;
        bool ok;
        short r, g, b;
    } cases[] = {
        {8, 0, true, 0, 0, 0},        {8, 1, true, 680, 0, 0},
        {8, 3, true, 680, 680, 0},    {8, 6, true, 0, 680, 680},
        {8, 7, true, 680, 680, 680},  {8, 8, false, 0, 0, 0},
        {8, -1, false, 0, 0, 0},      {8, 236, false, 0, 0, 0},
        {16, 8, true, 0, 0, 0},       {16, 9, true, 1000, 0, 0},
        {16, 12, true, 0, 0, 1000},   {16, 15, true, 1000, 1000, 1000},
        {16, 16, false, 0, 0, 0},     {88, 87, true, 1000, 1000, 1000},
        {88, 88, false, 0, 0, 0},     {256, 5, true, 680, 0, 680},
        {256, 16, true, 0, 0, 0},     {256, 17, true, 1000, 0, 0},
        {256, 196, true, 0, 0, 1000}, {256, 226, true, 0, 1000, 0},
        {256, 236, true, 0, 0, 1000}, {256, 255, true, 1000, 1000, 1000},
        {256, 256, false, 0, 0, 0},   {0, 0, false, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // No content has a channel of -7, so a channel that a successful call failed to write
        // would show up below.
        short r = -7, g = -7, b = -7;
        EXPECT_EQ(ui::cursesColorContent(c.color, c.colors, r, g, b), c.ok)
            << c.color << " of " << c.colors;
        // After a refusal only the return value counts, and the channels are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(r, c.r) << c.color << " of " << c.colors;
        EXPECT_EQ(g, c.g) << c.color << " of " << c.colors;
        EXPECT_EQ(b, c.b) << c.color << " of " << c.colors;
    }
}

// The colour count comes from the terminfo entry, and the terminal answers
// with the same contents.
TEST(ColorContent, TerminalsReportTheirEntrysColours) {
    const struct {
        const char *type;
        int colors;
    } cases[] = {{"xterm", 8}, {"xterm-256color", 256}, {"vt100", 0}};
    for (const auto &c : cases) {
        TermScreen screen(c.type);
        ASSERT_TRUE(screen.ok()) << c.type;
        EXPECT_EQ(screen.term().colorCount(), c.colors) << c.type;
        short r = 0, g = 0, b = 0;
        // A colour can be read only when its number is below the count: 7 is known to xterm and
        // xterm-256color, 200 to xterm-256color alone, and vt100, with no colours, refuses both.
        EXPECT_EQ(screen.term().colorContent(7, r, g, b), c.colors > 7) << c.type;
        EXPECT_EQ(screen.term().colorContent(200, r, g, b), c.colors > 200) << c.type;
    }
}

} // namespace
