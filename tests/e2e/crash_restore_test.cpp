// A crash of the full-screen display leaves a usable terminal: the normal
// screen, the cursor shown, no mouse reporting, input echoed again, and the
// message naming the report in the state folder.
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "e2e/tmux.h"

namespace {

namespace fs = std::filesystem;

TEST(CrashRun, TerminalIsPutBackAndTheReportNamed) {
    Tmux t(80, 24);
    ASSERT_TRUE(t.ok());
    t.line(Tmux::quote(TARN_BINARY) + "; echo EXIT=$?");
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) { return isTarnFrame(s, 80, 24); }))
        << t.text();
    // What the crash must undo.
    ASSERT_EQ(t.format("alternate_on"), "1");
    ASSERT_EQ(t.format("cursor_flag"), "0");
    ASSERT_EQ(t.format("mouse_any_flag"), "1");

    const pid_t pid = paneChildPid(t);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSEGV), 0);
    ASSERT_TRUE(t.waitForText("EXIT=139")) << t.text();

    EXPECT_EQ(t.format("alternate_on"), "0");
    EXPECT_EQ(t.format("cursor_flag"), "1");
    EXPECT_EQ(t.format("mouse_any_flag"), "0");
    const std::string state = (t.dir() / ".local/state/tarn").string();
    const std::string said = "tarn crashed (code 0x0000000B). See " + state + "/tarn-crash-";
    std::string joined; // the message may wrap at the pane's edge
    for (const std::string &row : t.screen()) joined += row;
    EXPECT_NE(joined.find(said), std::string::npos) << t.text();
    bool report = false;
    for (const auto &e : fs::directory_iterator(state))
        report |= e.path().filename().string().rfind("tarn-crash-", 0) == 0;
    EXPECT_TRUE(report);

    // Typed text is echoed and read by lines again.
    t.line("echo us''able");
    EXPECT_TRUE(t.waitForText("usable"));
    EXPECT_NE(t.text().find("echo us''able"), std::string::npos) << t.text();
}

} // namespace
