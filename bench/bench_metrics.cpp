// The cost of one /metrics reply for a large machine (64 CPUs, 8 disks with
// partitions, 10 interfaces, 2 GPUs): the exposition text alone, the whole
// reply as the server builds it (store copy, text, gzip when asked), and a
// relay that also holds pushed hosts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "big_snapshot.h"
#include "net/host_routes.h"

namespace {

void BM_MetricsText(benchmark::State &state) {
    const MetricsSnapshot snap = bigSnapshot();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = metricsText(snap, {});
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MetricsText)->Unit(benchmark::kMicrosecond);

// Argument: 1 when the client accepts gzip.
void BM_MetricsReply(benchmark::State &state) {
    SnapshotStore own;
    own.publish(bigSnapshot());
    HostStore hosts;
    const bool gzip = state.range(0) != 0;
    size_t bytes = 0;
    for (auto _ : state) {
        RouteReply r = answerHostRoute("/metrics", gzip, own, hosts, HostStore::Clock::now());
        bytes = r.body.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MetricsReply)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A relay exposing its own sample and N pushed hosts of the same size.
void BM_RelayMetricsReply(benchmark::State &state) {
    SnapshotStore own;
    own.publish(bigSnapshot());
    HostStore hosts;
    const auto now = HostStore::Clock::now();
    for (int i = 0; i < state.range(0); ++i) {
        MetricsSnapshot s = bigSnapshot();
        s.host = "edge-" + std::to_string(i);
        hosts.put(s, now);
    }
    for (auto _ : state) {
        RouteReply r = answerHostRoute("/metrics", false, own, hosts, now);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RelayMetricsReply)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace
