// The texts of the crash and abort reports, built without allocation.
#include <gtest/gtest.h>

#include <string>

#include "app/crash_text.h"

namespace {

std::string str(const Text &t) {
    // Copies by len rather than up to a terminator, so a wrong length shows up in the comparisons.
    return std::string(t.data, t.len);
}

TEST(CrashText, RegistersFourToALineAndTheRestOnTheLast) {
    const CrashReg regs[] = {{"RAX", 0x1},    {"RBX", 0xAB}, {"RCX", 0},
                             {"RDX", 0xFFFF}, {"RSI", 0x10}, {"RDI", 0x2}};
    std::string lines;
    for (size_t i = 0; i < 6;) {
        Text t;
        // The result is the index of the next register to print: 0 gives 4, then 4 gives 6, which
        // ends the loop.
        const size_t next = registerLine(t, regs, 6, i);
        // Without progress the loop would never end, so this stops the test.
        ASSERT_GT(next, i);
        i = next;
        lines += str(t);
    }
    EXPECT_EQ(lines, "RAX=1 RBX=AB RCX=0 RDX=FFFF\nRSI=10 RDI=2\n");
}

TEST(CrashText, ReportLinesAndMessages) {
    Text head;
    crashReportHead(head, 11, 0xdead);
    EXPECT_EQ(str(head), "tarn crashed\ncode=0x0000000B addr=0xdead\n");

    Text log;
    putLogPrefix(log, 0, 3600); // 1970-01-01 00:00:00 UTC seen one hour east
    // Appends after the prefix already in log, so the two calls must keep this order.
    crashLogLine(log, 7, 0);
    EXPECT_EQ(str(log), "[1970-01-01 01:00:00] === CRASH === code=0x00000007 addr=0x0\n");

    Text msg;
    crashMessage(msg, 8, "tarn-crash-19700101-010000.log");
    EXPECT_EQ(
        str(msg),
        "\ntarn crashed (code 0x00000008). See tarn-crash-19700101-010000.log for details.\n");

    Text withLog, without;
    abortMessage(withLog, "tarn.log");
    abortMessage(without, "");
    EXPECT_EQ(str(withLog), "tarn aborted. See tarn.log for details.\n");
    EXPECT_EQ(str(without), "tarn aborted.\n");
}

TEST(CrashText, AFullBufferDropsTheRest) {
    Text t;
    const std::string big(2000, 'x');
    t.put(big.c_str());
    // The last byte is kept for the terminator, so len stops one short of the size.
    EXPECT_EQ(t.len, sizeof(t.data) - 1);
    EXPECT_EQ(t.data[t.len], '\0');
}

} // namespace
