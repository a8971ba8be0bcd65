// A window too small for the chosen panel heights draws smaller panels but
// keeps the heights: they come back in a bigger window, after a restart as
// well as after a resize of the running program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/tmux.h"

namespace {

std::filesystem::path settingsPath(const Tmux &t) {
    return t.dir() / "config" / "tarn" / "tarn.conf";
}

std::string settingsText(const Tmux &t) {
    std::ifstream in(settingsPath(t));
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool hasLine(const std::string &text, const std::string &line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

void writeSettings(const Tmux &t, const std::string &text) {
    std::filesystem::create_directories(settingsPath(t).parent_path());
    std::ofstream(settingsPath(t)) << text;
}

ino_t settingsInode(const Tmux &t) {
    struct stat st {};
    if (::stat(settingsPath(t).c_str(), &st) != 0) return 0;
    return st.st_ino;
}

// Waits until tarn has quit (the shell prompts again) and has renamed a new
// settings file into place.
bool waitForSave(const Tmux &t, ino_t before) {
    return t.waitFor(
        [&](const Tmux::Screen &) { return settingsInode(t) != before && t.promptShown(); }, 20000);
}

// Heights of the CPU grid and of the Net panel (title included) as drawn:
// the grid is the rows of CPU cells (and group titles) between the CPU bar
// (and the sensor line) and "Mem"; the Net panel runs from its title to the
// row above the footer. -1 when the screen does not show them.
struct Heights {
    int cpu = -1;
    int net = -1;
};

Heights drawnHeights(const Tmux::Screen &s) {
    Heights h;
    int cpuRow = -1, memRow = -1, netRow = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        if (cpuRow < 0 && s[i].rfind("CPU[", 0) == 0) cpuRow = static_cast<int>(i);
        if (memRow < 0 && s[i].rfind("Mem [", 0) == 0) memRow = static_cast<int>(i);
        if (i > 0 && s[i].rfind("Net", 0) == 0 && s[i - 1].rfind("----", 0) == 0)
            netRow = static_cast<int>(i);
    }
    if (cpuRow >= 0 && memRow > cpuRow) {
        h.cpu = 0;
        for (int r = cpuRow + 1; r < memRow; ++r) {
            const std::string &row = s[static_cast<size_t>(r)];
            const bool sensors = row.rfind("  ", 0) == 0 && row.size() > 2;
            if (!row.empty() && !sensors && row.rfind("CPU grid", 0) != 0) ++h.cpu;
        }
    }
    if (netRow >= 0) h.net = static_cast<int>(s.size()) - 1 - netRow;
    return h;
}

bool showsHeights(const Tmux::Screen &s, int width, int height, int cpu, int net) {
    if (!isTarnFrame(s, width, height)) return false;
    const Heights h = drawnHeights(s);
    return h.cpu == cpu && h.net == net;
}

constexpr const char *kChosen = "cpu_h = 4\nnet_h = 5\n";

// The CPUs tarn shows: the cpuN lines of /proc/stat.
int machineCpus() {
    std::ifstream in("/proc/stat");
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.size() > 3 && line.rfind("cpu", 0) == 0 && std::isdigit(line[3])) ++n;
    return n;
}

// Rows of a grid of `chosen` rows W columns wide: no more than its CPUs
// fill (the column rule of the layout: as many columns as the rows need,
// at least two, at most one per 14 columns).
int gridRows(int chosen, int W) {
    const int n = machineCpus();
    const int fit = std::min((n + chosen - 1) / chosen, W / 14);
    const int ncols = fit > 1 ? fit : 2;
    return std::min(chosen, (n + ncols - 1) / ncols);
}

TEST(SmallWindow, ARunInA60x15WindowKeepsTheChosenHeightsForTheNextRun) {
    Tmux t(60, 15);
    ASSERT_TRUE(t.ok());
    writeSettings(t, kChosen);
    const ino_t first = settingsInode(t);
    t.line(std::string(TARN_BINARY));
    // 15 rows leave room for a CPU grid of 2 rows and the Net panel's title.
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) {
        return showsHeights(s, 60, 15, gridRows(2, 60), 1);
    })) << t.text();
    t.key("q");
    ASSERT_TRUE(waitForSave(t, first)) << settingsText(t);
    std::string saved = settingsText(t);
    EXPECT_TRUE(hasLine(saved, "cpu_h = 4")) << saved;
    EXPECT_TRUE(hasLine(saved, "net_h = 5")) << saved;

    t.resize(120, 40);
    const ino_t second = settingsInode(t);
    t.line(std::string(TARN_BINARY));
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) {
        return showsHeights(s, 120, 40, gridRows(4, 120), 5);
    })) << t.text();
    t.key("q");
    ASSERT_TRUE(waitForSave(t, second)) << settingsText(t);
    saved = settingsText(t);
    EXPECT_TRUE(hasLine(saved, "cpu_h = 4")) << saved;
    EXPECT_TRUE(hasLine(saved, "net_h = 5")) << saved;
}

TEST(SmallWindow, AResizeDownAndBackUpRestoresTheFullPanels) {
    Tmux t(120, 40);
    ASSERT_TRUE(t.ok());
    writeSettings(t, kChosen);
    const ino_t first = settingsInode(t);
    t.line(std::string(TARN_BINARY));
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) {
        return showsHeights(s, 120, 40, gridRows(4, 120), 5);
    })) << t.text();
    t.resize(60, 15);
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) {
        return showsHeights(s, 60, 15, gridRows(2, 60), 1);
    })) << t.text();
    t.resize(120, 40);
    ASSERT_TRUE(t.waitFor([](const Tmux::Screen &s) {
        return showsHeights(s, 120, 40, gridRows(4, 120), 5);
    })) << t.text();
    t.key("q");
    ASSERT_TRUE(waitForSave(t, first)) << settingsText(t);
    const std::string saved = settingsText(t);
    EXPECT_TRUE(hasLine(saved, "cpu_h = 4")) << saved;
    EXPECT_TRUE(hasLine(saved, "net_h = 5")) << saved;
}

} // namespace
