/*
 * Checks the disk list at two levels: drawDiskLine for a single row, and drawDiskPanel for the
 * whole list. The view remembers the selected and expanded disks by name, and reconcileDiskView
 * turns those names into row numbers and per-index bits for the current metrics. It therefore has
 * to run after each change of the disks and before the panel is drawn. Sizes, rates and columns
 * are then read back from the test screen.
 */
#include "fixtures.h"
#include "screen.h"
#include "ui/panels.h"
#include "ui/row_model.h"

namespace {

class DiskPanelTest : public ScreenTest {};

constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST_F(DiskPanelTest, ExpandedCollapsedAndSinglePartitionRows) {
    SysMetrics m;
    m.disks = threeDisks();
    view().diskExpandedNames = {"sda", "sdc"};
    resize(24, 100);
    reconcileDiskView(view(), m, 10);
    drawDiskPanel(term, view(), thresholds(), 2, 100, 24, m, 10, 0, 0);
    // The bits follow the order of the disks. sdc is marked as expanded too, but with a single
    // partition it has no rows to unfold, so below it shows neither a marker nor a partition row.
    EXPECT_EQ(view().diskExpanded, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(text(2, 0, 15), ">- sda    [ssd]");
    EXPECT_EQ(text(3, 0, 9), "   sda1  ");
    EXPECT_EQ(text(5, 0, 9), "   sda3  ");
    EXPECT_EQ(text(6, 0, 15), " + sdb    [hdd]");
    EXPECT_EQ(text(7, 0, 15), "   sdc    [ssd]");
    EXPECT_EQ(rowText(8), "");
    // Columns: longest name 6 + 6 + 3 = 15 -> nameCol 17; longest label "/boot" / "/data".
    EXPECT_EQ(text(3, 17, 6), "/boot ");
    EXPECT_EQ(text(7, 17, 6), "/data ");
    EXPECT_EQ(pairAt(7, 17), 4);
    // Column 23 is the label column 17 plus the longest label of 5 and one blank.
    EXPECT_EQ(text(5, 23, 7), "10.0G  ") << "a partition without filesystem shows its size";
    // sda's own total is 0: its row sums the partitions' mounts.
    EXPECT_NE(find(2, "20.2G / 41.0G   49%"), -1);
    EXPECT_NE(find(7, "30.0G / 100.0G   30%"), -1);
    EXPECT_EQ(text(6, 23, 7), "500.0G ") << "no filesystem: the disk's size, no bar";
    // The two rates take the last 22 columns, so they start at 100 - 22 = 78.
    EXPECT_EQ(text(2, 78, 22), "R 0B/s     W 0B/s     ");
}

struct HeadCase {
    const char *what;
    bool selected;
    std::string marker, name, kind, head;
};

TEST_F(DiskPanelTest, HeadOfARow) {
    const HeadCase cases[] = {
        {"collapsed nvme", false, "+", "nvme0n1", "ssd", " + nvme0n1 [ssd]"},
        {"selected, expanded", true, "-", "sda", "hdd", ">- sda    [hdd]"},
        {"partition", false, "", "sda1", "", "   sda1   "},
    };
    for (const HeadCase &c : cases) {
        SCOPED_TRACE(c.what);
        erase();
        // Column 0 holds the selection mark, column 1 the expansion marker and column 3 the name.
        // Names are padded to six columns plus a blank, so the seven letters of nvme0n1 push the
        // kind one column to the right.
        drawDiskLine(term, thresholds(), 2, 80, c.selected, c.marker, c.name, c.kind, "", 16, 0, 17,
                     6, 0, 0, 0, 0, 0);
        EXPECT_EQ(text(2, 0, static_cast<int>(c.head.size())), c.head);
    }
}

struct NoBarCase {
    std::string kind;
    uint64_t size;
    std::string text;
};

// With a filesystem total of 0 there is no bar, and the text depends on the disk's own size. A
// size of 0 reads "EMPTY" for a cd and "no data" for other kinds.
TEST_F(DiskPanelTest, DisksWithoutFilesystems) {
    const NoBarCase cases[] = {
        {"hdd", 500 * kGiB, "500.0G"},
        {"hdd", 0, "no data"},
        {"cd", 0, "EMPTY"},
        {"cd", 700u << 20, "700M"},
    };
    for (const NoBarCase &c : cases) {
        erase();
        drawDiskLine(term, thresholds(), 2, 80, false, "", "sr0", c.kind, "", 16, 0, 17, 20, 0, 0,
                     c.size, 0, 0);
        // The blank after the text is compared as well, so a longer text with the same start would
        // fail.
        EXPECT_EQ(text(2, 17, static_cast<int>(c.text.size()) + 1), c.text + " ") << c.kind;
        EXPECT_EQ(pairAt(2, 17), 4);
    }
}

TEST_F(DiskPanelTest, SelectedRowPairsAndRates) {
    // After the label come its column and width, the column and width of the bar, used and total
    // bytes, the disk's size, and the read and write rates. The bar of 20 cells begins with its
    // bracket at column 23, so 95 % fills columns 24 to 42.
    drawDiskLine(term, thresholds(), 3, 80, true, "", "sdb", "hdd", "/mnt", 16, 6, 23, 20,
                 95 * kGiB, 100 * kGiB, 0, 1500, 2.5e6);
    EXPECT_EQ(text(3, 0, 1), ">");
    EXPECT_EQ(pairAt(3, 0), 20);
    EXPECT_EQ(text(3, 16, 6), "/mnt  ");
    EXPECT_EQ(pairAt(3, 16), 20);
    EXPECT_EQ(pairAt(3, 23), 20) << "bracket";
    EXPECT_EQ(pairAt(3, 24), 25) << "95 % run on a selected row";
    EXPECT_EQ(pairAt(3, 42), 25) << "19 of 20 cells";
    EXPECT_EQ(pairAt(3, 43), 20);
    EXPECT_EQ(text(3, 44, 14), "]             ")
        << "a usage text that would run under the rates is left out";
    // Rates are scaled by 1000, so 2.5e6 reads 2.5M. Sizes are scaled by 1024, as 500 * kGiB reads
    // 500.0G.
    EXPECT_EQ(text(3, 58, 22), "R 1.5K/s   W 2.5M/s   ") << "rates per second, one decimal";
    for (int c = 0; c < 80; ++c) EXPECT_NE(pairAt(3, c), 1) << "whole row highlighted, col " << c;

    erase();
    drawDiskLine(term, thresholds(), 3, 80, false, "", "sdb", "hdd", "", 16, 0, 17, 20, 50 * kGiB,
                 100 * kGiB, 0, 1234.5e9, 0);
    // Half full is below the warn level, so the run has the ok pair 13.
    EXPECT_EQ(pairAt(3, 18), 13);
    EXPECT_EQ(text(3, 58, 22), "R 1234.5G/s W 0B/s    ") << "a long rate widens its field";
}

// Narrow rows give up the bar, then the usage text; the rates are never
// drawn over another text.
TEST_F(DiskPanelTest, NarrowRowsDropTheBarThenTheUsage) {
    struct Case {
        int W;
        bool bar, usage;
    };
    const Case cases[] = {{80, true, true}, {70, false, true}, {55, false, false}};
    SysMetrics m;
    m.disks = {diskOf("vda", "hdd", {partOf("vda1", {mountOf("/", 150 * kGiB, 250 * kGiB)})})};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.W);
        erase();
        resize(10, c.W);
        // Each width starts from a fresh view model, so that selection or expansion cannot carry
        // over from the round before.
        ui.model = ViewModel{};
        reconcileDiskView(view(), m, 3);
        drawDiskPanel(term, view(), thresholds(), 2, c.W, 10, m, 3, 0, 0);
        const std::string row = rowText(2);
        // The kind tag has a bracket of its own, so the search for the bar's bracket starts behind
        // it.
        EXPECT_EQ(row.find('[', row.find("[hdd]") + 1) != std::string::npos, c.bar) << row;
        EXPECT_EQ(row.find("150.0G / 250.0G   60%") != std::string::npos, c.usage) << row;
        // rfind with position 0 is a test for "starts with": the rates must begin exactly 22
        // columns before the right edge, whatever else was dropped.
        EXPECT_EQ(row.substr(static_cast<size_t>(c.W - 22)).rfind("R 0B/s", 0), 0u) << row;
    }
}

