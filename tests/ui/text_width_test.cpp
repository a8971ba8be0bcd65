// Names from another machine on the screen: controls shown as '?', widths in
// columns, and remote figures that cannot break the integer conversions.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "fixtures.h"
#include "screen.h"
#include "ui/format.h"
#include "ui/panels.h"
#include "ui/render.h"
#include "ui/text_width.h"

namespace {

// The column count belongs to the text safeText returns, not to the input: a dropped mark adds
// nothing, and a replaced byte counts as the one column of its '?'.
struct SafeCase {
    const char *what;
    std::string in;
    std::string safe;
    int columns;
};

TEST(SafeText, ControlsBidiAndBadBytesBecomeQuestionMarks) {
    // setlocale returns null when the system has no such locale; the test then stops here instead
    // of comparing widths under another one.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const SafeCase cases[] = {
        {"ascii", "eth0", "eth0", 4},
        {"c0 and del", "a\tb\x1b[2Jc\x7f", "a?b?[2Jc?", 9},
        {"c1 controls",
         "x\xc2\x85"
         "y\xc2\x9b"
         "z",
         "x?y?z", 5},
        {"bidi override and isolate",
         "ab\xe2\x80\xae"
         "cd\xe2\x81\xa6",
         "ab?cd?", 6},
        {"marks of direction", "\xe2\x80\x8f\xd8\x9c", "??", 2},
        {"lone continuation byte",
         "a\x80"
         "z",
         "a?z", 3},
        {"overlong slash", "\xc0\xaf", "??", 2},
        {"surrogate", "\xed\xa0\x80", "???", 3},
        {"cut sequence", "ok\xe4\xb8", "ok??", 4},
        {"accented letter", "caf\xc3\xa9", "caf\xc3\xa9", 4},
        {"wide letters", "\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87", 4},
        {"two marks kept", "e\xcc\x81\xcc\x82", "e\xcc\x81\xcc\x82", 1},
        {"more marks dropped",
         "e\xcc\x81\xcc\x82\xcc\x83\xcc\x84"
         "x",
         "e\xcc\x81\xcc\x82"
         "x",
         2},
        {"mark without a base dropped",
         "\xcc\x81"
         "x",
         "x", 1},
    };
    for (const SafeCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string safe = ui::safeText(c.in);
        EXPECT_EQ(safe, c.safe);
        EXPECT_EQ(ui::textColumns(safe), c.columns);
    }
}

TEST(FitColumns, CutsByColumnsNeverInsideACharacter) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const std::string wide = "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"; // three two-column letters
    struct Case {
        int cols;
        std::string out;
    };
    // Odd limits show that a letter is never halved: in 5 columns two letters take 4, the third
    // would need columns 5 and 6, so the result stays one column short and is not padded.
    const Case cases[] = {
        {0, ""},   {1, ""},   {2, "\xe4\xb8\xad"}, {5, "\xe4\xb8\xad\xe4\xb8\xad"},
        {6, wide}, {40, wide}};
    for (const Case &c : cases) EXPECT_EQ(ui::fitColumns(wide, c.cols), c.out) << c.cols;
    // The mark takes no column, so it still belongs to the cut after 'e' has filled the only one;
    // stopping as soon as the limit is reached would lose the accent.
    EXPECT_EQ(ui::fitColumns("e\xcc\x81"
                             "xyz",
                             1),
              "e\xcc\x81")
        << "a mark stays with its letter";
}

// The check that lets a text be drawn without a safe copy agrees with the
// copy: the same verdict on whether anything changes, the same cut.
TEST(SafeAsIs, AgreesWithSafeTextAndTheCut) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const std::string texts[] = {
        "",
        "eth0",
        std::string(300, 'n'),
        "a\tb",
        "x\xc2\x85y",
        "ab\xe2\x80\xae",
        "a\x80z",
        "ok\xe4\xb8",
        "caf\xc3\xa9",
        "\xe4\xb8\xad\xe6\x96\x87x",
        "e\xcc\x81\xcc\x82x",
        "e\xcc\x81\xcc\x82\xcc\x83x",
        "\xcc\x81x",
        "ab\xcc\x81",
        "\xe2\xa3\xbf\xe2\xa0\x80 \xe2\xa1\x87", // braille cells of a graph
    };
    for (const std::string &t : texts) {
        // The limits run from below zero to 400, which is more than the longest text, 300 letters,
        // so both a cut and no cut are covered.
        for (int cols : {-1, 0, 1, 2, 3, 5, 40, 400}) {
            SCOPED_TRACE(t + " in " + std::to_string(cols));
            // No text here is this long, so a true verdict that leaves the size unset fails the
            // comparison below.
            size_t bytes = 12345;
            const bool asIs = ui::safeAsIs(t, cols, bytes);
            // The verdict is on the whole text whatever the limit: "a\tb" must be refused even at
            // 1 column, where only the 'a' would be drawn.
            EXPECT_EQ(asIs, ui::safeText(t) == t);
            // After a refusal the size is not looked at, so nothing is required of it.
            if (asIs) {
                EXPECT_EQ(bytes, ui::bytesForColumns(t, cols));
            }
        }
    }
}

