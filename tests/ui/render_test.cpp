/*
 * Checks the text interface at two levels: plan and string functions called directly, and whole
 * frames drawn on the test terminal and read back cell by cell. Drawing tests set up the view
 * state and a sample, call showFrame, then look at the cells and at the layout record that a full
 * frame fills in. Planning only reads the view state, while drawing can write a settled grid
 * height back into it, so a test that needs the automatic height afresh resets the model first.
 * Header, status and footer text stops one column short of the screen width, and many expected
 * numbers follow from that.
 */
#include <cwchar>

#include "fixtures.h"
#include "screen.h"
#include "ui/panels.h"

namespace {

// Gives the drawing tests their own suite name on top of ScreenTest. The header, footer and status
// text tests below use plain TEST because they compare strings and need no terminal.
class RenderTest : public ScreenTest {};

// Fixed rows take 13 of the 24 and the panels share the rest without a gap: 3 grid + 6 disk + 2
// net = 11. The first half checks the plan, the second finds the same numbers on the screen: grid
// on rows 5 to 7, disk on 14 to 19, net on 21 and 22, footer on 23. One fixed row more or less
// therefore moves many of the positions below.
TEST_F(RenderTest, RowBudgetOf80x24WithSensorsNoGpuAndEightCpus) {
    const SysMetrics m = smallMachine();
    const LayoutPlan p = planLayout(view(), m, 0, 24, 80);
    EXPECT_EQ(p.avail, 11);
    EXPECT_EQ(p.cpuH, 3);
    EXPECT_EQ(p.settleCpuH, 3) << "the automatic height fits: the frame settles it";
    EXPECT_EQ(view().cpuH, -1) << "planning only reads the view state";
    EXPECT_EQ(p.cpuRows, 3);
    EXPECT_EQ(p.ncols, 3);
    // 80 / 3 rounds down to 26, so the three columns cover 78 cells and two stay over at the right
    // edge.
    EXPECT_EQ(p.colW, 26);
    EXPECT_EQ(p.contentLines, 3u);
    EXPECT_EQ(p.netH, 2);
    EXPECT_EQ(p.diskRows, 6);

    // Drawing applies the settled height, which turns view().cpuH from -1 into 3. The plan checks
    // have to come first because they rely on the unsettled -1.
    showFrame(term, ui, m, {}, "box", true, "");
    EXPECT_EQ(view().cpuH, 3);
    EXPECT_EQ(shownLayout().panel(Focus::Cpu).top, 5);
    EXPECT_EQ(shownLayout().panel(Focus::Cpu).rows, 3);
    EXPECT_EQ(shownLayout().cpuContentLines, 3u);
    EXPECT_EQ(shownLayout().cpuDividerY, 13);
    EXPECT_EQ(shownLayout().panel(Focus::Disk).top, 14);
    EXPECT_EQ(shownLayout().panel(Focus::Disk).rows, 6);
    EXPECT_EQ(shownLayout().dividerY, 20);
    EXPECT_EQ(shownLayout().panel(Focus::Net).top, 21);
    EXPECT_EQ(shownLayout().panel(Focus::Net).rows, 2);

    EXPECT_EQ(text(0, 0, 10), "tarn@box  ");
    EXPECT_EQ(text(2, 0, 4), "CPU[");
    EXPECT_EQ(text(3, 0, 13), "  Temp 50.0C ");
    // CPUs fill the grid row by row: cpu01 stands one column width to the right of cpu00, and
    // cpu06 opens the third row because 6 / 3 = 2.
    EXPECT_EQ(text(5, 0, 6), "cpu00[");
    EXPECT_EQ(text(5, 26, 6), "cpu01[");
    EXPECT_EQ(text(7, 0, 6), "cpu06[");
    EXPECT_EQ(text(7, 52, 6), "      ") << "8 CPUs in 3 columns leave the last slot empty";
    EXPECT_EQ(text(9, 0, 5), "Mem [");
    EXPECT_EQ(rowText(10), "Swap no swap") << "one blank after the label";
    EXPECT_EQ(rowText(11), std::string(80, '-'));
    EXPECT_EQ(rowText(12), "GPU: none reported");
    EXPECT_EQ(rowText(13), std::string(80, '-'));
    EXPECT_EQ(rowText(14), "Disk");
    EXPECT_EQ(pairAt(14, 0), 5) << "Disk has the focus by default";
    EXPECT_EQ(text(15, 0, 15), ">  vda    [ssd]");
    EXPECT_EQ(rowText(20), std::string(80, '-'));
    EXPECT_EQ(rowText(21), "Net");
    EXPECT_EQ(pairAt(21, 0), 4);
    EXPECT_EQ(text(22, 0, 6), ">eth0 ");
    EXPECT_EQ(text(23, 0, 20), "  tarn | focus: Disk");
    EXPECT_EQ(pairAt(23, 79), 2);
}

// Requested heights are limits that the plan cuts down, first for the grid and then for Net out of
// what the grid leaves. The cut values go to the plan and the shown layout only; the view keeps 50
// and 40, so a larger screen can still honour them.
TEST_F(RenderTest, PanelHeightsFollowTheSettingsWithinTheRoom) {
    const SysMetrics m = smallMachine();
    view().cpuH = 50; // clamped to the room left
    view().netH = 40;
    const LayoutPlan p = planLayout(view(), m, 0, 24, 80);
    // At most 6 rows: 8 CPUs in 2 columns fill 4, and no blank grid row is drawn.
    EXPECT_EQ(p.cpuH, 4);
    EXPECT_EQ(p.cpuRows, 4);
    // Eight CPUs need ceil(8 / 6) = 2 columns to fit the 6 rows allowed, and two columns then need
    // only 8 / 2 = 4 rows.
    EXPECT_EQ(p.ncols, 2);
    EXPECT_EQ(p.settleCpuH, 0) << "a chosen height is never replaced";
    // rest = 11 - 4 = 7: Net takes all but two rows, Disk keeps its title and one row.
    EXPECT_EQ(p.diskRows, 2);
    EXPECT_EQ(p.netH, 5);
    showFrame(term, ui, m, {}, "box", true, "");
    EXPECT_EQ(shownLayout().cpuH, 4);
    EXPECT_EQ(shownLayout().netH, 5);
    EXPECT_EQ(view().cpuH, 50) << "the chosen heights outlive a frame that is too small";
    EXPECT_EQ(view().netH, 40);

    // Collapsing wins over the chosen height: view().cpuH is still 50 here, yet the grid plans a
    // single row. The third argument of planLayout is now 2 instead of 0, which is why GPU rows
    // are expected.
    view().cpuCollapsed = true;
    const LayoutPlan c = planLayout(view(), m, 2, 24, 80);
    EXPECT_EQ(c.cpuRows, 1);
    EXPECT_EQ(c.gpuRows, 7);
}

// One screen width and CPU count with the grid expected for them. The grid can hold fewer slots
// than there are CPUs: at width 30 it has 2 rows of 2 columns for 8 CPUs.
struct GridCase {
    int W, cpus, cpuRows, ncols, colW;
};

TEST_F(RenderTest, GridColumnsByWidth) {
    // 24 rows, no sensors, no GPU: 12 rows available, at most 7 for the grid.
    const GridCase cases[] = {
        {20, 8, 2, 1, 20},   // narrower than 28: one column of the full width
        {30, 8, 2, 2, 15},   // 4 per row -> 2 rows -> 4 columns, capped at 30 / 14
        {50, 1, 1, 2, 25},   // a single CPU still gets two columns on a wide screen
        {80, 8, 3, 3, 26},   // 3 per row
        {120, 16, 6, 3, 40}, // 2 per row -> 8 rows, capped at 7 -> ceil(16 / 7) columns,
                             // which fill 6 rows
    };
    for (const GridCase &c : cases) {
        // A fresh model puts the view back to its defaults, so each width is planned with the
        // automatic height and nothing carries over from the case before.
        ui.model = ViewModel{};
        SysMetrics m;
        m.groups = {groupOf("", 0, static_cast<uint32_t>(c.cpus))};
        const LayoutPlan p = planLayout(view(), m, 0, 24, c.W);
        EXPECT_EQ(p.cpuRows, c.cpuRows) << "W " << c.W;
        EXPECT_EQ(p.ncols, c.ncols) << "W " << c.W;
        EXPECT_EQ(p.colW, c.colW) << "W " << c.W;
    }
}

// Group titles use up grid rows as well. The content is longer than the panel: each group has a
// title and ceil(8 / 3) = 3 CPU rows, which makes 8 lines for a grid of 5 rows.
TEST_F(RenderTest, TwoGroupsCountTitleLines) {
    SysMetrics m;
    m.groups = {groupOf("CCD0", 0, 8), groupOf("CCD1", 8, 8)};
    const LayoutPlan p = planLayout(view(), m, 0, 40, 80);
    // per = 3: ceil(8 / 3) + 2 title rows = 5 rows, 3 of them for CPUs.
    EXPECT_EQ(p.cpuRows, 5);
    EXPECT_EQ(p.ncols, 3);
    EXPECT_EQ(p.contentLines, 2u * (1 + 3));
}

// The tail is compared instead of the whole text because the theme tag sits at the end; size pins
// the total length, which is W - 1 in each case.
struct HeaderCase {
    const char *what;
    int W;
    std::string host;
    std::string expectTail; // what the header ends with
    size_t size;
};

// The tag "  [default]" is 11 characters wide and is reserved before the other text gets its
// share. At width 13 the text may use 12 columns, so one is left for the "t" of the host field. At
// width 12 only 11 remain, the tag would push out everything else, and it is left out instead.
TEST(HeaderText, ThemeTagEndsOneColumnBeforeTheEdge) {
    SysMetrics m;
    // 360000 seconds are exactly 100 hours; the fraction is dropped, not rounded up to another
    // second.
    m.uptime = 360000.9; // 100 hours are not wrapped
    m.load = {0.5, 1.25, 2};
    m.procsRunning = 3;
    m.procsTotal = 321;
    const std::string full =
        "tarn@box   Uptime: 100:00:00   Load average: 0.50 1.25 2.00   Tasks: 3 running, 321 total"
        "   Thu Dec 31 05:20:48";
    // The full text is 111 characters long, so at width 300 nothing is cut and the fields can be
    // compared exactly.
    EXPECT_EQ(headerText(m, "box", "Thu Dec 31 05:20:48", "default", 300).substr(0, full.size()),
              full);

    const HeaderCase cases[] = {
        {"wide: padded to W - 1", 200, "box", std::string(10, ' ') + "  [default]", 199},
        {"80 columns: text cut, tag kept", 80, "box", "  [default]", 79},
        {"long host: tag wins", 60, std::string(100, 'h'), "hhh  [default]", 59},
        {"just room for the tag", 13, "box", "t  [default]", 12},
        {"too narrow for the tag", 12, "box", "tarn@box   ", 11},
        {"one column", 1, "box", "", 0},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string h = headerText(m, c.host, "Thu Dec 31 05:20:48", "default", c.W);
        EXPECT_EQ(h.size(), c.size);
        // Stops the test before the next line when the header is shorter than the tail: the
        // unsigned subtraction would wrap and substr would throw.
        ASSERT_GE(h.size(), c.expectTail.size());
        EXPECT_EQ(h.substr(h.size() - c.expectTail.size()), c.expectTail);
    }
}

// A width and the number of leading fields that must survive at it; the widths come in pairs
// around the points where a field drops out.
struct FieldCase {
    int W;
    int fields; // whole fields shown before the tag
};

// A field is shown only if it ends at or before column W - 12, that is W less the free last column
// and the 11 columns of the tag. The fifth field ends at 111, so it needs width 123 and is gone at
// 122. The same sum gives 101 for four fields, 71 for three and 40 for two.
TEST(HeaderText, NarrowScreensDropWholeFieldsFromTheEnd) {
    SysMetrics m;
    m.uptime = 360000.9;
    m.load = {0.5, 1.25, 2};
    m.procsRunning = 3;
    m.procsTotal = 321;
    const std::vector<std::string> fields = {"tarn@box", "Uptime: 100:00:00",
                                             "Load average: 0.50 1.25 2.00",
                                             "Tasks: 3 running, 321 total", "Thu Dec 31 05:20:48"};
    EXPECT_EQ(headerFields(m, "box", "Thu Dec 31 05:20:48"), fields);
    // Utilisation averages say they are percentages, not a run-queue length.
    SysMetrics busy = m;
    busy.load = {63.21, 18.13, 6.5};
    // The last argument switches the load field to percentages with one decimal, so 63.21 reads
    // 63.2%. The other fields keep their places, which is why index 2 still finds it.
    EXPECT_EQ(headerFields(busy, "box", "", true)[2], "CPU average: 63.2% 18.1% 6.5%");
    // Joined with three blanks the fields end at columns 8, 28, 59, 89 and
    // 111; the tag takes 11 columns and the last column stays free.
    const FieldCase cases[] = {{200, 5}, {123, 5}, {122, 4}, {120, 4}, {101, 4}, {100, 3},
                               {99, 3},  {80, 3},  {71, 3},  {70, 2},  {40, 2},  {39, 1}};
    for (const FieldCase &c : cases) {
        std::string shown;
        for (int i = 0; i < c.fields; ++i) shown += (i ? "   " : "") + fields[i];
        const std::string h = headerText(m, "box", "Thu Dec 31 05:20:48", "default", c.W);
        // An assertion rather than an expectation, because the substr calls below need a header at
        // least as long as the shown fields.
        ASSERT_EQ(h.size(), static_cast<size_t>(c.W - 1)) << c.W;
        EXPECT_EQ(h.substr(0, shown.size()), shown) << c.W;
        // The blank count is unsigned, so a new case must keep W at least 12 above the end of its
        // last field; a smaller one would wrap to a huge length. For width 122 it is 122 - 12 - 89
        // = 21 blanks.
        EXPECT_EQ(h.substr(shown.size()), std::string(c.W - 12 - shown.size(), ' ') + "  [default]")
            << c.W << ": nothing after the last whole field";
    }
}

// The notice follows the same whole-field rule as the figures. The tag "  [nord]" takes 8 columns,
// so width 60 leaves 51 for 31 characters of text and 20 blanks. Width 30 leaves 21, too few for
// the 31, and the notice goes as a whole.
TEST(HeaderText, WaitingForARemoteShowsNoFigures) {
    EXPECT_EQ(fitHeader(waitingHeaderFields("far"), "nord", 60),
              "tarn@far   no data received yet" + std::string(20, ' ') + "  [nord]");
    EXPECT_EQ(fitHeader(waitingHeaderFields("far"), "nord", 30),
              "tarn@far" + std::string(13, ' ') + "  [nord]")
        << "the notice is a whole field too";
}

struct FooterCase {
    const char *what;
    Focus focus;
    bool remote;
    FooterStatus st;
    std::string text; // before the key hints
};

// The order is fixed: focus, serving port, remote host, push state, then the hints. The reason
// text appears only when the push is failing, so "ignored" must not show up in the successful
// case. Width 1000 keeps the shortening rules out of this test.
TEST(FooterText, IndicatorsComeBeforeTheKeyHints) {
    const std::string hints =
        " | Tab/Shift+Tab focus | j/k scroll | space expand | +/- resize | h help | q quit";
    const FooterCase cases[] = {
        {"cpu", kFocusCpu, false, {}, "  tarn | focus: CPU"},
        {"disk", kFocusDisk, false, {}, "  tarn | focus: Disk"},
        {"net", kFocusNet, false, {}, "  tarn | focus: Net"},
        {"proc, any other focus", static_cast<Focus>(7), false, {}, "  tarn | focus: Proc"},
        {"serving",
         kFocusDisk,
         false,
         {true, 8080, false, true, ""},
         "  tarn | focus: Disk | serving :8080"},
        {"remote", kFocusDisk, true, {}, "  tarn | focus: Disk | remote far.example"},
        {"push ok",
         kFocusDisk,
         false,
         {false, 0, true, true, "ignored"},
         "  tarn | focus: Disk | push"},
        {"push failing",
         kFocusDisk,
         false,
         {false, 0, true, false, ""},
         "  tarn | focus: Disk | push !"},
        {"push failing with a reason",
         kFocusDisk,
         true,
         {true, 7331, true, false, "refused"},
         "  tarn | focus: Disk | serving :7331 | remote far.example | push ! refused"},
    };
    for (const FooterCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(footerText(c.focus, c.remote, "far.example", c.st, 1000), c.text + hints);
    }
}

struct NarrowFooterCase {
    int W;
    std::string expect;
};

// Hints are dropped one at a time until the line fits in W - 1 columns: resize first, then expand,
// scroll, focus and quit, with help last. The lead is 70 characters long, so with " | h help" it
// comes to 79 and just fits at width 80. Only when no hint is left is the lead itself cut, as at
// width 40.
TEST(FooterText, HintsGiveWayFirstAndTheTextStaysBelowW) {
    const FooterStatus failing{false, 0, true, false, "connection refused to relay.example:8080"};
    const std::string lead =
        "  tarn | focus: Disk | push ! connection refused to relay.example:8080";
    const NarrowFooterCase cases[] = {
        {200,
         lead +
             " | Tab/Shift+Tab focus | j/k scroll | space expand | +/- resize | h help | q quit"},
        {140, lead + " | Tab/Shift+Tab focus | j/k scroll | space expand | h help | q quit"},
        {130, lead + " | Tab/Shift+Tab focus | j/k scroll | h help | q quit"},
        {120, lead + " | Tab/Shift+Tab focus | h help | q quit"},
        {100, lead + " | h help | q quit"},
        {80, lead + " | h help"},
        {72, lead},
        {40, lead.substr(0, 39)},
    };
    for (const NarrowFooterCase &c : cases) {
        const std::string t = footerText(kFocusDisk, false, "", failing, c.W);
        EXPECT_EQ(t, c.expect) << c.W;
        EXPECT_LT(t.size(), static_cast<size_t>(c.W)) << c.W;
    }
    // A 300 character reason is longer than any width tried here, so the text must fill exactly W
    // - 1 columns. At width 1 that means an empty string.
    const FooterStatus all{true, 7331, true, false, std::string(300, 'e')};
    for (int W : {1, 2, 40, 80, 200}) {
        const std::string t = footerText(kFocusNet, true, "h", all, W);
        EXPECT_EQ(t.size(), static_cast<size_t>(W - 1)) << W;
    }
}

// The range is written from 1 and its end is limited to the total: offset 1 with 2 rows of 5 gives
// 2-3, offset 4 with 3 rows gives 5-5 and not 5-7. When the whole list fits there is no range at
// all. Pair 5 marks the focused title, pair 4 the others.
TEST_F(RenderTest, PanelTitleShowsTheVisibleRange) {
    panelHeader(term, 3, "Net", true, 1, 5, 2, false);
    EXPECT_EQ(rowText(3), "Net  [2-3/5]");
    EXPECT_EQ(pairAt(3, 0), 5);
    panelHeader(term, 4, "Disk", false, 4, 5, 3, false);
    EXPECT_EQ(rowText(4), "Disk  [5-5/5]");
    EXPECT_EQ(pairAt(4, 0), 4);
    panelHeader(term, 5, "Net", false, 0, 2, 2, false);
    EXPECT_EQ(rowText(5), "Net");
    // A peer's list cut at its cap says so, scrolled or not.
    panelHeader(term, 6, "Net", false, 0, 1024, 4, false, " of 1100");
    EXPECT_EQ(rowText(6), "Net  [1-4/1024 of 1100]");
    SysMetrics m;
    m.net.resize(1024);
    // The cut fields hold the count before the list was shortened, while the vector size is what
    // is left. Their default yields no text, as the empty sample below shows.
    m.cut.net = 1100;
    m.disks.resize(1024);
    m.cut.disks = 1500;
    m.fs.resize(1024);
    m.cut.fs = 2000;
    EXPECT_EQ(netCutText(m), " of 1100");
    EXPECT_EQ(diskCutText(m), ", 1024 of 1500 disks, 1024 of 2000 filesystems");
    EXPECT_EQ(netCutText(SysMetrics{}), "");
    EXPECT_EQ(diskCutText(SysMetrics{}), "");
}

// With a single row the header takes precedence over the footer. Its text ends at column 58, but
// the colour has to reach column 59 too.
TEST_F(RenderTest, OneRowScreenShowsOnlyTheHeader) {
    resize(1, 60);
    showFrame(term, ui, smallMachine(), {}, "box", true, "");
    EXPECT_EQ(text(0, 0, 10), "tarn@box  ");
    EXPECT_EQ(text(0, 48, 11), "  [default]");
    for (int c = 0; c < 60; ++c) EXPECT_EQ(pairAt(0, c), 2);
}

// Takes a sample that cannot fit, 72 CPUs in two groups plus two GPUs, down to a 2x5 screen. The
// header and the footer must survive at each size, and the planned CPU and Net heights must not
// fall below 1 even where there is no room to draw them.
TEST_F(RenderTest, SmallScreensKeepTheLastRowForTheFooter) {
    SysMetrics m = smallMachine();
    for (int i = 0; i < 64; ++i) m.cpus.push_back(busyUsage(50));
    m.groups = {groupOf("CCD0", 0, 36), groupOf("CCD1", 36, 36)};
    std::vector<GpuInfo> gpus(2);
    gpus[0].name = "gpu zero";
    gpus[1].name = "gpu one";
    const std::pair<int, int> sizes[] = {{2, 5}, {3, 10}, {5, 20}, {12, 40}, {24, 27}, {60, 200}};
    for (const auto &[h, w] : sizes) {
        SCOPED_TRACE(std::to_string(h) + "x" + std::to_string(w));
        resize(h, w);
        // Without the reset, the grid height settled on one screen size would count as chosen on
        // the next.
        ui.model = ViewModel{};
        showFrame(term, ui, m, gpus, "box", true, "");
        // Text stops before the last column, so a width of 5 shows only the first 4 characters of
        // "  tarn".
        const int n = std::min(w - 1, 6);
        EXPECT_EQ(text(h - 1, 0, n), std::string("  tarn").substr(0, n));
        for (int c = 0; c < w; ++c) EXPECT_EQ(pairAt(h - 1, c), 2) << "footer column " << c;
        EXPECT_EQ(text(0, 0, std::min(w - 1, 5)),
                  std::string("tarn@").substr(0, std::min(w - 1, 5)));
        EXPECT_GE(shownLayout().cpuH, 1);
        EXPECT_GE(shownLayout().netH, 1);
    }
}

// As long as remoteGotData is false, a remote view draws the message in place of the panels, and
// the layout record stays at its initial -1 and 0. Header, status row and footer are still drawn
// around it.
TEST_F(RenderTest, WaitingScreenBeforeTheFirstRemoteSample) {
    FrameStatus remote;
    remote.remote = true;
    remote.remoteHost = "far";
    ui.status = remote;
    showFrame(term, ui, SysMetrics{}, {}, "far", false, "");
    const std::string msg = "waiting for data from far ...";
    // The message is 29 characters long, so it starts at (80 - 29) / 2 = 25, on the middle row 24
    // / 2 = 12.
    EXPECT_EQ(find(12, msg), (80 - static_cast<int>(msg.size())) / 2);
    EXPECT_EQ(pairAt(12, find(12, msg)), 4);
    for (int r = 2; r <= 22; ++r) {
        if (r == 12) continue;
        EXPECT_EQ(rowText(r), "") << "row " << r;
    }
    EXPECT_EQ(text(23, 0, 6), "  tarn");
    EXPECT_EQ(text(0, 0, 33), "tarn@far   no data received yet  ") << "no invented figures";
    EXPECT_EQ(text(0, 68, 11), "  [default]");
    // The two blanks after the colon come from the empty error text passed to showFrame.
    EXPECT_EQ(rowText(1), "remote far unreachable:  (retrying)");
    EXPECT_EQ(shownLayout().panel(Focus::Cpu).top, -1) << "the layout outputs keep their values";
    EXPECT_EQ(shownLayout().panel(Focus::Net).rows, 0);

    resize(4, 80);
    showFrame(term, ui, SysMetrics{}, {}, "far", true, "");
    EXPECT_NE(find(2, msg), -1) << "short screens put the message on row 2";
}

// A failing remote takes the row away from the ordinary status message, which is still set here.
// On the 20 column screen the text is cut after 19 characters.
TEST_F(RenderTest, StatusRow) {
    FrameStatus status;
    status.statusMsg = "push disabled: no token";
    ui.status = status;
    showFrame(term, ui, smallMachine(), {}, "box", true, "");
    EXPECT_EQ(rowText(1), "push disabled: no token");
    EXPECT_EQ(pairAt(1, 0), 4);

    status.remote = true;
    status.remoteGotData = true;
    status.remoteHost = "far";
    ui.status = status;
    showFrame(term, ui, smallMachine(), {}, "far", false, "connection refused");
    EXPECT_EQ(rowText(1), "remote far unreachable: connection refused (retrying)");

    resize(10, 20);
    showFrame(term, ui, smallMachine(), {}, "far", false, "connection refused");
    EXPECT_EQ(rowText(1), "remote far unreacha");
}

// What the status row says for each way a remote view can fail.
TEST(StatusRowText, SaysWhatHappenedToTheRemoteView) {
    struct Case {
        const char *what;
        const char *name; // the pushed host shown through a relay
        bool ok;
        const char *error;
        long stale;
        const char *row;
    };
    const Case cases[] = {
        {"a wrong token", "", false, "HTTP/1.1 401 Unauthorized", 20,
         "remote relay refused the token"},
        {"a wrong token, pushed host", "web1", false, "HTTP/1.0 401", -1,
         "remote relay refused the token"},
        {"another refusal is not about the token", "", false, "HTTP/1.1 403 Forbidden", -1,
         "remote web unreachable: HTTP/1.1 403 Forbidden (retrying)"},
        {"a code that only starts with 401", "", false, "HTTP/1.1 4010 Odd", -1,
         "remote web unreachable: HTTP/1.1 4010 Odd (retrying)"},
        {"a pushed host that went quiet: one age, the relay's", "web1", false, "no push for 19 s",
         16, "web1: no push for 19 s (relay relay reachable)"},
        {"the relay itself does not answer", "web1", false, "connection refused to relay:7331", 16,
         "remote web unreachable: connection refused to relay:7331 (retrying), data 16 s old"},
        {"a direct view has no pushed host", "", false, "no push for 19 s", -1,
         "remote web unreachable: no push for 19 s (retrying)"},
        {"live", "web1", true, "", -1, "status"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameStatus st;
        st.remote = true;
        st.remoteHost = "relay";
        st.remoteName = c.name;
        st.staleSeconds = c.stale;
        st.statusMsg = "status";
        EXPECT_EQ(statusRowText(st, "web", c.ok, c.error), c.row);
    }
    FrameStatus local;
    local.statusMsg = "serving stopped";
    // A local view shows its own message whatever ok and the error say.
    EXPECT_EQ(statusRowText(local, "box", false, "HTTP/1.1 401 Unauthorized"), "serving stopped");
}

// Age alone is enough to replace the status message, even when the last request succeeded; with a
// failure it is appended to the error instead.
TEST_F(RenderTest, AStaleRemoteViewSaysHowOldItsDataIs) {
    struct Case {
        const char *what;
        bool remote;
        long stale;
        bool ok;
        const char *row;
    };
    const Case cases[] = {
        {"fresh", true, -1, true, "status text"},
        {"stale, nothing failed yet", true, 35, true, "remote far: no new data for 35 s"},
        {"stale and failing", true, 12, false,
         "remote far unreachable: no complete response within 10 s (retrying), data 12 s old"},
        {"local view ignores the figure", false, 99, true, "status text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameStatus status;
        status.statusMsg = "status text";
        status.remote = c.remote;
        status.remoteGotData = true;
        status.remoteHost = "far";
        status.staleSeconds = c.stale;
        ui.status = status;
        // The longest row expected here has 82 characters and would be cut on the default 80
        // columns.
        resize(24, 120);
        showFrame(term, ui, smallMachine(), {}, "far", c.ok, "no complete response within 10 s");
        EXPECT_EQ(rowText(1), c.row);
    }
}

TEST_F(RenderTest, CollapsedGridShowsOneNoticeRowWithARealDash) {
    view().cpuCollapsed = true;
    showFrame(term, ui, smallMachine(), {}, "box", true, "");
    EXPECT_EQ(shownLayout().panel(Focus::Cpu).rows, 1);
    const int row = shownLayout().panel(Focus::Cpu).top;
    EXPECT_EQ(text(row, 0, 18), "CPU grid collapsed");
    // The dash is checked by code point because text() keeps only the low byte of a cell: 0x2014
    // would come back as 0x14. This is also why the row is compared in pieces on either side of
    // column 19.
    EXPECT_EQ(codeAt(row, 19), 0x2014u) << "the dash takes one cell";
    EXPECT_EQ(text(row, 20, 16), " space to expand");
    EXPECT_EQ(pairAt(row, 0), 4);
    EXPECT_EQ(rowText(row + 1), "") << "blank row under the notice";
    EXPECT_EQ(text(row + 2, 0, 4), "Mem ");

    // Giving the grid the focus changes the colour of the notice, not its place, so the row found
    // above stays valid.
    view().focus = kFocusCpu;
    showFrame(term, ui, smallMachine(), {}, "box", true, "");
    EXPECT_EQ(pairAt(row, 0), 2);

    // A terminal whose character set is not UTF-8 gets an ASCII dash.
    ui.asciiOnly = true;
    showFrame(term, ui, smallMachine(), {}, "box", true, "");
    EXPECT_EQ(rowText(row), "CPU grid collapsed - space to expand");
}

// Empty lists still get their panels. Disk and Net keep the title row and put the notice one row
// below it, while the CPU notice stands on the first row of the grid, which has no title.
TEST_F(RenderTest, EmptySampleShowsTheNoDataNotices) {
    showFrame(term, ui, SysMetrics{}, {}, "box", true, "");
    EXPECT_EQ(rowText(shownLayout().panel(Focus::Cpu).top), "no CPUs");
    EXPECT_EQ(rowText(shownLayout().panel(Focus::Disk).top + 1), "no block devices");
    EXPECT_EQ(rowText(shownLayout().panel(Focus::Net).top), "Net");
    EXPECT_EQ(rowText(shownLayout().panel(Focus::Net).top + 1), "no interfaces");
    EXPECT_EQ(text(2, 0, 5), "CPU[ ");
    EXPECT_EQ(text(2, 72, 6), "  0.0%") << "empty aggregate bar";
}

} // namespace