TEST_F(DiskPanelTest, SelectionFollowsTheDiskByName) {
    SysMetrics m;
    m.disks = threeDisks();
    view().diskExpandedNames = {"sda"};
    view().diskSelName = "sda";
    // Partitions count from 0 and -1 means the disk's own row. With sda expanded the rows are sda,
    // sda1, sda2, so partition 1 is row 2.
    view().diskSelPart = 1; // sda2
    reconcileDiskView(view(), m, 10);
    drawDiskPanel(term, view(), thresholds(), 2, 80, 24, m, 10, 0, 0);
    EXPECT_EQ(view().diskSel, 2u);

    // A new disk in front moves the selection one row down in the same frame.
    m.disks.insert(m.disks.begin(), diskOf("nvme0n1", "nvme"));
    erase();
    reconcileDiskView(view(), m, 10);
    // The last argument is still 2, the selected row of the frame before. The marker is
    // nevertheless expected on screen row 2 + 3 = 5, so it has to come from the reconciled view.
    drawDiskPanel(term, view(), thresholds(), 2, 80, 24, m, 10, 0, 2);
    EXPECT_EQ(view().diskSel, 3u);
    EXPECT_EQ(text(5, 0, 8), ">  sda2 ");
    EXPECT_EQ(pairAt(5, 40), 20);
    EXPECT_NE(pairAt(4, 0), 20);

    // sda shrinks to one partition: its own row is selected.
    m.disks[1].parts.resize(1);
    // Partition 1 no longer exists, so the selection falls back to its disk, which is row 1 behind
    // nvme0n1.
    reconcileDiskView(view(), m, 10);
    drawDiskPanel(term, view(), thresholds(), 2, 80, 24, m, 10, 0, 3);
    EXPECT_EQ(view().diskSelPart, -1);
    EXPECT_EQ(view().diskSel, 1u);

    // sda vanishes: back to the first row.
    m.disks.erase(m.disks.begin() + 1);
    reconcileDiskView(view(), m, 10);
    drawDiskPanel(term, view(), thresholds(), 2, 80, 24, m, 10, 0, 1);
    EXPECT_EQ(view().diskSel, 0u);
}

