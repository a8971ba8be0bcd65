// GPU monitor: picks one of three sources at start-up (the NVML library,
// the graphics adapters - the DRM cards in sysfs on Linux - and the
// nvidia-smi tool) and rebuilds the GPU list
// from that source on every update. Main thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gpu/nvidia_smi.h"
#include "gpu/nvml_api.h"
#include "metrics/model.h"

// The platform's NVML library names (kKnownLibs, gpu/gpu_platform.h) as a list.
std::vector<std::string> defaultNvmlLibs();
// The nvidia-smi command lines of this platform (kSmiCommands).
std::vector<std::string> defaultSmiCommands();

// Where the monitor looks for GPUs; tests point it at stand-ins.
struct GpuSources {
    std::vector<std::string> nvmlLibs = defaultNvmlLibs();
    std::vector<std::string> smiCommands = defaultSmiCommands();
    std::string adapterRoot;    // the adapter listing's folder; empty: the platform's
    bool forceFallback = false; // --fallback: neither NVML nor the adapters
};

class GpuMonitor {
public:
    explicit GpuMonitor(GpuSources sources = {}) : sources_(std::move(sources)) {}
    GpuMonitor(const GpuMonitor &) = delete;
    GpuMonitor &operator=(const GpuMonitor &) = delete;
    // Releases the lists; unloading NVML is shutdown()'s job.
    ~GpuMonitor() = default;

    // Chooses the source. True when NVML or DRM sysfs was chosen, false when
    // nvidia-smi will be used. Failures are logged and fall through to the
    // next source; init never fails as a whole.
    bool init();
    // The same with other NVML library names (tests).
    bool init(const std::vector<std::string> &nvmlLibs);
    GpuSources &sources() { return sources_; }

    // Rebuilds the GPU list from the chosen source.
    void update();

    // Calls nvmlShutdown and unloads NVML when it is loaded; harmless when
    // called again or when NVML is not in use.
    void shutdown();

    const std::vector<GpuInfo> &gpus() const { return gpuList; }
    // Text naming the chosen source: "NVML", "DRM sysfs",
    // "nvidia-smi (NVML unavailable)", "nvidia-smi (TARN_FORCE_FALLBACK set)"
    // (forced by --fallback or that variable).
    const std::string &status() const { return statusText; }
    bool usingNvml() const { return useNvml; }
    // The adapter source (DRM sysfs on Linux) is in use.
    bool usingDrm() const { return useDrm; }
    // Adapter names found by the scan at init (software adapters included).
    const std::vector<std::string> &cards() const { return drmCards; }
    // The entry points resolved from NVML; empty when it is not in use.
    const NvmlApi &nvmlApi() const { return api_; }

private:
    GpuSources sources_;
    NvmlApi api_;
    ToolChecks tools_;
    void *nvmlLib = nullptr; // library handle; null when NVML is not in use
    bool useNvml = false;
    bool useDrm = false;
    std::vector<std::string> drmCards;
    std::vector<GpuInfo> gpuList;
    std::string statusText;
};

// Vendor text for a PCI vendor id: "AMD GPU", "Intel GPU", "NVIDIA GPU", else "GPU".
std::string dxgiVendorName(unsigned vendorId);
