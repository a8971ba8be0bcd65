// Layout and theme survive a restart: change them with keys, quit, start
// again and find them restored from the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "e2e/tmux.h"

namespace {

std::string settingsText(const Tmux &t) {
    std::ifstream in(t.dir() / "config" / "tarn" / "tarn.conf");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool hasLine(const std::string &text, const std::string &line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

ino_t settingsInode(const Tmux &t) {
    struct stat st {};
    if (::stat((t.dir() / "config" / "tarn" / "tarn.conf").c_str(), &st) != 0) return 0;
    return st.st_ino;
}

// Waits until tarn has quit and replaced its settings file (the rewrite
// renames a new file into place, so the inode changes).
bool waitForSave(const Tmux &t, ino_t before) {
    for (int i = 0; i < 200; ++i) {
        if (settingsInode(t) != before && !isTarnFrame(t.screen(), 100, 30)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Sends raw bytes to the program in the pane, as a terminal reports the
// mouse: ESC [ M, then button, column and row, each offset by 32 (and the
// column and row counted from 1). The harness names its tmux socket after
// its scratch folder; send-keys -H passes the bytes through unchanged.
void mouseReport(const Tmux &t, int button, int col, int row) {
    char cmd[160];
    std::snprintf(cmd, sizeof cmd,
                  "tmux -L %s send-keys -t main -H 1b 5b 4d %x %x %x >/dev/null 2>&1",
                  t.dir().filename().c_str(), 32 + button, 33 + col, 33 + row);
    ASSERT_EQ(std::system(cmd), 0);
}

// Screen row of the divider above the Net panel's title.
int netDividerRow(const Tmux::Screen &s) {
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i].rfind("Net", 0) == 0 && s[i - 1].rfind("----", 0) == 0)
            return static_cast<int>(i) - 1;
    return -1;
}

bool footerSays(const Tmux::Screen &s, const std::string &focus) {
    return !s.empty() && s.back().find("focus: " + focus) != std::string::npos;
}

TEST(LayoutRestore, FocusHeightAndThemeComeBackAfterARestart) {
    Tmux t(100, 30);
    ASSERT_TRUE(t.ok());
    t.line(std::string(TARN_BINARY));
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) {
        return isTarnFrame(s, 100, 30) && footerSays(s, "Disk");
    })) << t.text();
    EXPECT_NE(t.screen().front().find("[default]"), std::string::npos) << t.text();

    t.key("Tab");
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) { return footerSays(s, "Net"); })) << t.text();
    t.key("+"); // Net focus: one row taller
    // The Net panel (title included) now ends right above the footer.
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) { return netDividerRow(s) == 30 - 1 - 3 - 1; }))
        << t.text();
    // Drag the divider up by two rows (button 1 press, movement with the
    // button held, release): the Net panel grows by two more.
    const int divider = netDividerRow(t.screen());
    mouseReport(t, 0, 5, divider);
    mouseReport(t, 32, 5, divider - 1);
    mouseReport(t, 3, 5, divider - 2);
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return netDividerRow(s) == divider - 2; }))
        << t.text();
    t.key("F10");
    // The themes load in name order, so the one after "default" is "forest".
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) {
        return s.front().find("[forest]") != std::string::npos;
    })) << t.text();
    t.key("q");
    ASSERT_TRUE(waitForSave(t, 0)) << settingsText(t);
    std::string saved = settingsText(t);
    EXPECT_TRUE(hasLine(saved, "focus = net")) << saved;
    EXPECT_TRUE(hasLine(saved, "net_h = 5")) << saved;
    EXPECT_EQ(std::filesystem::status(t.dir() / "config" / "tarn" / "tarn.conf").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Twelve theme files were written on the first start.
    int themes = 0;
    for (const auto &e :
         std::filesystem::directory_iterator(t.dir() / "config" / "tarn" / "themes"))
        themes += e.path().extension() == ".conf";
    EXPECT_EQ(themes, 12);

    // A line of the user's own survives the rewrite at the next exit.
    std::ofstream(t.dir() / "config" / "tarn" / "tarn.conf", std::ios::app) << "# kept = yes\n";

    const ino_t before = settingsInode(t);
    t.line(std::string(TARN_BINARY));
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) {
        return isTarnFrame(s, 100, 30) && footerSays(s, "Net") &&
               s.front().find("[forest]") != std::string::npos;
    })) << t.text();
    t.key("q");
    ASSERT_TRUE(waitForSave(t, before)) << settingsText(t);
    saved = settingsText(t);
    EXPECT_TRUE(hasLine(saved, "# kept = yes")) << saved;
    EXPECT_TRUE(hasLine(saved, "net_h = 5")) << saved;
    EXPECT_TRUE(hasLine(saved, "focus = net")) << saved;
    EXPECT_TRUE(hasLine(saved, "theme = forest")) << saved;
}

} // namespace