// The expansion bits are kept by disk index, so they must be taken from the
// names again when the disks move: otherwise the disk that lands on an
// expanded disk's old place shows its partitions without being expanded.
TEST_F(DiskPanelTest, ExpansionFollowsTheDiskWhenDisksMove) {
    SysMetrics m;
    m.disks = threeDisks();
    view().diskExpandedNames = {"sda"};
    reconcileDiskView(view(), m, 10);
    drawDiskPanel(term, view(), thresholds(), 2, 80, 24, m, 10, 0, 0);
    // One row for sda, three for its partitions and one each for sdb and sdc.
    ASSERT_EQ(diskRowCount(view(), m), 6u);

    // In both cases sda moves from index 0 to index 1. The disk now at index 0 has to show "+",
    // and its partitions must not take up rows.
    struct Case {
        const char *what;
        std::vector<DiskTree> disks;
        uint64_t rows;
        std::vector<std::string> heads; // each row from column 1: marker, blank, name
    } cases[] = {
        {"sdb moved in front of sda",
         {threeDisks()[1], threeDisks()[0], threeDisks()[2]},
         6,
         {"+ sdb", "- sda", "  sda1", "  sda2", "  sda3", "  sdc"}},
        {"a new two-partition disk listed first",
         {diskOf("nvme0n1", "nvme", {partOf("nvme0n1p1"), partOf("nvme0n1p2")}), threeDisks()[0],
          threeDisks()[1], threeDisks()[2]},
         7,
         {"+ nvme0n1", "- sda", "  sda1", "  sda2", "  sda3", "+ sdb", "  sdc"}},
    };
    for (const auto &c : cases) {
        m.disks = c.disks;
        // The selection is put on the first disk, and the heads are compared from column 1, so the
        // selection mark in column 0 does not matter.
        view().diskSelName = m.disks[0].name;
        view().diskSelPart = -1;
        erase();
        reconcileDiskView(view(), m, 10);
        drawDiskPanel(term, view(), thresholds(), 2, 80, 24, m, 10, 0, 0);
        EXPECT_EQ(diskRowCount(view(), m), c.rows) << c.what;
        for (size_t i = 0; i < c.heads.size(); ++i) {
            const std::string &want = c.heads[i];
            EXPECT_EQ(text(2 + static_cast<int>(i), 1, static_cast<int>(want.size())), want)
                << c.what << ", row " << i;
        }
    }
}

TEST_F(DiskPanelTest, ScrollAndClampOfTheSelection) {
    SysMetrics m;
    m.disks = threeDisks();
    // No name is selected here, only a row number far beyond the three collapsed disks, so the
    // reconcile step has to limit it to the last row, 2.
    view().diskSel = 99;
    reconcileDiskView(view(), m, 2);
    drawDiskPanel(term, view(), thresholds(), 2, 80, 24, m, 2, 1, 99);
    EXPECT_EQ(text(2, 0, 6), " + sdb");
    EXPECT_EQ(text(3, 0, 6), ">  sdc") << "a selection past the end marks the last row";
    EXPECT_EQ(rowText(4), "");

    erase();
    reconcileDiskView(view(), SysMetrics{}, 3);
    drawDiskPanel(term, view(), thresholds(), 2, 80, 24, SysMetrics{}, 3, 0, 0);
    EXPECT_EQ(rowText(2), "no block devices");
    EXPECT_EQ(pairAt(2, 0), 4);

    erase();
    reconcileDiskView(view(), m, 5);
    // Five rows are asked for from row 22 on a 24-row screen, but only row 22 lies above the
    // footer.
    drawDiskPanel(term, view(), thresholds(), 22, 80, 24, m, 5, 0, 0);
    EXPECT_EQ(rowText(23), "") << "never on the footer row";
}

} // namespace
