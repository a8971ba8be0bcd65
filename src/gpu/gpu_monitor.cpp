// GpuMonitor: source choice at start-up and the per-update dispatch.
#include "gpu/gpu_monitor.h"

#include <iterator>

#include "gpu/gpu_platform.h"
#include "gpu/nvidia_smi.h"
#include "gpu/nvml_api.h"

namespace {

bool anySmiTool(const std::vector<std::string> &commands) {
    for (const std::string &c : commands)
        if (programExists(c)) return true;
    return false;
}

} // namespace

std::vector<std::string> defaultSmiCommands() {
    return std::vector<std::string>(std::begin(kSmiCommands), std::end(kSmiCommands));
}

std::vector<std::string> defaultNvmlLibs() {
    return std::vector<std::string>(kKnownLibs, kKnownLibs + kKnownLibCount);
}

std::string dxgiVendorName(unsigned vendorId) {
    switch (vendorId) {
    case 0x1002:
    case 0x1022:
        return "AMD GPU";
    case 0x8086:
        return "Intel GPU";
    case 0x10DE:
        return "NVIDIA GPU";
    default:
        return "GPU";
    }
}

bool GpuMonitor::init() {
    return init(sources_.nvmlLibs);
}

bool GpuMonitor::init(const std::vector<std::string> &nvmlLibs) {
    // A second init must not leak a library opened by the first.
    shutdown();
    useNvml = false;
    useDrm = false;
    drmCards.clear();
    gpuList.clear();

    if (sources_.forceFallback) {
        statusText = "nvidia-smi (TARN_FORCE_FALLBACK set)";
        return false;
    }

    if (void *lib = loadNvml(nvmlLibs, api_)) {
        nvmlLib = lib;
        useNvml = true;
        statusText = "NVML";
        return true;
    }

    statusText = "nvidia-smi (NVML unavailable)";
    drmCards = scanAdapters(sources_.adapterRoot);
    if (!drmCards.empty()) {
        useDrm = true;
        statusText = kAdapterSourceName;
        return true;
    }
    // nvidia-smi stays the source (it may appear on PATH later), but the
    // status says what is true now.
    if (!anySmiTool(sources_.smiCommands)) statusText = "no GPU source was found";
    return false;
}

void GpuMonitor::update() {
    if (useNvml)
        gpuList = readNvmlGpus(api_);
    else if (useDrm)
        gpuList = readAdapters(sources_.adapterRoot);
    else
        gpuList = readNvidiaSmi(tools_, sources_.smiCommands);
}

void GpuMonitor::shutdown() {
    if (!nvmlLib) return;
    unloadNvml(nvmlLib, api_);
    nvmlLib = nullptr;
    // The entry points are gone with the library: later updates publish nothing
    // instead of calling into unmapped code.
    gpuList.clear();
}
