// What a user sees in the first minutes, in a real terminal: a header made
// of whole fields at every width, the help overlay, and ASCII text under a
// locale whose character set is not UTF-8.
#include <gtest/gtest.h>

#include "e2e/tmux.h"

namespace {

// Starts the program in a tmux pane, sends it keys and judges the text drawn on the screen. Each
// run waits for a complete frame before it presses anything, because the checks that follow read
// the screen as it is at that moment. Header text is cut into fields by splitFields() and each
// field is matched by shaped(), which has a test of its own that needs no terminal. The runs end
// with "q" and wait for the exit status that the shell prints.
void startTarn(Tmux &t, const std::string &prefix = "") {
    // The typed command itself shows "EXIT=$?", so a wait for "EXIT=0" can only be met by the
    // echoed result.
    t.line(prefix + Tmux::quote(TARN_BINARY) + "; echo EXIT=$?");
}

// Three or more blanks end a field and single blanks stay inside it: "a   b c" gives "a" and "b
// c". Trailing blanks add no empty field, because start becomes npos and the loop ends.
std::vector<std::string> splitFields(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t gap = text.find("   ", start);
        out.push_back(text.substr(start, gap == std::string::npos ? gap : gap - start));
        if (gap == std::string::npos) break;
        start = text.find_first_not_of(' ', gap);
    }
    return out;
}

// Whether text has the shape of pattern: '9' one digit, '#' one or more
// digits, 'A' an upper-case and 'a' a lower-case letter, '*' one or more
// non-blank characters, anything else itself.
bool shaped(const char *pattern, const char *text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The end of text matches none of the character cases, and && then stops before text + 1 is
    // used, so the recursion does not run past the terminator.
    switch (*pattern) {
    case '\0':
        return *text == '\0';
    case '9':
        return digit(*text) && shaped(pattern + 1, text + 1);
    case 'A':
        return *text >= 'A' && *text <= 'Z' && shaped(pattern + 1, text + 1);
    case 'a':
        return *text >= 'a' && *text <= 'z' && shaped(pattern + 1, text + 1);
    case '#':
    case '*':
        // Tries each run length from one character up and lets the rest of the pattern decide. For
        // "#.99" on "11.77", one digit leaves "1.77", which fails, and two leave ".77", which
        // matches.
        for (const char *t = text; *t && (*pattern == '#' ? digit(*t) : *t != ' '); ++t)
            if (shaped(pattern + 1, t + 1)) return true;
        return false;
    default:
        return *text == *pattern && shaped(pattern + 1, text + 1);
    }
}

// The parameter is the width of the pane in columns.
class HeaderWidth : public ::testing::TestWithParam<int> {};

TEST_P(HeaderWidth, ShowsOnlyWholeFieldsInTheirOrder) {
    const int w = GetParam();
    Tmux t(w, 24);
    ASSERT_TRUE(t.ok());
    startTarn(t);
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return isTarnFrame(s, w, 24); }))
        << t.text();
    const std::string row = t.screen().front();
    const std::string tag = "  [default]";
    // The header stops one column short of the pane's edge, with the theme tag at its very end: at
    // width 80 the row has 79 characters.
    ASSERT_EQ(row.size(), static_cast<size_t>(w - 1)) << row;
    ASSERT_EQ(row.substr(row.size() - tag.size()), tag) << row;
    std::string head = row.substr(0, row.size() - tag.size());
    // Removes the fill between the last field and the tag. If nothing but blanks is left, npos + 1
    // is 0 and head becomes empty, which the lower bound on the field count then catches.
    head.erase(head.find_last_not_of(' ') + 1);

    // Field i is held against pattern i, so a field left out in the middle fails just as a cut one
    // does; only fields at the end may be missing.
    const char *const kFields[] = {
        "tarn@*",
        "Uptime: #:99:99",
        "Load average: #.99 #.99 #.99",
        "Tasks: # running, # total",
        "Aaa Aaa 99 99:99:99",
    };
    const std::vector<std::string> fields = splitFields(head);
    // Must stop the test on failure, since the loop below indexes kFields, which has five entries.
    ASSERT_LE(fields.size(), 5u) << row;
    ASSERT_GE(fields.size(), 2u) << row;
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_TRUE(shaped(kFields[i], fields[i].c_str())) << "field " << i << " cut: " << row;
    if (w >= 200) {
        EXPECT_EQ(fields.size(), 5u) << "everything fits: " << row;
    }

    t.key("q");
    EXPECT_TRUE(t.waitForText("EXIT=0")) << t.text();
}

TEST(HeaderShape, TellsWholeFieldsFromCutOnes) {
    EXPECT_TRUE(shaped("Tasks: # running, # total", "Tasks: 13 running, 236 total"));
    EXPECT_FALSE(shaped("Tasks: # running, # total", "Tasks: 13 running, 236 tota"));
    EXPECT_FALSE(shaped("Tasks: # running, # total", "Tasks:"));
    EXPECT_TRUE(shaped("Aaa Aaa 99 99:99:99", "Thu Dec 31 08:15:02"));
    EXPECT_FALSE(shaped("Aaa Aaa 99 99:99:99", "Thu Dec 31 08:1"));
    EXPECT_TRUE(shaped("Load average: #.99 #.99 #.99", "Load average: 8.28 9.86 11.77"));
    // Two decimals are required, so a load value that lost its last digit is noticed even though
    // it still looks like a number.
    EXPECT_FALSE(shaped("Load average: #.99 #.99 #.99", "Load average: 8.28 9.86 11.7"));
    EXPECT_TRUE(shaped("tarn@*", "tarn@vm"));
    // '*' needs at least one character, so an empty host name does not pass.
    EXPECT_FALSE(shaped("tarn@*", "tarn@"));
}

