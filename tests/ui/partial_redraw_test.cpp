// A frame drawn over the previous one, of which only the cells that changed
// are sent, leaves the terminal showing the same cells as the frame drawn on
// a cleared screen. The terminal is a model that applies the bytes the back
// end writes, so the check covers what goes to a real terminal.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "screen.h"
#include "ui/draw.h"
#include "vt_model.h"

namespace {

class PartialRedrawTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        out_ = std::tmpfile();
        in_ = std::fopen("/dev/null", "r");
        ASSERT_NE(out_, nullptr);
        vt_ = std::make_unique<ui::Terminal>();
        ASSERT_TRUE(vt_->openOn("xterm-256color", out_, in_));
        ui::initColors(*vt_, ui::ThemeList{});
    }
    void TearDown() override {
        vt_.reset();
        std::fclose(out_);
        std::fclose(in_);
    }

    // Both the terminal and the model change size.
    void resizeBoth(int rows, int cols) {
        vt_->resizeTo(rows, cols);
        model_.resize(rows, cols);
    }
    // What the terminal was sent since the last call, applied to the model.
    void takeOutput() {
        std::fflush(out_);
        std::string bytes;
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::pread(::fileno(out_), buf, sizeof buf, read_)) > 0) {
            bytes.append(buf, static_cast<size_t>(n));
            read_ += n;
        }
        model_.apply(bytes);
    }
    // Every cell the model shows as text: characters, colours, bold.
    std::vector<std::string> cells() const {
        std::vector<std::string> rows;
        for (int r = 0; r < model_.rows(); ++r) {
            std::string row;
            for (int c = 0; c < model_.cols(); ++c) {
                const VtModel::Cell &cell = model_.at(r, c);
                row += cell.text + "/" + std::to_string(cell.fg) + "/" + std::to_string(cell.bg) +
                       (cell.bold ? "/b " : "/ ");
            }
            rows.push_back(row);
        }
        return rows;
    }
    // The frame's cells as the terminal should show them.
    std::vector<std::string> frameCells() const {
        std::vector<std::string> rows;
        int h = 0, w = 0;
        vt_->size(h, w);
        for (int r = 0; r < h; ++r) {
            std::string row;
            for (int c = 0; c < w; ++c) {
                std::string text;
                int pair = 0, fg = -1, bg = -1;
                bool bold = false;
                vt_->cellAt(r, c, text, pair, bold);
                vt_->pairColors(pair, fg, bg);
                row += text + "/" + std::to_string(fg) + "/" + std::to_string(bg) +
                       (bold ? "/b " : "/ ");
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::unique_ptr<ui::Terminal> vt_;
    VtModel model_;
    FILE *out_ = nullptr;
    FILE *in_ = nullptr;
    off_t read_ = 0;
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
         [this](UiState &, SysMetrics &, std::vector<GpuInfo> &) { resizeBoth(30, 100); }},
        {"three disks back, grid open",
         [](UiState &u, SysMetrics &m, std::vector<GpuInfo> &) {
             u.model.view.cpuCollapsed = false;
             m.disks = threeDisks();
         }},
        {"a row written between frames",
         [this](UiState &, SysMetrics &, std::vector<GpuInfo> &) {
             ui::clearRow(*vt_, 6);
             ui::plain(*vt_, 6, 0, "typed into a prompt");
         }},
        {"remote view waiting",
         [](UiState &u, SysMetrics &, std::vector<GpuInfo> &) {
             u.status.remote = true;
             u.status.remoteHost = "far";
         }},
        {"remote data arrived",
         [](UiState &u, SysMetrics &, std::vector<GpuInfo> &) { u.status.remoteGotData = true; }},
        {"smaller screen",
         [this](UiState &, SysMetrics &, std::vector<GpuInfo> &) { resizeBoth(20, 60); }},
    };

    // The same steps twice: drawn over the frame before, then each frame on
    // a cleared screen.
    std::vector<std::vector<std::string>> over, whole;
    for (bool blankFirst : {false, true}) {
        resizeBoth(24, 80);
        UiState state;
        SysMetrics m = smallMachine();
        std::vector<GpuInfo> gpus;
        for (const Step &s : steps) {
            s.change(state, m, gpus);
            if (blankFirst) vt_->clear();
            showFrame(*vt_, state, m, gpus, "box", true, "");
            takeOutput();
            SCOPED_TRACE(s.what);
            EXPECT_EQ(model_.unexpected(), "");
            const std::vector<std::string> shown = cells();
            EXPECT_EQ(shown, frameCells()) << "the terminal shows the frame";
            (blankFirst ? whole : over).push_back(shown);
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
