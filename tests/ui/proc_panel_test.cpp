// The process panel: its rows (filter, orders, tree), where the layout puts
// it and what a frame draws.
#include <functional>

#include "fixtures.h"
#include "screen.h"
#include "ui/panels.h"
#include "ui/proc_rows.h"

namespace {

ProcInfo procOf(int32_t pid, int32_t ppid, const char *name, double cpu, uint64_t rss,
                uint64_t elapsed, const char *cmd = "") {
    ProcInfo p;
    p.pid = pid;
    p.ppid = ppid;
    p.user = "root";
    p.state = 'S';
    p.cpu = cpu;
    p.rss = rss;
    p.mem = 1.5;
    p.threads = 1;
    p.elapsed = elapsed;
    p.name = name;
    p.cmd = cmd;
    return p;
}

std::vector<ProcInfo> table() {
    return {
        procOf(1, 0, "init", 0.5, 10 << 20, 9000, "/sbin/init"),
        procOf(20, 1, "sshd", 2.0, 5 << 20, 8000, "sshd: listener"),
        procOf(300, 20, "bash", 0.0, 4 << 20, 100, "-bash"),
        procOf(4000, 300, "Sleep", 50.0, 1 << 20, 50, "sleep 1234567"),
        procOf(5, 2, "kworker", 0.0, 0, 9500),
    };
}

std::vector<int32_t> pidsOf(const std::vector<ProcRow> &rows) {
    std::vector<int32_t> out;
    for (const ProcRow &r : rows) out.push_back(r.proc->pid);
    return out;
}

TEST(ProcRows, OrdersAndTheirReverse) {
    const auto procs = table();
    struct Case {
        ProcSort sort;
        bool reverse;
        std::vector<int32_t> pids;
    } cases[] = {
        {ProcSort::Cpu, false, {4000, 20, 1, 5, 300}}, // equal CPU: lower pid first
        {ProcSort::Cpu, true, {300, 5, 1, 20, 4000}},
        {ProcSort::Mem, false, {1, 20, 300, 4000, 5}},
        {ProcSort::Pid, false, {1, 5, 20, 300, 4000}},
        {ProcSort::Pid, true, {4000, 300, 20, 5, 1}},
        {ProcSort::Name, false, {4000, 300, 1, 5, 20}}, // byte order: capitals first
        {ProcSort::Time, false, {5, 1, 20, 300, 4000}},
    };
    for (const Case &c : cases) {
        ProcView v;
        v.sort = c.sort;
        v.reverse = c.reverse;
        EXPECT_EQ(pidsOf(procRows(procs, v)), c.pids)
            << kProcSorts[static_cast<int>(c.sort)] << (c.reverse ? " reversed" : "");
    }
}

TEST(ProcRows, FilterMatchesNameOrCommandInEitherCase) {
    const auto procs = table();
    ProcView v;
    v.sort = ProcSort::Pid;
    v.filter = "sleep";
    EXPECT_EQ(pidsOf(procRows(procs, v)), (std::vector<int32_t>{4000}));
    v.filter = "1234567"; // only in the command line
    EXPECT_EQ(pidsOf(procRows(procs, v)), (std::vector<int32_t>{4000}));
    v.filter = "SSHD";
    EXPECT_EQ(pidsOf(procRows(procs, v)), (std::vector<int32_t>{20}));
    v.filter = "nothing-like-it";
    EXPECT_TRUE(procRows(procs, v).empty());
}

TEST(ProcRows, TreePutsChildrenUnderTheirParents) {
    auto procs = table();
    ProcView v;
    v.tree = true;
    v.sort = ProcSort::Pid;
    const auto rows = procRows(procs, v);
    EXPECT_EQ(pidsOf(rows), (std::vector<int32_t>{1, 20, 300, 4000, 5}));
    std::vector<int> depths;
    for (const ProcRow &r : rows) depths.push_back(r.depth);
    EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 3, 0})); // kworker's parent is not listed

    // Parents in a loop (a remote list can say anything) still list each once.
    procs = {procOf(7, 8, "a", 0, 0, 0), procOf(8, 7, "b", 0, 0, 0)};
    EXPECT_EQ(pidsOf(procRows(procs, v)), (std::vector<int32_t>{7, 8}));
}

TEST(ProcRows, SelectionFollowsTheChosenProcessAndStaysVisible) {
    const auto procs = table();
    ProcView v;
    v.sort = ProcSort::Pid;
    v.selPid = 4000;
    reconcileProcSelection(procRows(procs, v), 2, v);
    EXPECT_EQ(v.sel, 4u);
    EXPECT_EQ(v.scroll, 3u) << "rows 3 and 4 are the two shown";
    v.scroll = 0; // the wheel scrolled away from a selection that stays
    reconcileProcSelection(procRows(procs, v), 2, v);
    EXPECT_EQ(v.scroll, 0u);
    v.scroll = 9;
    reconcileProcSelection(procRows(procs, v), 2, v);
    EXPECT_EQ(v.scroll, 3u) << "never past the last screenful";
    v.selPid = 999; // ended: the row index stays
    reconcileProcSelection(procRows(procs, v), 2, v);
    EXPECT_EQ(v.sel, 4u);
    EXPECT_EQ(v.selPid, -1);
}

