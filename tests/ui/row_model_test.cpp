/*
 * Checks how a sample and the view state become the rows of the Net and Disk panels, without any
 * drawing. For interfaces it covers the order, by traffic or by the user's list. For disks it
 * covers the mapping between a flat row number and a disk or partition, which depends on the
 * expansion flags in the view. The label tests at the end cover the short texts for roles and
 * mounts.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "ui/row_model.h"
#include "ui/view_state.h"

namespace {

// Each test gets a new fixture and so a default view. view() and v are the same object: tests
// change it through the first and pass the second to the functions.
class RowModelTest : public ::testing::Test {
protected:
    ViewState &view() { return v; }
    ViewState v;
};

// Reduces the pointer list to names so that a failed comparison prints something readable. The
// interfaces pointed to must still be alive, and the pointers must not be null.
std::vector<std::string> names(const std::vector<const NetIface *> &list) {
    std::vector<std::string> out;
    for (const NetIface *n : list) out.push_back(n->name);
    return out;
}

// The key is received plus sent: b has 300, c 20 and a 10. The sample order a, b, c must not show
// through.
TEST_F(RowModelTest, NetListBusiestFirstWithoutUserOrder) {
    SysMetrics m;
    m.net = {ifaceOf("a", 10, 0), ifaceOf("b", 100, 200), ifaceOf("c", 0, 20)};
    EXPECT_EQ(names(netDisplayList(v, m)), (std::vector<std::string>{"b", "c", "a"}));
    // Totals that overflow a narrower sum still compare as 64-bit.
    m.net = {ifaceOf("small", 1, 0), ifaceOf("huge", uint64_t{1} << 40, uint64_t{1} << 40)};
    // The huge total is 2^41, whose low 32 bits are all zero; a 32-bit sum would rank it below the
    // 1 of the small interface.
    EXPECT_EQ(names(netDisplayList(v, m)), (std::vector<std::string>{"huge", "small"}));
}

// Busiest first, equal totals in sample order, for short lists and long
// ones alike: the order a stable sort gives.
TEST_F(RowModelTest, NetListKeepsTheSampleOrderOfEqualTotals) {
    // A fixed start value gives the same traffic figures on each run. It must not be zero, since
    // the shifts and xors below would then yield zero for ever.
    uint64_t x = 0x2545F4914F6CDD1Dull;
    for (size_t n :
         {size_t{1}, size_t{2}, size_t{5}, size_t{31}, size_t{32}, size_t{33}, size_t{60}}) {
        SysMetrics m;
        for (size_t i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The two remainders allow only the totals 0 to 5, so from seven interfaces on a tie
            // is certain.
            m.net.push_back(ifaceOf("if" + std::to_string(i), x % 4, (x >> 8) % 3)); // many ties
        }
        std::vector<const NetIface *> want;
        // Addresses are taken only after the last push_back, because growing the vector would
        // leave them dangling.
        for (const NetIface &ni : m.net) want.push_back(&ni);
        std::stable_sort(want.begin(), want.end(), [](const NetIface *a, const NetIface *b) {
            return a->rxTotal + a->txTotal > b->rxTotal + b->txTotal;
        });
        EXPECT_EQ(names(netDisplayList(v, m)), names(want)) << n << " interfaces";
    }
}

// Once a user order exists, traffic no longer counts: wlan0 has by far the largest total but stays
// last in the first case. Listed names that are not in the sample, such as gone0, are skipped, and
// unlisted interfaces follow in sample order.
TEST_F(RowModelTest, NetListUserOrderFirstThenSampleOrder) {
    SysMetrics m;
    m.net = {ifaceOf("eth0", 5, 5), ifaceOf("eth1", 0, 0), ifaceOf("wlan0", 900, 900)};
    view().netOrder = {"gone0", "eth1"};
    EXPECT_EQ(names(netDisplayList(v, m)), (std::vector<std::string>{"eth1", "eth0", "wlan0"}));
    view().netOrder = {"wlan0", "eth0", "eth1"};
    EXPECT_EQ(names(netDisplayList(v, m)), (std::vector<std::string>{"wlan0", "eth0", "eth1"}));
    // A name listed twice takes its interface once.
    view().netOrder = {"eth1", "eth1"};
    EXPECT_EQ(names(netDisplayList(v, m)), (std::vector<std::string>{"eth1", "eth0", "wlan0"}));
    m.net.clear();
    EXPECT_TRUE(netDisplayList(v, m).empty());
}

// The expected answer for one flat row. A disk's own row has kNoRow as its partition, and a row
// past the end has it in both places.
struct RowCase {
    uint64_t row;
    bool isPart;
    uint64_t disk, part;
};

// The first disk expands to its own row plus three partitions, the other two keep one row each: 4
// + 1 + 1 = 6.
TEST_F(RowModelTest, DiskRowsOfExpandedCollapsedAndSinglePartitionDisks) {
    SysMetrics m;
    m.disks = threeDisks();
    EXPECT_EQ(diskRowCount(v, m), 3u) << "nothing expanded";
    view().diskExpanded = {true, false, true}; // sdc has one partition: never expands
    EXPECT_EQ(diskRowCount(v, m), 6u);
    const RowCase cases[] = {
        {0, false, 0, kNoRow},
        {1, true, 0, 0},
        {2, true, 0, 1},
        {3, true, 0, 2},
        {4, false, 1, kNoRow},
        {5, false, 2, kNoRow},
        {6, false, kNoRow, kNoRow},
        {1000, false, kNoRow, kNoRow},
    };
    for (const RowCase &c : cases) {
        // 77 is not an expected result, so a call that leaves an output unwritten is noticed, also
        // for rows past the end.
        uint64_t disk = 77, part = 77;
        EXPECT_EQ(diskRowInfo(v, m, c.row, disk, part), c.isPart) << "row " << c.row;
        EXPECT_EQ(disk, c.disk) << "row " << c.row;
        EXPECT_EQ(part, c.part) << "row " << c.row;
    }
    EXPECT_EQ(diskFirstRow(v, m, 1), 4u);
    EXPECT_EQ(diskFirstRow(v, m, 2), 5u);
    EXPECT_TRUE(diskShowsParts(v, m, 0));
    EXPECT_FALSE(diskShowsParts(v, m, 2));
    // An index beyond both the disk list and the flags answers false.
    EXPECT_FALSE(diskShowsParts(v, m, 9));
}

// The view can hold more expansion flags than the sample has disks. Such a flag adds no row, and
// both outputs must still change from 0 to kNoRow, since 0 would name a first disk.
TEST_F(RowModelTest, NoDisksHaveNoRows) {
    SysMetrics m;
    view().diskExpanded = {true};
    uint64_t disk = 0, part = 0;
    EXPECT_EQ(diskRowCount(v, m), 0u);
    EXPECT_FALSE(diskRowInfo(v, m, 0, disk, part));
    EXPECT_EQ(disk, kNoRow);
    EXPECT_EQ(part, kNoRow);
}

// Only log, logs and spares are renamed; the other roles here pass through unchanged. A partition
// shows its first mount and the number of further ones, so three mounts read "C: +2", and the role
// is used only when there is no mount.
TEST(DiskLabels, RoleAndPartitionLabels) {
    const std::pair<const char *, const char *> roles[] = {
        {"log", "SLOG"},    {"logs", "SLOG"},         {"spares", "spare"},
        {"swap", "swap"},   {"cache", "cache"},       {"special", "special"},
        {"dedup", "dedup"}, {"metadata", "metadata"}, {"other", "other"},
        {"", ""},
    };
    for (const auto &[in, out] : roles) EXPECT_EQ(roleLabel(in), out) << in;

    EXPECT_EQ(partLabel(partOf("p")), "");
    EXPECT_EQ(partLabel(partOf("p", {mountOf("D:", 0, 1)})), "D:");
    EXPECT_EQ(partLabel(partOf("p", {mountOf("D:", 0, 1), mountOf("E:", 0, 1)})), "D: +1");
    EXPECT_EQ(
        partLabel(partOf("p", {mountOf("C:", 0, 1), mountOf("E:", 0, 1), mountOf("F:", 0, 1)})),
        "C: +2");
    DiskPartition cache = partOf("p");
    cache.role = "logs";
    EXPECT_EQ(partLabel(cache), "SLOG") << "without a mount the role labels the partition";
    cache.mounts = {mountOf("/x", 0, 1)};
    EXPECT_EQ(partLabel(cache), "/x");
}

} // namespace
