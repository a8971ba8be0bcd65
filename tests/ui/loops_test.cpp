#include <gtest/gtest.h>

#include "app/app.h"
#include "app/loops.h"
#include "app/net_control.h"
#include "app/signals.h"
#include "gpu/gpu_monitor.h"
#include "metrics/host.h"
#include "metrics/sys_monitor.h"
#include "net/command.h"
#include "net/roles.h"
#include "net/store.h"
#include "screen.h"
#include "ui/terminal.h"
#include "ui/view_state.h"

namespace {

// A sampler over canned readers: two CPUs, one interface, an uptime that
// tells its samples apart.
ReaderSet cannedReaders() {
    ReaderSet r;
    auto clock = std::make_shared<int64_t>(0);
    r.monotonicNs = [clock] { return *clock += 250'000'000; };
    auto ticks = std::make_shared<uint64_t>(0);
    r.cpuTimes = [ticks](std::vector<CpuTimes> &out) {
        *ticks += 100;
        out.assign(3, CpuTimes{});
        for (CpuTimes &t : out) {
            t.user = *ticks;
            t.idle = *ticks;
        }
    };
    r.ccdGroups = [] {
        CpuGroup g;
        g.cpus = {0, 1};
        return std::vector<CpuGroup>{g};
    };
    r.memInfo = [] {
        MemInfo m;
        m.total = 1024;
        m.used = 512;
        return m;
    };
    r.loadAvg = [](double &a, double &b, double &c, int32_t &running, int32_t &total) {
        a = b = c = 0.5;
        running = 1;
        total = 10;
    };
    r.uptime = [] { return 4242.0; };
    r.netDev = [](std::vector<NetSample> &out) { out = {{"canned0", 1000, 2000}}; };
    r.diskSectors = [](std::vector<DiskSample> &out) { out.clear(); };
    r.fsMounts = [](std::vector<FsMount> &out) { out.clear(); };
    r.diskTree = [](const std::map<std::string, DiskStat> &, const std::vector<FsMount> &,
                    const std::vector<ZfsPool> &, std::vector<DiskTree> &out) { out.clear(); };
    r.cpuSensors = [] { return SensorInfo{}; };
    return r;
}

class LoopsTest : public ScreenTest {
protected:
    void TearDown() override {
        g_quit = 0;
        ScreenTest::TearDown();
    }

    // The loop's own screen records, not the fixture's.
    ViewState &view() { return app.ui.model.view; }

