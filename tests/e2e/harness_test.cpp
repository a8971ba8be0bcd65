// The harness itself: it must see what is on the pane and notice a frame
// that is not there, or the end-to-end runs would prove nothing.
#include <gtest/gtest.h>

#include "e2e/tmux.h"

namespace {

TEST(TmuxHarness, SeesTypedOutputAndThePaneSize) {
    Tmux t(50, 10);
    ASSERT_TRUE(t.ok());
    t.line("echo harness-$((6*7))");
    EXPECT_TRUE(t.waitForText("harness-42"));
    EXPECT_EQ(t.screen().size(), 10u);
    t.resize(60, 12);
    EXPECT_TRUE(t.waitFor([](const Tmux::Screen &s) { return s.size() == 12; }));
}

TEST(TmuxHarness, NoticesAFrameThatIsNotThere) {
    Tmux t(80, 24);
    ASSERT_TRUE(t.ok());
    // Something that draws a header-like first line but never a footer.
    t.line("clear; printf 'tarn@fake   Uptime\\n'; sleep 30");
    ASSERT_TRUE(t.waitForText("tarn@fake"));
    EXPECT_FALSE(t.waitFor([](const Tmux::Screen &s) { return isTarnFrame(s, 80, 24); }, 1500));
    EXPECT_FALSE(t.waitForText("text that nobody printed", 500));
    t.key("C-c");
}

TEST(TmuxHarness, FramePredicateWantsHeaderFooterAndSize) {
    Tmux::Screen frame(24, "");
    frame.front() = "tarn@vm   Uptime: 1:00:00";
    frame.back() = "  tarn | focus: Disk | Tab";
    EXPECT_TRUE(isTarnFrame(frame, 80, 24));
    EXPECT_FALSE(isTarnFrame(frame, 80, 25)) << "wrong height";
    Tmux::Screen noFooter = frame;
    noFooter.back() = "";
    EXPECT_FALSE(isTarnFrame(noFooter, 80, 24));
    Tmux::Screen noHeader = frame;
    noHeader.front() = "$ tarn";
    EXPECT_FALSE(isTarnFrame(noHeader, 80, 24));
}

} // namespace
