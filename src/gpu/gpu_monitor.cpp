// GpuMonitor: source choice at start-up and the per-update dispatch.
#include "gpu/gpu_monitor.h"

#include <cstdlib>
#include <iterator>

#include "gpu/gpu_platform.h"
#include "gpu/nvidia_smi.h"
#include "gpu/nvml_api.h"

namespace {

std::vector<std::string> defaultSmiCommands() {
    return std::vector<std::string>(std::begin(kSmiCommands), std::end(kSmiCommands));
}
std::vector<std::string> g_smiCommands = defaultSmiCommands();

bool anySmiTool() {
    for (const std::string &c : g_smiCommands)
        if (programExists(c)) return true;
    return false;
}

} // namespace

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

void setSmiCommands(const std::vector<std::string> &commands) {
    g_smiCommands = commands;
}

void resetGpuState() {
    g_api = NvmlApi{};
    resetAdapterState();
    g_smiCommands = defaultSmiCommands();
    resetToolChecks();
}

bool GpuMonitor::init() {
    return init(defaultNvmlLibs());
}

bool GpuMonitor::init(const std::vector<std::string> &nvmlLibs) {
    // A second init must not leak a library opened by the first.
    shutdown();
    useNvml = false;
    useDrm = false;
    drmCards.clear();
    gpuList.clear();

    // Present at all, whatever its value (empty included), forces nvidia-smi.
    if (std::getenv("TARN_FORCE_FALLBACK")) {
        statusText = "nvidia-smi (TARN_FORCE_FALLBACK set)";
        return false;
    }

    if (void *lib = loadNvml(nvmlLibs)) {
        nvmlLib = lib;
        useNvml = true;
        statusText = "NVML";
        return true;
    }

    statusText = "nvidia-smi (NVML unavailable)";
    drmCards = scanAdapters();
    if (!drmCards.empty()) {
        useDrm = true;
        statusText = kAdapterSourceName;
        return true;
    }
    // nvidia-smi stays the source (it may appear on PATH later), but the
    // status says what is true now.
    if (!anySmiTool()) statusText = "no GPU source was found";
    return false;
}

void GpuMonitor::update() {
    if (useNvml)
        gpuList = readNvmlGpus();
    else if (useDrm)
        gpuList = readAdapters();
    else
        gpuList = readNvidiaSmi(g_smiCommands);
}

void GpuMonitor::shutdown() {
    if (!nvmlLib) return;
    unloadNvml(nvmlLib);
    nvmlLib = nullptr;
    // The entry points are gone with the library: later updates publish nothing
    // instead of calling into unmapped code.
    gpuList.clear();
}
