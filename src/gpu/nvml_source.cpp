// NVML source: the vendor library opened by name, eleven entry points
// resolved by name, one record per device on every update.
#include "gpu/nvml_api.h"

#include <cstring>

#include "base/log.h"
#include "gpu/gpu_platform.h"

// Turns the devices of an NVML library loaded at run time into GPU records. loadNvml opens a
// library, fills a table of function pointers and initialises NVML; the returned handle and that
// table then belong together until unloadNvml ends both. readNvmlGpus works from the table alone
// and gives an empty list once it has been cleared. Entry i of the names below must match index i
// in resolveAll.
const char *const kNvmlSymbols[kNvmlSymbolCount] = {
    "nvmlInit_v2",
    "nvmlShutdown",
    "nvmlDeviceGetCount_v2",
    "nvmlDeviceGetHandleByIndex_v2",
    "nvmlDeviceGetName",
    "nvmlDeviceGetUtilizationRates",
    "nvmlDeviceGetMemoryInfo",
    "nvmlDeviceGetTemperature",
    "nvmlDeviceGetPowerUsage",
    "nvmlDeviceGetFanSpeed_v2",
    "nvmlDeviceGetClockInfo",
};

namespace {

// F is deduced from the slot, so the symbol is cast to whatever pointer type NvmlApi declares; a
// name paired with the wrong slot would still compile.
template <class F> bool resolve(void *lib, int index, F &slot) {
    void *sym = librarySymbol(lib, kNvmlSymbols[index]);
    if (!sym) return false;
    slot = reinterpret_cast<F>(sym);
    return true;
}

// Fills api in lookup order and stops at the first symbol that is missing.
bool resolveAll(void *lib, NvmlApi &api) {
    return resolve(lib, 0, api.init) && resolve(lib, 1, api.shutdown) &&
           resolve(lib, 2, api.getCount) && resolve(lib, 3, api.getHandleByIndex) &&
           resolve(lib, 4, api.getName) && resolve(lib, 5, api.getUtilization) &&
           resolve(lib, 6, api.getMemoryInfo) && resolve(lib, 7, api.getTemperature) &&
           resolve(lib, 8, api.getPowerUsage) && resolve(lib, 9, api.getFanSpeed) &&
           resolve(lib, 10, api.getClockInfo);
}

} // namespace

void *loadNvml(const std::vector<std::string> &libs, NvmlApi &loaded) {
    // Cleared first, so each failing return leaves the caller with an empty table.
    loaded = NvmlApi{};
    for (const std::string &name : libs) {
        std::string err;
        void *lib = openLibrary(name, err);
        if (!lib) {
            diag("gpu: NVML load failed (%s) err=%s\n", name.c_str(), err.c_str());
            continue;
        }
        // Filled locally and copied out only after init succeeds, so a half-resolved table stays
        // in here.
        NvmlApi api;
        if (!resolveAll(lib, api)) {
            diag("gpu: NVML symbols incomplete (%s)\n", name.c_str());
            closeLibrary(lib);
            // Only a failed open moves on to the next name; a library that opens but lacks a
            // symbol or fails to initialise ends the search.
            return nullptr;
        }
        if (api.init() != 0) {
            diag("gpu: NVML init failed (%s)\n", name.c_str());
            closeLibrary(lib);
            return nullptr;
        }
        loaded = api;
        return lib;
    }
    return nullptr;
}

void unloadNvml(void *lib, NvmlApi &api) {
    if (!lib) return;
    if (api.shutdown) api.shutdown();
    // The entry points die with the library: forget them before unloading.
    api = NvmlApi{};
    closeLibrary(lib);
}

std::vector<GpuInfo> readNvmlGpus(const NvmlApi &api) {
    std::vector<GpuInfo> out;
    if (!api.init || !api.getCount || !api.getHandleByIndex || !api.getName ||
        !api.getUtilization || !api.getMemoryInfo || !api.getTemperature)
        return out;
    unsigned int count = 0;
    if (api.getCount(&count) != 0 || count == 0) return out;

    for (unsigned int i = 0; i < count; ++i) {
        GpuInfo g;
        g.valid = true;
        NvmlDevice dev = nullptr;
        if (api.getHandleByIndex(i, &dev) != 0) continue;

        char name[256];
        std::memset(name, 0, sizeof name);
        // A failed name, utilisation or memory query only marks the record; the check after all
        // three drops the device, and the loop goes on to the next one.
        if (api.getName(dev, name, sizeof name) != 0) g.valid = false;
        name[sizeof name - 1] = '\0'; // a library that fills the buffer gets cut, not overrun
        g.name = name;

        NvmlUtilization util{};
        if (api.getUtilization(dev, &util) == 0) {
            g.util = static_cast<int32_t>(util.gpu);
            // NVML's own memory utilisation, not memUsed over memTotal as parseSmiLine works it
            // out.
            g.memUtil = static_cast<int32_t>(util.memory);
        } else {
            g.valid = false;
        }

        NvmlMemory mem{};
        if (api.getMemoryInfo(dev, &mem) == 0) {
            g.memUsed = mem.used;
            g.memTotal = mem.total;
        } else {
            g.valid = false;
        }
        if (!g.valid) continue;

        // Shared by the optional readings and used only after a call that returned 0; a failed
        // call leaves its field at the GpuInfo default.
        unsigned int v = 0;
        if (api.getTemperature(dev, kNvmlTemperatureGpu, &v) == 0) {
            g.tempC = static_cast<int32_t>(v);
            g.hasTemp = true;
        }
        if (api.getPowerUsage && api.getPowerUsage(dev, &v) == 0) {
            g.powerMw = static_cast<int32_t>(v);
            g.hasPower = true;
        }
        if (api.getFanSpeed && api.getFanSpeed(dev, 0, &v) == 0) {
            g.fanPct = static_cast<int32_t>(v);
            g.hasFan = true;
        }
        if (api.getClockInfo && api.getClockInfo(dev, kNvmlClockSm, &v) == 0)
            g.smClockMHz = static_cast<int32_t>(v);
        if (api.getClockInfo && api.getClockInfo(dev, kNvmlClockMem, &v) == 0)
            g.memClockMHz = static_cast<int32_t>(v);
        out.push_back(std::move(g));
    }
    return out;
}
