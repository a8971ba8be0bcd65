// Cost of one GPU update per source: parsing nvidia-smi output, a DRM sysfs
// scan of a fixture tree, and the nvidia-smi fallback on a machine without
// the tool (the PATH search for both command lines, as done every few
// seconds).
#include <benchmark/benchmark.h>

#include "gpu/gpu_monitor.h"
#include "gpu/nvidia_smi.h"
#include "gpu/platform/linux/drm_source.h"

static void BM_ParseSmiOutput(benchmark::State &state) {
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "NVIDIA GeForce RTX 4090, 45, 2048, 24564, 61, 120.50, N/A, 1710, 9501\n";
    for (auto _ : state) benchmark::DoNotOptimize(parseSmiOutput(text));
}
BENCHMARK(BM_ParseSmiOutput);

static void BM_DrmUpdateAmdgpu(benchmark::State &state) {
    const std::string root = TARN_FIXTURES_DIR "/drm-amdgpu";
    for (auto _ : state) benchmark::DoNotOptimize(readDrmGpus(root));
}
BENCHMARK(BM_DrmUpdateAmdgpu);

static void BM_SmiUpdateWithoutTool(benchmark::State &state) {
    const std::vector<std::string> commands = defaultSmiCommands();
    for (auto _ : state) {
        ToolChecks checks;
        benchmark::DoNotOptimize(readNvidiaSmi(checks, commands));
    }
}
BENCHMARK(BM_SmiUpdateWithoutTool)->Unit(benchmark::kMillisecond);
