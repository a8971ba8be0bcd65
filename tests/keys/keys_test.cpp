/*
 * Presses keys against a hand-built sample and checks what they leave in the view state: focus,
 * panel heights, scroll positions, selections, display orders and expanded disks. The key tests
 * prepare the view, call press, which hands the key to handleKeys with the fixture's app, monitor
 * and sample, and read the view back. The order tests call the list helpers directly instead. No
 * frame is drawn, so row positions and shown heights have to be set by hand. Rows of a table share
 * one app object, so each loop must first restore the state its rows rely on.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/keys.h"
#include "keys/keys_sample.h"
#include "metrics/sys_monitor.h"
#include "ui/terminal.h"

namespace {

// The part of the view state that keys move.
struct View {
    // The defaults are disk focus and the heights that layout() sets, so a table row names only
    // the fields that differ. A field left out of an expected view is still checked, against its
    // default.
    Focus focus = kFocusDisk;
    int cpuH = 3;
    int netH = 3;
    bool collapsed = false;
    uint64_t cpuScroll = 0;
    uint64_t diskSel = 0;
    uint64_t diskScroll = 0;
    uint64_t netSel = 0;
    uint64_t netScroll = 0;

    // Compares the whole record, so a case also fails when a key moves something it should have
    // left alone.
    bool operator==(const View &) const = default;

    static View capture(const ViewState &v) {
        // The values are matched by position and must follow the order of the fields above;
        // several share a type, so a swap would compile unnoticed.
        return {v.focus,   v.cpuH,       v.netH,   v.cpuCollapsed, v.cpuScroll,
                v.diskSel, v.diskScroll, v.netSel, v.netScroll};
    }
    // Writes these fields only. Orders, expanded disks and selection names carry over from one
    // table row to the next.
    void apply(ViewState &v) const {
        v.focus = focus;
        v.cpuH = cpuH;
        v.netH = netH;
        v.cpuCollapsed = collapsed;
        v.cpuScroll = cpuScroll;
        v.diskSel = diskSel;
        v.diskScroll = diskScroll;
        v.netSel = netSel;
        v.netScroll = netScroll;
    }
};

// Lets GoogleTest print a readable view when a comparison fails.
std::ostream &operator<<(std::ostream &out, const View &v) {
    return out << "{focus " << static_cast<int>(v.focus) << " cpuH " << v.cpuH << " netH " << v.netH
               << " collapsed " << v.collapsed << " cpuScroll " << v.cpuScroll << " disk "
               << v.diskSel << "/" << v.diskScroll << " net " << v.netSel << "/" << v.netScroll
               << "}";
}

class Keys : public InteractionTest {
protected:
    // The base SetUp replaces the whole screen state, so the rows have to be laid out after it.
    void SetUp() override {
        InteractionTest::SetUp();
        layout();
    }

    void press(int key) { handleKeys(app, key, monitor, sys); }

    SysMonitor monitor;
    // Built anew with the fixture for each test, so a test may shorten its lists freely.
    SysMetrics sys = sample();
};

// The limits follow from layout() and the sample. The CPU grid has 5 content lines in 3 rows, so
// its scroll stops at 2. Net has two body rows, so selecting row 2 scrolls to 1. With no disk
// expanded there are three disk rows, and a selection of 9 is pulled back to 2. Disk has no height
// of its own here: growing it takes a row from Net, and shrinking it gives one back.
TEST_F(Keys, KeyTable) {
    struct Case {
        const char *what;
        int key;
        View before, after;
    } cases[] = {
        {"tab disk to net", '\t', {.focus = kFocusDisk}, {.focus = kFocusNet}},
        {"tab net wraps to cpu", '\t', {.focus = kFocusNet}, {.focus = kFocusCpu}},
        {"back-tab cpu wraps to net", ui::kKeyBackTab, {.focus = kFocusCpu}, {.focus = kFocusNet}},
        {"back-tab disk to cpu", ui::kKeyBackTab, {.focus = kFocusDisk}, {.focus = kFocusCpu}},
        {"cpu down scrolls", 'j', {.focus = kFocusCpu}, {.focus = kFocusCpu, .cpuScroll = 1}},
        {"cpu down stops at the last page",
         ui::kKeyDown,
         {.focus = kFocusCpu, .cpuScroll = 2},
         {.focus = kFocusCpu, .cpuScroll = 2}},
        {"cpu up", 'k', {.focus = kFocusCpu, .cpuScroll = 2}, {.focus = kFocusCpu, .cpuScroll = 1}},
        {"cpu up at the top", ui::kKeyUp, {.focus = kFocusCpu}, {.focus = kFocusCpu}},
        {"disk down", 'j', {.diskSel = 0}, {.diskSel = 1}},
        {"disk down at the last row", 'j', {.diskSel = 2}, {.diskSel = 2}},
        {"disk up scrolls back",
         'k',
         {.diskSel = 1, .diskScroll = 1},
         {.diskSel = 0, .diskScroll = 0}},
        {"disk up at the top", ui::kKeyUp, {}, {}},
        {"net down scrolls past two body rows",
         'j',
         {.focus = kFocusNet, .netSel = 1},
         {.focus = kFocusNet, .netSel = 2, .netScroll = 1}},
        {"net down at the end",
         'j',
         {.focus = kFocusNet, .netSel = 2, .netScroll = 1},
         {.focus = kFocusNet, .netSel = 2, .netScroll = 1}},
        {"net up",
         ui::kKeyUp,
         {.focus = kFocusNet, .netSel = 1},
         {.focus = kFocusNet, .netSel = 0}},
        {"space collapses the cpu grid and scrolls to the top",
         ' ',
         {.focus = kFocusCpu, .cpuScroll = 2},
         {.focus = kFocusCpu, .collapsed = true}},
        {"space expands the cpu grid",
         ' ',
         {.focus = kFocusCpu, .collapsed = true},
         {.focus = kFocusCpu}},
        {"space with net focus",
         ' ',
         {.focus = kFocusNet, .netSel = 1},
         {.focus = kFocusNet, .netSel = 1}},
        {"plus grows the cpu panel", '+', {.focus = kFocusCpu}, {.focus = kFocusCpu, .cpuH = 4}},
        {"equals is plus", '=', {.focus = kFocusCpu}, {.focus = kFocusCpu, .cpuH = 4}},
        {"bracket is plus", ']', {.focus = kFocusCpu}, {.focus = kFocusCpu, .cpuH = 4}},
        {"plus on a collapsed grid",
         '+',
         {.focus = kFocusCpu, .collapsed = true},
         {.focus = kFocusCpu, .collapsed = true}},
        {"minus shrinks the cpu panel", '-', {.focus = kFocusCpu}, {.focus = kFocusCpu, .cpuH = 2}},
        {"minus never below one",
         '[',
         {.focus = kFocusCpu, .cpuH = 1},
         {.focus = kFocusCpu, .cpuH = 1}},
        {"underscore is minus",
         '_',
         {.focus = kFocusCpu, .cpuH = 2},
         {.focus = kFocusCpu, .cpuH = 1}},
        {"plus with disk focus shortens net", '+', {.netH = 3}, {.netH = 2}},
        {"minus with disk focus lengthens net", '-', {.netH = 3}, {.netH = 4}},
        {"plus with net focus lengthens net",
         '+',
         {.focus = kFocusNet},
         {.focus = kFocusNet, .netH = 4}},
        {"minus with net focus shortens net",
         '-',
         {.focus = kFocusNet},
         {.focus = kFocusNet, .netH = 2}},
        {"page keys with cpu focus", ui::kKeyPageDown, {.focus = kFocusCpu}, {.focus = kFocusCpu}},
        {"unknown key", 'x', {.focus = kFocusNet, .netSel = 1}, {.focus = kFocusNet, .netSel = 1}},
        {"capital J is not j", 'J', {}, {}},
        {"clamp after a key pulls a stale selection in",
         'x',
         {.diskSel = 9, .netSel = 7},
         {.diskSel = 2, .netSel = 2}},
    };
    for (const auto &c : cases) {
        c.before.apply(view());
        press(c.key);
        EXPECT_EQ(View::capture(view()), c.after) << c.what;
    }
}

TEST_F(Keys, SelectionMovesRecordNames) {
    // With sda expanded, row 0 is sda, rows 1 to 3 are its partitions, row 4 is sdb and row 5 sdc.
    // On a partition row the recorded name is still the disk's, with the partition counted from 0;
    // on a disk's own row the partition is -1. Row 3 is therefore sda with partition 2.
    view().diskExpanded = {true, false, false};
    press('j'); // row 1: sda's first partition
    EXPECT_EQ(view().diskSelName, "sda");
    EXPECT_EQ(view().diskSelPart, 0);
    view().diskSel = 4; // sdb's own row
    press('k');
    EXPECT_EQ(view().diskSelName, "sda");
    EXPECT_EQ(view().diskSelPart, 2);
    view().diskSel = 3;
    press('j');
    EXPECT_EQ(view().diskSelName, "sdb");
    EXPECT_EQ(view().diskSelPart, -1);
    EXPECT_EQ(view().diskScroll, 2u); // row 4 with three visible rows

    view().focus = kFocusNet;
    press('j');
    EXPECT_EQ(view().netSelName, "eth0"); // display order eth1, eth0, wlan0
    press('j');
    EXPECT_EQ(view().netSelName, "wlan0");
}

TEST_F(Keys, SpaceExpandsOnlyExpandableDiskRows) {
    struct Case {
        const char *what;
        std::vector<bool> bits;
        uint64_t sel;
        std::vector<bool> bitsAfter;
        uint64_t scrollAfter;
    } cases[] = {
        {"expandable disk expands", {false, false, false}, 0, {true, false, false}, 0},
        {"expanded disk collapses", {true, false, false}, 0, {false, false, false}, 0},
        {"second disk", {false, false, false}, 1, {false, true, false}, 0},
        {"partition row", {true, false, false}, 2, {true, false, false}, 1},
        {"single-partition disk", {false, false, false}, 2, {false, false, false}, 1},
        {"bits not grown yet", {}, 0, {}, 1},
    };
    for (const auto &c : cases) {
        resetInteraction();
        layout();
        view().diskExpanded = c.bits;
        for (size_t i = 0; i < c.bits.size(); ++i)
            if (c.bits[i]) view().diskExpandedNames.insert(sys.disks[i].name);
        view().diskSel = c.sel;
        // Starting at 1 tells the outcomes apart: a real toggle sends the scroll back to 0, while
        // a space that changes nothing leaves it at 1. That holds even for the last row, where the
        // selection is 0 but the bits are still empty.
        view().diskScroll = 1;
        press(' ');
        EXPECT_EQ(view().diskExpanded, c.bitsAfter) << c.what;
        EXPECT_EQ(view().diskScroll, c.scrollAfter) << c.what;
        std::set<std::string> names;
        for (size_t i = 0; i < c.bitsAfter.size(); ++i)
            if (c.bitsAfter[i]) names.insert(sys.disks[i].name);
        EXPECT_EQ(view().diskExpandedNames, names) << c.what;
    }
}

// The first page key writes down the order on screen and then swaps the selected disk with its
// neighbour. At either end the order is still recorded, but nothing moves and the selection name
// stays unset. From a partition row, such as row 2 with sda expanded, the disk moves and the
// partition becomes -1. A disk that an existing order lacks is neither added nor moved.
TEST_F(Keys, PageKeysMoveTheSelectedDisk) {
    using Names = std::vector<std::string>;
    struct Case {
        const char *what;
        Names orderBefore;
        std::vector<bool> bits;
        uint64_t sel;
        int key;
        Names orderAfter;
        const char *selName; // "" when it must stay unset
        int64_t selPart;
    } cases[] = {
        {"first move records the order",
         {},
         {},
         0,
         ui::kKeyPageDown,
         {"sdb", "sda", "sdc"},
         "sda",
         -1},
        {"page up on the first disk records but moves nothing",
         {},
         {},
         0,
         ui::kKeyPageUp,
         {"sda", "sdb", "sdc"},
         "",
         -1},
        {"page down on the last disk", {}, {}, 2, ui::kKeyPageDown, {"sda", "sdb", "sdc"}, "", -1},
        {"page up", {"sda", "sdb", "sdc"}, {}, 2, ui::kKeyPageUp, {"sda", "sdc", "sdb"}, "sdc", -1},
        {"from a partition row the disk moves and its row is selected",
         {},
         {true, false, false},
         2,
         ui::kKeyPageDown,
         {"sdb", "sda", "sdc"},
         "sda",
         -1},
        {"a name missing from the order",
         {"sdb", "sdc"},
         {},
         0,
         ui::kKeyPageDown,
         {"sdb", "sdc"},
         "",
         -1},
    };
    for (const auto &c : cases) {
        resetInteraction();
        layout();
        view().diskOrder = c.orderBefore;
        view().diskExpanded = c.bits;
        view().diskSel = c.sel;
        view().diskSelPart = 5; // shows whether a move reset it
        press(c.key);
        EXPECT_EQ(view().diskOrder, c.orderAfter) << c.what;
        EXPECT_EQ(view().diskSelName, c.selName) << c.what;
        if (*c.selName) {
            EXPECT_EQ(view().diskSelPart, c.selPart) << c.what;
        }
    }

    // With a single disk nothing is recorded at all.
    resetInteraction();
    // Kept to the end because resetInteraction does not restore the sample.
    sys.disks.resize(1);
    press(ui::kKeyPageDown);
    EXPECT_TRUE(view().diskOrder.empty());
}

// Rows count in display order, busiest first, so row 0 is eth1 although the sample lists eth0
// first. The page-up at the top records that order without a move, and the page-down then swaps
// eth1 with eth0.
TEST_F(Keys, PageKeysMoveTheSelectedInterface) {
    view().focus = kFocusNet;
    view().netSel = 0; // eth1, the busiest
    press(ui::kKeyPageUp);
    EXPECT_EQ(view().netOrder, (std::vector<std::string>{"eth1", "eth0", "wlan0"}));
    EXPECT_EQ(view().netSelName, "");
    press(ui::kKeyPageDown);
    EXPECT_EQ(view().netOrder, (std::vector<std::string>{"eth0", "eth1", "wlan0"}));
    EXPECT_EQ(view().netSelName, "eth1");
    view().netSel = 2;
    press(ui::kKeyPageDown); // already last
    EXPECT_EQ(view().netOrder, (std::vector<std::string>{"eth0", "eth1", "wlan0"}));

    sys.net.resize(1);
    view().netOrder.clear();
    view().netSel = 0;
    press(ui::kKeyPageDown);
    EXPECT_TRUE(view().netOrder.empty());
}

TEST_F(Keys, ResetClearsTheFocusedPanelsOrder) {
    struct Case {
        Focus focus;
        bool diskCleared, netCleared;
    } cases[] = {{kFocusCpu, false, false}, {kFocusDisk, true, false}, {kFocusNet, false, true}};
    for (const auto &c : cases) {
        // Refilled on each pass, since the pass before may have cleared one of them.
        view().diskOrder = {"sdb", "sda"};
        view().netOrder = {"wlan0"};
        view().focus = c.focus;
        press('r');
        EXPECT_EQ(view().diskOrder.empty(), c.diskCleared) << static_cast<int>(c.focus);
        EXPECT_EQ(view().netOrder.empty(), c.netCleared) << static_cast<int>(c.focus);
    }
}

// Two themes are enough to show both the step forward and the wrap back to the first.
TEST_F(Keys, F10CyclesTheTheme) {
    for (const char *n : {"a", "b"}) app.ui.themes.themes.push_back({n, ui::themeColors({})});
    press(ui::kKeyF10);
    EXPECT_EQ(ui::currentThemeName(app.ui.themes), "b");
    press(ui::kKeyF10);
    EXPECT_EQ(ui::currentThemeName(app.ui.themes), "a");
}

TEST_F(Keys, NetworkKeysReachTheModeControl) {
    app.status.remoteMode = true;
    app.status.remoteHost = "box";
    press('c'); // in remote mode the connect key refuses without a prompt
    EXPECT_EQ(app.status.statusMsg, "already connected to box");
    // Emptied so that the check after the capital C cannot read the earlier message.
    app.status.statusMsg.clear();
    press('C');
    EXPECT_EQ(app.status.statusMsg, "");
}

// The named item trades places with its neighbour in the direction of delta. A move past either
// end or a name not in the list returns false and leaves the list as it was. With a repeated name
// the first match moves: a, b, a becomes b, a, a.
TEST(MoveItem, SwapsWithinTheList) {
    using Names = std::vector<std::string>;
    struct Case {
        Names list;
        const char *name;
        int delta;
        bool ok;
        Names after;
    } cases[] = {
        {{"a", "b", "c"}, "a", 1, true, {"b", "a", "c"}},
        {{"a", "b", "c"}, "c", -1, true, {"a", "c", "b"}},
        {{"a", "b", "c"}, "c", 1, false, {"a", "b", "c"}},
        {{"a", "b", "c"}, "a", -1, false, {"a", "b", "c"}},
        {{"a", "b", "c"}, "z", 1, false, {"a", "b", "c"}},
        {{"a", "b", "a"}, "a", 1, true, {"b", "a", "a"}},
        {{}, "a", 1, false, {}},
    };
    // Taken by value because moveItem changes the list in place.
    for (auto c : cases) {
        EXPECT_EQ(moveItem(c.list, c.name, c.delta), c.ok) << c.name << " " << c.delta;
        EXPECT_EQ(c.list, c.after) << c.name << " " << c.delta;
    }
}

class Orders : public InteractionTest {};

// Names in the user's order come first, and disks it does not mention follow in sample order. Both
// sides are brought into line: the sample's disks are rearranged and the stored order is rewritten
// to match.
TEST_F(Orders, DiskOrderFollowsTheSample) {
    SysMetrics m = sample();
    applyDisplayOrders(view(), m);
    EXPECT_TRUE(view().diskOrder.empty()); // no user order: nothing recorded
    EXPECT_EQ(m.disks[0].name, "sda");

    view().diskOrder = {"sdc", "gone", "sda"};
    m.disks.push_back(disk("sdd", 0));
    applyDisplayOrders(view(), m);
    std::vector<std::string> shown;
    for (const auto &d : m.disks) shown.push_back(d.name);
    EXPECT_EQ(shown, (std::vector<std::string>{"sdc", "sda", "sdb", "sdd"}));
    EXPECT_EQ(view().diskOrder, shown); // the vanished name is dropped, new disks appended
}

// A repeated name counts once: the second wlan0 goes, as does tun0, which the sample lacks.
TEST_F(Orders, NetOrderGainsAndLosesNames) {
    SysMetrics m = sample();
    view().netOrder = {"wlan0", "tun0", "eth0", "wlan0"};
    m.net.push_back(iface("eth2", 0));
    applyDisplayOrders(view(), m);
    EXPECT_EQ(view().netOrder, (std::vector<std::string>{"wlan0", "eth0", "eth1", "eth2"}));
    EXPECT_EQ(m.net[0].name, "eth0"); // the sample itself keeps its order
}

TEST_F(Orders, ClampWithEmptyLists) {
    SysMetrics m;
    view().diskSel = 4;
    view().diskScroll = 2;
    view().netSel = 3;
    view().netScroll = 1;
    view().cpuScroll = 9;
    shownLayout().cpuContentLines = 4;
    // Empty lists give selection 0, not -1. The CPU limit is content lines less visible rows;
    // layout() was not called, so no rows are taken off and 9 comes down to the full 4.
    clampScrolls(vm(), m);
    EXPECT_EQ(view().diskSel, 0u);
    EXPECT_EQ(view().diskScroll, 0u);
    EXPECT_EQ(view().netSel, 0u);
    EXPECT_EQ(view().netScroll, 0u);
    EXPECT_EQ(view().cpuScroll, 4u);
}

// The sample shows three rows in each list, so net row 3 is the first one past the end.
TEST_F(Orders, SyncNamesIgnoreRowsPastTheEnd) {
    SysMetrics m = sample();
    view().diskSelName = "keep";
    view().diskSel = 7;
    syncDiskSelName(view(), m);
    EXPECT_EQ(view().diskSelName, "keep");
    view().netSelName = "keep";
    view().netSel = 3;
    syncNetSelName(view(), m);
    EXPECT_EQ(view().netSelName, "keep");
}

TEST_F(Orders, ToggleKeepsBitsAndNamesTogether) {
    SysMetrics m = sample();
    // The bits grow only as far as the index asked for, two entries for three disks. This differs
    // from the space key, which does nothing while the bits are empty.
    toggleDiskExpanded(view(), 1, m); // grows the bits when the panel has not drawn yet
    EXPECT_EQ(view().diskExpanded, (std::vector<bool>{false, true}));
    EXPECT_EQ(view().diskExpandedNames, (std::set<std::string>{"sdb"}));
    toggleDiskExpanded(view(), 1, m);
    EXPECT_TRUE(view().diskExpandedNames.empty());
    toggleDiskExpanded(view(), 9, m); // no such disk
    EXPECT_EQ(view().diskExpanded.size(), 2u);
}

} // namespace

namespace {

// A window too small for the chosen heights drew smaller panels: resize
// keys start from what is shown, and keys in a row (a remote "resize") add
// up before the next frame.
TEST_F(Keys, ResizeKeysStartFromTheHeightsShown) {
    // A chosen CPU height of -1 stands for automatic, and shown heights of 0 for no frame yet.
    // With 9 chosen but 2 shown, minus gives 1 and plus gives 3, not 8 or 10. Two plus presses
    // from a shown 2 give 4, so the second builds on the first. Net never ends below 2 here: even
    // a chosen height of 1 rises to 2 on minus.
    struct Case {
        const char *what;
        Focus focus;
        int chosenCpu, chosenNet, shownCpu, shownNet;
        int key, times;
        int cpuAfter, netAfter;
    } cases[] = {
        {"CPU '-' on a clamped grid", kFocusCpu, 9, 3, 2, 3, '-', 1, 1, 3},
        {"CPU '+' on a clamped grid", kFocusCpu, 9, 3, 2, 3, '+', 1, 3, 3},
        {"CPU '+' on an unsettled automatic grid", kFocusCpu, -1, 3, 2, 3, '+', 2, 4, 3},
        {"Net '+' three times in a row", kFocusNet, 3, 2, 3, 2, '+', 3, 3, 5},
        {"Net '-' keeps a title and one item row", kFocusNet, 3, 8, 3, 2, '-', 1, 3, 2},
        {"Net '-' from a chosen height of one", kFocusNet, 3, 1, 3, 1, '-', 1, 3, 2},
        {"Disk '+' takes Net rows down to two", kFocusDisk, 3, 8, 3, 3, '+', 3, 3, 2},
        {"no frame yet: the chosen heights", kFocusNet, 3, 4, 0, 0, '+', 2, 3, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view().focus = c.focus;
        view().cpuH = c.chosenCpu;
        view().netH = c.chosenNet;
        shownLayout().cpuH = c.shownCpu;
        shownLayout().netH = c.shownNet;
        for (int i = 0; i < c.times; ++i) press(c.key);
        EXPECT_EQ(view().cpuH, c.cpuAfter);
        EXPECT_EQ(view().netH, c.netAfter);
    }
}

} // namespace
