// The fleet table at 10 000 hosts, piece by piece: what the relay spends on
// one /api/fleet document, what the viewer spends on each period's fetch
// (reading the document, ordering the rows) and on one frame at 120x40;
// and the /metrics text of 10 000 small agents.
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "agent_snapshot.h"
#include "bench_screen.h"
#include "big_snapshot.h"
#include "net/fleet.h"
#include "net/host_routes.h"
#include "net/host_store.h"
#include "ui/draw.h"
#include "ui/fleet_view.h"
#include "ui/terminal.h"
#include "ui/theme.h"
#include "ui/view_state.h"

namespace {

// N hosts as the relay's store hands them out: one large machine's snapshot
// under N names, figures varied per host.
std::vector<HostCopy> fleetOf(int n) {
    std::vector<HostCopy> hosts;
    hosts.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        MetricsSnapshot s = bigSnapshot();
        char name[32];
        std::snprintf(name, sizeof name, "host-%05d", i);
        s.host = name;
        s.sys.agg.idle = (i * 37) % 100;
        s.sys.load[0] = (i % 13) * 0.5;
        HostCopy h;
        h.snap = std::make_shared<const MetricsSnapshot>(std::move(s));
        h.status.host = name;
        h.status.age = (i % 50) * 0.1;
        h.status.stale = i % 97 == 0;
        h.status.pushes = static_cast<uint64_t>(i);
        hosts.push_back(std::move(h));
    }
    return hosts;
}

void BM_FleetDocument(benchmark::State &state) {
    const std::vector<HostCopy> hosts = fleetOf(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string doc = fleetJson(hosts);
        bytes = doc.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["doc_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FleetDocument)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FleetRead(benchmark::State &state) {
    const std::string doc = fleetJson(fleetOf(static_cast<int>(state.range(0))));
    std::vector<FleetRow> rows;
    for (auto _ : state) {
        const bool ok = fleetFromJson(doc, rows);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_FleetRead)->Arg(10000)->Unit(benchmark::kMillisecond);

std::vector<FleetRow> rowsOf(int n) {
    std::vector<FleetRow> rows;
    fleetFromJson(fleetJson(fleetOf(n)), rows);
    return rows;
}

// Ordering the rows, as every period does when new ones arrive: by name,
// by a figure, and with a filter.
void BM_FleetOrder(benchmark::State &state) {
    const std::vector<FleetRow> rows = rowsOf(static_cast<int>(state.range(0)));
    ui::FleetView v;
    v.sort = state.range(1) == 1 ? ui::FleetCol::Cpu : ui::FleetCol::Name;
    if (state.range(1) == 2) v.filter = "HOST-0";
    for (auto _ : state) {
        std::vector<size_t> order = ui::fleetOrder(rows, v);
        ui::fleetSyncSelection(v, rows, order, 36);
        benchmark::DoNotOptimize(order);
    }
}
BENCHMARK(BM_FleetOrder)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Unit(benchmark::kMillisecond);

// One frame of the table at 120x40, the selection moving a row each frame.
void BM_FleetFrame(benchmark::State &state) {
    ui::Terminal *term = openScreen();
    if (!term) {
        state.SkipWithError("no terminal");
        return;
    }
    term->resizeTo(40, 120);
    const std::vector<FleetRow> rows = rowsOf(static_cast<int>(state.range(0)));
    ui::FleetView v;
    const std::vector<size_t> order = ui::fleetOrder(rows, v);
    const Thresholds t;
    ui::FleetLayout layout;
    for (auto _ : state) {
        ui::fleetMove(v, rows, order, 1, 36);
        ui::drawFleet(*term, rows, order, v, t, "relay:7331", "", layout);
    }
}
BENCHMARK(BM_FleetFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The exposition of N small agents, as the relay's maker writes it.
void BM_MetricsText(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<HostCopy> hosts;
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "agent-%05d", i);
        HostCopy h;
        h.snap = std::make_shared<const MetricsSnapshot>(agentSnapshot(name, i));
        h.status.host = name;
        hosts.push_back(std::move(h));
    }
    const MetricsSnapshot own = agentSnapshot("relay", 0);
    size_t bytes = 0;
    bool whole = true;
    for (auto _ : state) {
        std::string text = metricsText(own, hosts);
        bytes = text.size();
        whole = text.find("hosts left out") == std::string::npos;
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["every_host"] = whole ? 1 : 0;
}
BENCHMARK(BM_MetricsText)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
