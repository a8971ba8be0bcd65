// A frame drawn over the previous one, where only the rows that changed are
// written again, leaves the same cells as the frame drawn on a blank screen.
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "screen.h"
#include "ui/draw.h"

namespace {

class PartialRedrawTest : public ScreenTest {
protected:
    // Every cell as text: its characters, attributes and colour pair.
    static std::vector<std::string> cells() {
        std::vector<std::string> rows;
        for (int r = 0; r < height(); ++r) {
            std::string row;
            for (int c = 0; c < width(); ++c) {
                cchar_t cell{};
                wchar_t chars[CCHARW_MAX + 1] = {};
                attr_t attrs = 0;
                short pair = 0;
                if (mvin_wch(r, c, &cell) == OK) getcchar(&cell, chars, &attrs, &pair, nullptr);
                for (const wchar_t *p = chars; *p; ++p) row += std::to_string(*p) + ",";
                row += "/" + std::to_string(attrs & ~A_COLOR) + "/" + std::to_string(pair) + " ";
            }
            rows.push_back(row);
        }
        return rows;
    }
};

struct Step {
    const char *what;
    std::function<void(UiState &, SysMetrics &, std::vector<GpuInfo> &)> change;
};

TEST_F(PartialRedrawTest, EveryFrameMatchesTheFrameDrawnWhole) {
    GpuInfo gpu;
    gpu.name = "Test GPU";
    gpu.util = 40;
    gpu.memUsed = 1u << 30;
    gpu.memTotal = 4u << 30;
    const std::vector<Step> steps = {
        {"first frame", [](UiState &, SysMetrics &, std::vector<GpuInfo> &) {}},
        {"the same sample again", [](UiState &, SysMetrics &, std::vector<GpuInfo> &) {}},
        {"one CPU busier",
         [](UiState &, SysMetrics &m, std::vector<GpuInfo> &) { m.cpus[3] = busyUsage(95); }},
        {"a status message", [](UiState &u, SysMetrics &,
                                std::vector<GpuInfo> &) { u.status.statusMsg = "saved settings"; }},
        {"help shown",
         [](UiState &u, SysMetrics &, std::vector<GpuInfo> &) { u.model.view.helpShown = true; }},
        {"help closed",
         [](UiState &u, SysMetrics &, std::vector<GpuInfo> &) { u.model.view.helpShown = false; }},
        {"focus on Net, more interfaces than rows",
         [](UiState &u, SysMetrics &m, std::vector<GpuInfo> &) {
             u.model.view.focus = Focus::Net;
             for (int i = 1; i < 6; ++i)
                 m.net.push_back(ifaceOf("eth" + std::to_string(i), 1000u * i, 10u * i));
         }},
        {"a wide name",
         [](UiState &, SysMetrics &m, std::vector<GpuInfo> &) {
             m.net[0].name = "\xe7\xbd\x91\xe7\xbb\x9c"
                             "0";
         }},
        {"a GPU appears", [gpu](UiState &, SysMetrics &, std::vector<GpuInfo> &g) { g = {gpu}; }},
        {"grid collapsed, disk gone",
         [](UiState &u, SysMetrics &m, std::vector<GpuInfo> &) {
             u.model.view.cpuCollapsed = true;
             m.disks.clear();
         }},
        {"larger screen",
         [](UiState &, SysMetrics &, std::vector<GpuInfo> &) { resizeterm(30, 100); }},
        {"three disks back, grid open",
         [](UiState &u, SysMetrics &m, std::vector<GpuInfo> &) {
             u.model.view.cpuCollapsed = false;
             m.disks = threeDisks();
         }},
        {"a row written between frames",
         [this](UiState &, SysMetrics &, std::vector<GpuInfo> &) {
             ui::clearRow(term, 6);
             ui::plain(term, 6, 0, "typed into a prompt");
         }},
        {"remote view waiting",
         [](UiState &u, SysMetrics &, std::vector<GpuInfo> &) {
             u.status.remote = true;
             u.status.remoteHost = "far";
         }},
        {"remote data arrived",
         [](UiState &u, SysMetrics &, std::vector<GpuInfo> &) { u.status.remoteGotData = true; }},
        {"smaller screen",
         [](UiState &, SysMetrics &, std::vector<GpuInfo> &) { resizeterm(20, 60); }},
    };

    // The same steps twice: drawn over the frame before, then each frame on
    // a blank screen.
    std::vector<std::vector<std::string>> over, whole;
    for (bool blankFirst : {false, true}) {
        resize(24, 80);
        UiState state;
        SysMetrics m = smallMachine();
        std::vector<GpuInfo> gpus;
        for (const Step &s : steps) {
            s.change(state, m, gpus);
            if (blankFirst) erase();
            showFrame(term, state, m, gpus, "box", true, "");
            (blankFirst ? whole : over).push_back(cells());
        }
    }
    ASSERT_EQ(over.size(), whole.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        ASSERT_EQ(over[i].size(), whole[i].size());
        for (size_t r = 0; r < over[i].size(); ++r)
            EXPECT_EQ(over[i][r], whole[i][r]) << "row " << r;
    }
}

} // namespace