INSTANTIATE_TEST_SUITE_P(Widths, HeaderWidth, ::testing::Values(80, 100, 120, 200),
                         [](const auto &info) { return std::to_string(info.param); });

bool showsHelp(const Tmux::Screen &s) {
    for (const std::string &r : s)
        if (r.find("any key closes this help") != std::string::npos) return true;
    return false;
}

TEST(HelpOverlayRun, OpensOnF1HOrQuestionMarkAndAnyKeyClosesIt) {
    Tmux t(80, 24);
    ASSERT_TRUE(t.ok());
    startTarn(t);
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) { return isTarnFrame(s, 80, 24); }))
        << t.text();
    struct Step {
        const char *open, *close;
    };
    // The closing keys include "q", which ends the program when no help is open.
    for (const Step step : {Step{"h", "x"}, Step{"F1", "Escape"}, Step{"?", "q"}}) {
        SCOPED_TRACE(std::string(step.open) + " then " + step.close);
        t.key(step.open);
        ASSERT_TRUE(t.waitFor(showsHelp)) << t.text();
        EXPECT_NE(t.text().find("switch to the next colour theme"), std::string::npos);
        EXPECT_NE(t.text().find("drag a divider"), std::string::npos);
        t.key(step.close);
        // Waits for the whole frame as well as for the help to go, so that the next opening key
        // meets the normal display.
        ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) {
            return !showsHelp(s) && isTarnFrame(s, 80, 24);
        })) << t.text();
    }
    EXPECT_EQ(t.text().find("EXIT="), std::string::npos) << "q only closed the help";
    t.key("q");
    EXPECT_TRUE(t.waitForText("EXIT=0")) << t.text();
}

// Returns the first matching row, or -1. Callers ask for more than 0 because row 0 is the header.
int rowStarting(const Tmux::Screen &s, const std::string &prefix) {
    for (size_t r = 0; r < s.size(); ++r)
        if (s[r].rfind(prefix, 0) == 0) return static_cast<int>(r);
    return -1;
}

// Rates per second in both panels, totals that say which way, a Net panel
// that keeps an item row however often "-" is pressed, and both titles in a
// small window.
TEST(PanelsRun, RatesTotalsAndTitlesStayReadable) {
    Tmux t(100, 30);
    ASSERT_TRUE(t.ok());
    startTarn(t);
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) { return isTarnFrame(s, 100, 30); }))
        << t.text();
    Tmux::Screen s = t.screen();
    const int disk = rowStarting(s, "Disk");
    ASSERT_GT(disk, 0) << t.text();
    // A machine without disks shows a notice in place of device rows, so rates are checked only
    // when there is a device.
    if (s[static_cast<size_t>(disk) + 1].find("no block devices") == std::string::npos) {
        const std::string &row = s[static_cast<size_t>(disk) + 1];
        const size_t r = row.rfind(" R ");
        ASSERT_NE(r, std::string::npos) << row;
        EXPECT_NE(row.find("/s", r), std::string::npos) << row;
        // If " W " is missing, the inner find gives npos, the outer search then finds nothing, and
        // the check fails as it should.
        EXPECT_NE(row.find("/s", row.find(" W ", r)), std::string::npos) << row;
    }
    // Read before the panel shrinks and used again afterwards to decide whether an item row can be
    // expected.
    const bool interfaces = t.text().find("no interfaces") == std::string::npos;
    if (interfaces) {
        EXPECT_NE(t.text().find("Tot RX "), std::string::npos) << t.text();
        EXPECT_NE(t.text().find("Tot TX "), std::string::npos) << t.text();
    }
    t.key("Tab"); // Disk -> Net
    for (int i = 0; i < 4; ++i) t.key("-");
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) {
        const int net = rowStarting(s, "Net");
        // A title row and one item row above the footer.
        return net > 0 && static_cast<size_t>(net) == s.size() - 3;
    })) << t.text();
    // The earlier copy of the screen predates the new panel height, so it is taken again.
    s = t.screen();
    const int net = rowStarting(s, "Net");
    EXPECT_EQ(s[static_cast<size_t>(net)].find("-0/"), std::string::npos)
        << s[static_cast<size_t>(net)];
    if (interfaces) {
        // The one row left must carry the ">" mark, so the selected interface stays in view.
        EXPECT_EQ(s[static_cast<size_t>(net) + 1].rfind(">", 0), 0u) << t.text();
    }

    t.resize(40, 12);
    EXPECT_TRUE(t.waitFor([](const Tmux::Screen &s) {
        return isTarnFrame(s, 40, 12) && rowStarting(s, "Disk") > 0 && rowStarting(s, "Net") > 0;
    })) << t.text();
    t.key("q");
    EXPECT_TRUE(t.waitForText("EXIT=0")) << t.text();
}

TEST(AsciiLocaleRun, CollapsedGridNoticeUsesAPlainDash) {
    Tmux t(80, 24);
    ASSERT_TRUE(t.ok());
    // The prefix goes in front of the command, so the shell sets LANG for this one program only.
    startTarn(t, "LANG=C ");
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) { return isTarnFrame(s, 80, 24); }))
        << t.text();
    t.key("Tab"); // Disk -> Net
    t.key("Tab"); // Net -> CPU
    t.key("Space");
    // The text searched for contains the ASCII "-", so a notice drawn with another dash would not
    // match and the wait would fail.
    ASSERT_TRUE(t.waitForText("CPU grid collapsed - space to expand")) << t.text();
    t.key("q");
    EXPECT_TRUE(t.waitForText("EXIT=0")) << t.text();
}

} // namespace
