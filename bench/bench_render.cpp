// Cost of drawing one frame: layout, every panel and the refresh that
// sends the changed cells (to /dev/null), with 64 CPUs in two groups,
// 8 disks and 10 interfaces. "Changing" varies every figure per frame as a
// busy machine does; "Steady" redraws the same sample.
#include <clocale>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_screen.h"
#include "metrics/model.h"
#include "ui/draw.h"
#include "ui/render.h"
#include "ui/terminal.h"
#include "ui/theme.h"
#include "ui/view_state.h"

namespace {

SysMetrics busyMachine(int tick) {
    // A 64-bit constant keeps products such as 2000 * G from overflowing int.
    const uint64_t G = uint64_t{1} << 30;
    SysMetrics m;
    for (int i = 0; i < 64; ++i) {
        CpuUsage u;
        // User stays at 89 or below and system at 9 or below, so idle is at least 2 and the three
        // add up to 100. CPU 0 at tick 1 gets 13, 1 and 86.
        u.user = (i * 7 + tick * 13) % 90;
        u.system = (i + tick) % 10;
        u.idle = 100 - u.user - u.system;
        m.cpus.push_back(u);
    }
    m.agg.user = 30 + tick % 20;
    m.agg.system = 8;
    m.agg.irq = 1;
    for (int g = 0; g < 2; ++g) {
        CpuGroup grp;
        grp.label = "CCD" + std::to_string(g);
        // Group 0 takes CPUs 0 to 31 and group 1 takes 32 to 63, so each of the 64 CPUs belongs to
        // exactly one group. Changing the CPU count means changing these bounds too.
        for (uint32_t c = 0; c < 32; ++c) grp.cpus.push_back(g * 32 + c);
        m.groups.push_back(grp);
    }
    m.mem.total = 64ull * 1024 * 1024;
    m.mem.used = (20ull + tick % 10) * 1024 * 1024;
    m.mem.swapTotal = 8ull * 1024 * 1024;
    m.mem.swapFree = 7ull * 1024 * 1024;
    m.load = {1.5, 1.2, 0.9};
    m.procsRunning = 3;
    m.procsTotal = 412;
    m.uptime = 86400 + tick;
    m.sensors.hasTemp = true;
    m.sensors.tempC = 55 + tick % 5;
    for (int d = 0; d < 8; ++d) {
        DiskTree disk;
        disk.name = "nvme" + std::to_string(d) + "n1";
        disk.type = "nvme";
        disk.size = 2000 * G;
        // The remainder moves with the tick: disk 0 reads at 0 on tick 0 and at 1e6 on tick 1,
        // while disk 6 goes from 6e6 to 0.
        disk.readRate = 1e6 * ((d + tick) % 7);
        disk.writeRate = 2e5 * ((d * 3 + tick) % 5);
        for (int p = 0; p < 2; ++p) {
            DiskPartition part;
            part.name = disk.name + "p" + std::to_string(p + 1);
            part.size = 1000 * G;
            part.mounts.push_back(
                {"/dev/" + part.name, "/mnt/" + part.name, "ext4", (100 + 10 * d) * G, 1000 * G});
            disk.parts.push_back(part);
        }
        m.disks.push_back(disk);
    }
    for (int n = 0; n < 10; ++n) {
        NetIface ni;
        ni.name = "eth" + std::to_string(n);
        ni.rxRate = 1e5 * ((n + tick) % 9);
        ni.txRate = 3e4 * ((n * 2 + tick) % 7);
        ni.rxTotal = (uint64_t{1} << 30) * (n + 1) + uint64_t(tick) * 1000;
        ni.txTotal = (uint64_t{1} << 28) * (n + 1) + uint64_t(tick) * 300;
        m.net.push_back(ni);
    }
    return m;
}

void drawFrames(benchmark::State &state, bool changing) {
    ui::Terminal *screen = openScreen();
    if (!screen) {
        state.SkipWithError("no terminal");
        return;
    }
    ui::Terminal &term = *screen;
    UiState ui;
    // These names must match ones that busyMachine builds, so that the expanded disks exist in the
    // sample.
    ui.model.view.diskExpandedNames = {"nvme0n1", "nvme1n1"};
    // The first argument is the number of rows and the second the number of columns, so {24, 80}
    // is the classic terminal size.
    term.resizeTo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Both samples are built before the loop, so the timing covers drawing and not the making of
    // figures.
    SysMetrics frames[2] = {busyMachine(0), busyMachine(1)};
    const std::vector<GpuInfo> gpus;
    int tick = 0;
    for (auto _ : state) {
        // When changing, the low bit of tick alternates between samples 0 and 1, so each frame
        // differs from the one before and the refresh has cells to send. Otherwise sample 0 is
        // drawn each time.
        const SysMetrics &m = frames[changing ? (tick++ & 1) : 0];
        showFrame(term, ui, m, gpus, "benchhost", true, "");
    }
    // One item is one frame, so the reported items per second are frames per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_RenderChanging(benchmark::State &state) {
    drawFrames(state, true);
}
void BM_RenderSteady(benchmark::State &state) {
    drawFrames(state, false);
}

} // namespace

BENCHMARK(BM_RenderChanging)->Args({24, 80})->Args({60, 200})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderSteady)->Args({24, 80})->Args({60, 200})->Unit(benchmark::kMicrosecond);