std::vector<std::pair<int32_t, int>> rowsOf(const std::vector<ProcRow> &rows) {
    std::vector<std::pair<int32_t, int>> out;
    for (const ProcRow &r : rows) out.push_back({r.proc->pid, r.depth});
    return out;
}

// The kept rows are those procRows makes for the table as it is now, in
// every view, after each change to the table in place (as a refresh makes
// it) or to the view; they are kept only while nothing they depend on moved.
TEST(ProcRowCache, KeptRowsAreAlwaysThoseOfTheTableAsItIs) {
    struct Change {
        const char *what;
        std::function<void(std::vector<ProcInfo> &, ProcView &)> apply;
        bool mayReorder; // the kept rows may no longer hold
    };
    const Change changes[] = {
        {"nothing", [](auto &, auto &) {}, false},
        {"a figure no order reads", [](auto &t, auto &) { t[2].threads = 9; }, false},
        {"CPU", [](auto &t, auto &) { t[2].cpu = 99; }, true},
        {"memory", [](auto &t, auto &) { t[4].rss = 1u << 30; }, true},
        {"elapsed", [](auto &t, auto &) { t[0].elapsed = 1; }, true},
        {"a parent", [](auto &t, auto &) { t[3].ppid = 1; }, true},
        {"a name", [](auto &t, auto &) { t[1].name = "aaa"; }, true},
        {"a command line", [](auto &t, auto &) { t[2].cmd = "sleep 5"; }, true},
        {"an id", [](auto &t, auto &) { t[4].pid = 6; }, true},
        {"an ended process", [](auto &t, auto &) { t.pop_back(); }, true},
        {"the order", [](auto &, auto &v) { v.sort = ProcSort::Mem; }, true},
        {"the direction", [](auto &, auto &v) { v.reverse = !v.reverse; }, true},
        {"the tree", [](auto &, auto &v) { v.tree = !v.tree; }, true},
        {"the filter", [](auto &, auto &v) { v.filter = "s"; }, true},
    };
    struct View {
        ProcSort sort;
        bool tree;
        const char *filter;
    };
    const View views[] = {{ProcSort::Cpu, false, ""},  {ProcSort::Mem, false, ""},
                          {ProcSort::Time, false, ""}, {ProcSort::Name, false, ""},
                          {ProcSort::Pid, true, ""},   {ProcSort::Cpu, false, "sleep"}};
    for (const View &view : views) {
        for (const Change &c : changes) {
            SCOPED_TRACE(std::string(kProcSorts[static_cast<int>(view.sort)]) +
                         (view.tree ? " tree" : "") + " filter \"" + view.filter + "\", " + c.what);
            auto procs = table();
            procs.reserve(16); // changes in place keep the storage
            ProcView v;
            v.sort = view.sort;
            v.tree = view.tree;
            v.filter = view.filter;
            ProcRowCache cache;
            EXPECT_EQ(cache.kept(procs, v), nullptr);
            EXPECT_EQ(rowsOf(cache.rows(procs, v)), rowsOf(procRows(procs, v)));
            EXPECT_NE(cache.kept(procs, v), nullptr);
            c.apply(procs, v);
            // Kept or made anew, the rows are those of the table as it is
            // now; a change that nothing the rows depend on reads keeps them.
            if (c.mayReorder && !cache.kept(procs, v)) {
                EXPECT_EQ(rowsOf(cache.rows(procs, v)), rowsOf(procRows(procs, v)));
            } else {
                ASSERT_NE(cache.kept(procs, v), nullptr);
                EXPECT_EQ(rowsOf(*cache.kept(procs, v)), rowsOf(procRows(procs, v)));
            }
            EXPECT_EQ(rowsOf(cache.rows(procs, v)), rowsOf(procRows(procs, v)));
        }
    }
    // Another table with the same figures is another storage: new rows.
    const auto procs = table();
    const auto copy = procs;
    ProcRowCache cache;
    ProcView v;
    cache.rows(procs, v);
    EXPECT_EQ(cache.kept(copy, v), nullptr);
    EXPECT_EQ(cache.rows(copy, v)[0].proc, &copy[3]);
}

TEST(ProcRows, ElapsedTimes) {
    EXPECT_EQ(fmtElapsed(0), "00:00");
    EXPECT_EQ(fmtElapsed(3599), "59:59");
    EXPECT_EQ(fmtElapsed(3600), "1:00:00");
    EXPECT_EQ(fmtElapsed(86399), "23:59:59");
    EXPECT_EQ(fmtElapsed(86400 * 12 + 3 * 3600), "12d03h");
}

class ProcPanelScreen : public ScreenTest {};

TEST_F(ProcPanelScreen, At80x24TheLayoutHasNoRoomForIt) {
    const SysMetrics m = smallMachine();
    const LayoutPlan p = planLayout(view(), m, 0, 24, 80);
    EXPECT_EQ(p.procH, 0);
    EXPECT_EQ(p.diskRows, 6);
}

TEST_F(ProcPanelScreen, TakesTheRowsDiskLeavesBetweenDiskAndNet) {
    resize(40, 120);
    const SysMetrics m = smallMachine(); // one disk, one interface
    const LayoutPlan p = planLayout(view(), m, 0, 40, 120);
    EXPECT_EQ(p.diskRows, 2 + kGraphRows) << "the Disk title, its one disk and the graphs";
    EXPECT_EQ(p.graphRows, kGraphRows) << "graphs and processes both fit";
    EXPECT_EQ(p.procH, 40 - 11 - 1 - 1 - p.cpuRows - p.netH - 2 - kGraphRows - 1);

    const auto procs = table();
    showFrame(term, ui, m, {}, "box", true, "", procs);
    const FrameLayout &l = shownLayout();
    EXPECT_EQ(l.procDividerY, l.panel(Focus::Disk).top + 2 + kGraphRows);
    EXPECT_EQ(l.panel(Focus::Proc).top, l.procDividerY + 1);
    EXPECT_EQ(l.dividerY, l.panel(Focus::Proc).top + p.procH);
    EXPECT_EQ(l.panel(Focus::Net).top + l.panel(Focus::Net).rows, 39)
        << "Net keeps the bottom rows";
    EXPECT_EQ(rowText(l.procDividerY), std::string(120, '-'));
    EXPECT_EQ(rowText(l.panel(Focus::Proc).top), "Proc  by cpu");
    EXPECT_EQ(rowText(l.panel(Focus::Proc).top + 1),
              "    PID USER       S  CPU%  MEM%   RSS  THR     TIME  COMMAND");
    EXPECT_EQ(rowText(l.panel(Focus::Proc).top + 2),
              ">  4000 root       S  50.0   1.5    1M    1    00:50  sleep 1234567");
    EXPECT_EQ(pairAt(l.panel(Focus::Proc).top + 2, 1), ui::kPairSel) << "the first row is selected";
    EXPECT_EQ(rowText(l.panel(Focus::Proc).top + 5),
              "      5 root       S   0.0   1.5    0K    1  2:38:20  [kworker]");
    EXPECT_EQ(l.procPids, (std::vector<int32_t>{4000, 20, 1, 5, 300}));
}

TEST_F(ProcPanelScreen, HiddenByTheSettingTheDiskPanelKeepsItsRows) {
    resize(40, 120);
    const SysMetrics m = smallMachine();
    view().proc.shown = false;
    const LayoutPlan p = planLayout(view(), m, 0, 40, 120);
    EXPECT_EQ(p.procH, 0);
    showFrame(term, ui, m, {}, "box", true, "", table());
    EXPECT_EQ(shownLayout().panel(Focus::Proc).rows, 0);
    EXPECT_EQ(shownLayout().panel(Focus::Net).top,
              shownLayout().panel(Focus::Disk).top + p.diskRows + 1);
}

TEST_F(ProcPanelScreen, AnEmptyTableSaysWhy) {
    resize(40, 120);
    const SysMetrics m = smallMachine();
    const struct {
        const char *filter;
        bool remote;
        const char *text;
    } cases[] = {
        {"", false, "no processes"},
        {"zz", false, "no process matches the filter"},
        {"", true, "the remote sends no processes (api_processes is off there)"},
    };
    for (const auto &c : cases) {
        view().proc.filter = c.filter;
        ui.status.remote = c.remote;
        ui.status.remoteGotData = true;
        showFrame(term, ui, m, {}, "box", true, "",
                  c.filter[0] ? table() : std::vector<ProcInfo>{});
        EXPECT_EQ(rowText(shownLayout().panel(Focus::Proc).top + 2), c.text);
    }
}

TEST_F(ProcPanelScreen, CommandLineWhenItFitsElseTheName) {
    resize(40, 60); // 6 columns for the command
    const SysMetrics m = smallMachine();
    std::vector<ProcInfo> procs = {procOf(9, 1, "longname", 1, 0, 0, "a very long command line")};
    showFrame(term, ui, m, {}, "box", true, "", procs);
    EXPECT_EQ(text(shownLayout().panel(Focus::Proc).top + 2, 54, 6), "longna");
    procs[0].cmd = "ab cd";
    showFrame(term, ui, m, {}, "box", true, "", procs);
    EXPECT_EQ(text(shownLayout().panel(Focus::Proc).top + 2, 54, 6), "ab cd ");
}

} // namespace