    App app;
};

MetricsSnapshot remoteSnap(int64_t time, bool ok, const std::string &host) {
    MetricsSnapshot s;
    s.time = time;
    s.ok = ok;
    s.host = host;
    s.error = ok ? "" : "connection refused";
    s.sys.uptime = static_cast<double>(time);
    return s;
}

TEST_F(LoopsTest, RemoteSnapshotsAreTakenByTheirTimeStamp) {
    app.status.remoteMode = true;
    app.status.remoteHost = "far";
    MetricsSnapshot shown;

    struct Step {
        const char *what;
        int64_t time;
        bool ok;
        std::string host;
        bool taken;
        std::string shownHost;
    };
    const Step steps[] = {
        {"failure before any good sample: titled with the target", 10, false, "", true, "far"},
        {"failure naming a host before any good sample", 11, false, "other", true, "far"},
        {"same time stamp again: nothing to draw", 11, false, "other", false, "far"},
        {"first good sample", 12, true, "box", true, "box"},
        {"failure after a good sample keeps the snapshot's host", 13, false, "box", true, "box"},
        {"empty host is replaced by the target", 14, true, "", true, "far"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        app.roles.store.publish(remoteSnap(s.time, s.ok, s.host));
        EXPECT_EQ(takeRemoteSnapshot(app, shown), s.taken);
        EXPECT_EQ(shown.host, s.shownHost);
        EXPECT_EQ(app.status.lastFetched, static_cast<uint64_t>(s.time));
        if (s.taken) {
            EXPECT_EQ(shown.time, s.time);
            EXPECT_EQ(shown.ok, s.ok);
            EXPECT_EQ(shown.sys.uptime, static_cast<double>(s.time));
        }
    }
    EXPECT_TRUE(app.status.remoteGotData);
}

TEST_F(LoopsTest, FrameTitle) {
    MetricsSnapshot s;
    s.host = "shown";
    EXPECT_EQ(frameTitle(app, s), "shown");
    s.host.clear();
    EXPECT_EQ(frameTitle(app, s), hostname());
    app.status.remoteMode = true;
    app.status.remoteHost = "far";
    EXPECT_EQ(frameTitle(app, s), "far");
}

TEST_F(LoopsTest, KeysOfTheLoop) {
    SysMonitor monitor(cannedReaders());
    monitor.update();
    const SysMetrics &sys = monitor.metrics();
    EXPECT_EQ(dispatchKey(app, ui::kKeyNone, monitor, sys), LoopKey::None);
    EXPECT_EQ(dispatchKey(app, 'q', monitor, sys), LoopKey::Quit);
    EXPECT_EQ(dispatchKey(app, 'Q', monitor, sys), LoopKey::Quit);

    view().netSel = view().netScroll = view().diskSel = view().diskScroll = view().cpuScroll = 3;
    view().netSelName = "canned0";
    EXPECT_EQ(dispatchKey(app, ui::kKeyResize, monitor, sys), LoopKey::Redraw);
    EXPECT_EQ(view().netSel + view().netScroll + view().diskSel + view().diskScroll +
                  view().cpuScroll,
              0u);
    EXPECT_EQ(view().netSelName, "canned0") << "names stay, so selections are found again";

    const Focus focus = view().focus;
    EXPECT_EQ(dispatchKey(app, '\t', monitor, sys), LoopKey::Redraw);
    EXPECT_NE(view().focus, focus) << "other keys go to the key handling";
}

TEST_F(LoopsTest, OpenedByF1HAndQuestionMarkAndClosedByTheNextKeyAlone) {
    SysMonitor monitor(cannedReaders());
    monitor.update();
    const SysMetrics &sys = monitor.metrics();
    for (int open : std::initializer_list<int>{ui::kKeyF1, 'h', '?'}) {
        for (int next : std::initializer_list<int>{'\t', 'q', 'x', ui::kKeyF10}) {
            SCOPED_TRACE(std::to_string(open) + " then " + std::to_string(next));
            app.ui.model = ViewModel{};
            EXPECT_EQ(dispatchKey(app, open, monitor, sys), LoopKey::Redraw);
            EXPECT_TRUE(view().helpShown);
            EXPECT_EQ(dispatchKey(app, ui::kKeyNone, monitor, sys), LoopKey::None);
            EXPECT_TRUE(view().helpShown) << "no key, still open";
            EXPECT_EQ(dispatchKey(app, next, monitor, sys), LoopKey::Redraw) << "q does not quit";
            EXPECT_FALSE(view().helpShown);
            EXPECT_EQ(view().focus, kFocusDisk) << "the closing key does nothing else";
        }
    }
    EXPECT_EQ(dispatchKey(app, 'q', monitor, sys), LoopKey::Quit) << "closed: keys work again";
}

TEST_F(LoopsTest, HeadlessLoopRunsCommandsSamplesAndPublishes) {
    GpuSources sources;
    sources.adapterRoot = TARN_FIXTURES_DIR "/drm-amdgpu";
    GpuMonitor gpu(sources);
    gpu.init({});
    SysMonitor monitor(cannedReaders());
    app.roles.cmdQueue.push(Command{"quit", {}});
    EXPECT_EQ(runHeadlessLoop(app, monitor, gpu, false), 0);
    EXPECT_EQ(g_quit, 1);
    const MetricsSnapshot s = app.roles.store.get();
    EXPECT_EQ(s.sys.uptime, 4242.0) << "one sample was taken and published";
    EXPECT_EQ(s.host, hostname());
    ASSERT_EQ(s.sys.net.size(), 1u);
    EXPECT_EQ(s.sys.net[0].name, "canned0");
    EXPECT_FALSE(s.gpus.empty()) << "the GPU monitor was updated too";
}

TEST_F(LoopsTest, HeadlessRemoteModeDoesNotSample) {
    GpuMonitor gpu;
    SysMonitor monitor(cannedReaders());
    app.status.remoteMode = true;
    app.roles.cmdQueue.push(Command{"quit", {}});
    EXPECT_EQ(runHeadlessLoop(app, monitor, gpu, false), 0);
    EXPECT_EQ(app.roles.store.get().sys.uptime, 0.0);
}

// The panel's table reads are spaced by what the last one cost: a second at
// least, 1000 times the cost on a big table, three seconds at most.
TEST(TableReadGap, GrowsWithTheCostBetweenOneAndThreeSeconds) {
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    const struct {
        const char *what;
        std::chrono::nanoseconds cost;
        std::chrono::nanoseconds gap;
    } cases[] = {
        {"free", microseconds(0), milliseconds(1000)},
        {"a small table", microseconds(300), milliseconds(1000)},
        {"exactly the shortest", microseconds(1000), milliseconds(1000)},
        {"a big table", microseconds(2000), milliseconds(2000)},
        {"exactly the longest", microseconds(3000), milliseconds(3000)},
        {"a huge table", milliseconds(40), milliseconds(3000)},
    };
    for (const auto &c : cases) EXPECT_EQ(tableReadGap(c.cost), c.gap) << c.what;
}

} // namespace
