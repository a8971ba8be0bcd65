// The relay's replay memory with a fleet of N hosts pushing every second in
// turn, once the tolerance window has filled: what one admission costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/push_freshness.h"

namespace {

void BM_AdmitFleet(benchmark::State &state) {
    const int hosts = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < hosts; ++i) names.push_back("agent-" + std::to_string(i));
    PushFreshness f;
    std::string why, nonce(12, '\0');
    uint64_t n = 0;
    int64_t now = 1'800'000'000'000;
    auto next = [&] {
        ++n;
        std::memcpy(nonce.data(), &n, sizeof n);
        const int i = static_cast<int>(n % static_cast<uint64_t>(hosts));
        if (i == 0) now += 1000;
        return f.admit(names[static_cast<size_t>(i)], nonce, PushStamp{true, n, now}, now, why);
    };
    // Two minutes of pushes first: the window is full from then on.
    for (int64_t k = 0; k < 121LL * hosts; ++k) next();
    for (auto _ : state) benchmark::DoNotOptimize(next());
    state.counters["nonces"] = static_cast<double>(f.nonces());
    state.counters["bytes"] = static_cast<double>(f.bytes());
}
BENCHMARK(BM_AdmitFleet)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace
