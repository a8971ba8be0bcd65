// Writing and reading the snapshot document of a large machine: 64 CPUs in
// eight groups, 8 disks with partitions and mounts, 10 interfaces, 2 GPUs.
#include <benchmark/benchmark.h>

#include <string>

#include "big_snapshot.h"
#include "net/json_document.h"
#include "net/json_value.h"

namespace {

void BM_SnapshotToJson(benchmark::State &state) {
    const MetricsSnapshot snap = bigSnapshot();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string doc = snapshotToJson(snap);
        bytes = doc.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["doc_bytes"] = static_cast<double>(bytes);
    // Throughput is measured in bytes of JSON written, using the size of the last document; the
    // snapshot is the same in each iteration, so one size stands for all.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SnapshotToJson);

void BM_SnapshotFromJson(benchmark::State &state) {
    const std::string doc = snapshotToJson(bigSnapshot());
    for (auto _ : state) {
        // A fresh snapshot per iteration means no storage carries over from the last one, and its
        // construction and destruction are part of the measured time.
        MetricsSnapshot snap;
        const bool ok = snapshotFromJson(doc, snap);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(snap);
    }
    state.counters["doc_bytes"] = static_cast<double>(doc.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SnapshotFromJson);

// The parser alone, without filling a snapshot.
void BM_JvParse(benchmark::State &state) {
    // The input is the same document that BM_SnapshotFromJson reads, so the two times can be set
    // side by side to see how much goes beyond parsing. The value tree is built and destroyed
    // inside the timed loop.
    const std::string doc = snapshotToJson(bigSnapshot());
    for (auto _ : state) {
        jv::Value v;
        const bool ok = jv::parse(doc, v);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JvParse);

} // namespace