TEST(ClampShown, RemoteFiguresStayInRange) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in, out;
    };
    // NaN compares false with every number, so a clamp made of plain comparisons could let it
    // through; it is expected to give the lower bound, as minus infinity does.
    const Case cases[] = {{5, 5}, {-1, 0}, {1e300, 100}, {inf, 100}, {-inf, 0}, {std::nan(""), 0}};
    for (const Case &c : cases) EXPECT_EQ(clampShown(c.in, 0, 100), c.out) << c.in;
    EXPECT_EQ(fmtRate(std::nan("")), fmtRate(-1e15));
    // Written out in full, 1e300 has 301 digits; the limit of 12 characters keeps such a rate from
    // filling the row.
    EXPECT_LE(fmtRate(1e300).size(), 12u);
}

class RemoteTextTest : public ScreenTest {
protected:
    // The column where a text begins in a row, reading cells.
    static int columnOf(int row, const std::string &needle) {
        // The result is an offset into the row's string, so it equals the column only while each
        // cell before the needle gives one char; -1 means the needle is not there.
        const std::string r = rowText(row);
        const size_t at = r.find(needle);
        return at == std::string::npos ? -1 : static_cast<int>(at);
    }
};

TEST_F(RemoteTextTest, AWideOrMarkedNameDoesNotPushItsRow) {
    struct Case {
        const char *what;
        std::string name;
        int rxColumn; // where "RX" starts: after the name's columns (at most 40)
    };
    std::string wide, marked;
    for (int i = 0; i < 60; ++i) wide += "\xe4\xb8\xad";
    marked = "n";
    for (int i = 0; i < 200; ++i) marked += "\xcc\x81";
    // The expected column is one for the marker before the name, then the name's own columns, then
    // a gap of two: "eth0" gives 1 + 4 + 2 = 7. Sixty wide letters need 120 columns and are cut to
    // 40; the marked name is 401 bytes long but one column wide.
    const Case cases[] = {
        {"ascii", "eth0", 7},
        {"sixty wide letters", wide, 1 + 40 + 2},
        {"two hundred marks", marked, 1 + 1 + 2},
        {"long ascii", std::string(90, 'n'), 1 + 40 + 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case draws on row 10 again, so an "RX" left by the case before must not satisfy the
        // checks.
        erase();
        SysMetrics m;
        m.net = {ifaceOf(c.name, 0, 0)};
        drawNetPanel(term, view(), 10, 80, 24, m, 1);
        // Cells are read by column here, because an offset in the row's text would be wrong after
        // wide letters or marks.
        EXPECT_EQ(static_cast<char>(codeAt(10, c.rxColumn)), 'R');
        EXPECT_EQ(static_cast<char>(codeAt(10, c.rxColumn + 1)), 'X');
    }
}

TEST_F(RemoteTextTest, ControlCharactersInNamesShowAsQuestionMarks) {
    SysMetrics m;
    // The two-byte control, the three-byte override and the single Escape each become one '?', so
    // the name takes 6 columns and "RX" starts at 1 + 6 + 2 = 9.
    m.net = {ifaceOf("a\xc2\x9b"
                     "b\xe2\x80\xae"
                     "c\x1b",
                     0, 0)};
    drawNetPanel(term, view(), 10, 80, 24, m, 1);
    EXPECT_EQ(rowText(10).substr(0, 7), ">a?b?c?");
    EXPECT_EQ(columnOf(10, "RX"), 9);
}

TEST_F(RemoteTextTest, UptimeAndLoadFromARemoteAreBounded) {
    struct Case {
        const char *what;
        double uptime;
        const char *shown;
    };
    // The cap is 1e15 seconds: 277777777777 h, 46 min and 40 s add up to exactly that. The space
    // ending each expected text makes sure that the figure stops there.
    const Case cases[] = {
        {"normal", 3725, "Uptime: 1:02:05 "},
        {"infinity (1e99999)", std::numeric_limits<double>::infinity(),
         "Uptime: 277777777777:46:40 "},
        {"beyond int64", 12388888888888888888.0, "Uptime: 277777777777:46:40 "},
        {"NaN", std::nan(""), "Uptime: 0:00:00 "},
        {"negative", -5, "Uptime: 0:00:00 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SysMetrics m;
        m.uptime = c.uptime;
        m.load = {std::nan(""), 1e300, -1e300};
        const std::string h = headerText(m, "box", "clock", "default", 200);
        EXPECT_NE(h.find(c.shown), std::string::npos) << h;
        EXPECT_EQ(h.find("nan"), std::string::npos) << h;
        // The header fills one column less than the width it is given, 199 of 200, even with a
        // load of 1e300.
        EXPECT_EQ(h.size(), 199u);
    }
}

TEST_F(RemoteTextTest, AWideHostNeverPushesTheThemeTag) {
    std::string host;
    for (int i = 0; i < 60; ++i) host += "\xe4\xb8\xad";
    SysMetrics m;
    const std::string h = headerText(m, host, "clock", "default", 100);
    // Columns are counted rather than bytes, since each letter of the host is three bytes for two
    // columns; the 120 columns of the host must be cut to fit.
    EXPECT_EQ(ui::textColumns(h), 99);
    // The tag is 2 spaces and 9 characters, all ASCII, so its last 11 bytes are also its last 11
    // columns.
    EXPECT_EQ(h.substr(h.size() - 11), "  [default]");
}

} // namespace
