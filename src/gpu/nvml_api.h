// The few NVML types and entry points the monitor uses, declared here from
// their documented calling conventions; the library itself is loaded at run
// time through the platform's library loader, so nothing links against it.
#pragma once

#include <string>
#include <vector>

#include "metrics/model.h"

using NvmlReturn = int; // 0 is success
using NvmlDevice = struct NvmlDeviceOpaque *;

struct NvmlUtilization {
    unsigned int gpu;    // percent
    unsigned int memory; // percent
};

struct NvmlMemory {
    unsigned long long total; // bytes
    unsigned long long free;
    unsigned long long used;
};

inline constexpr int kNvmlTemperatureGpu = 0;
inline constexpr int kNvmlClockSm = 1;
inline constexpr int kNvmlClockMem = 2;

// Resolved entry points, in the order they are looked up.
struct NvmlApi {
    NvmlReturn (*init)() = nullptr;
    NvmlReturn (*shutdown)() = nullptr;
    NvmlReturn (*getCount)(unsigned int *count) = nullptr;
    NvmlReturn (*getHandleByIndex)(unsigned int index, NvmlDevice *device) = nullptr;
    NvmlReturn (*getName)(NvmlDevice device, char *name, unsigned int length) = nullptr;
    NvmlReturn (*getUtilization)(NvmlDevice device, NvmlUtilization *util) = nullptr;
    NvmlReturn (*getMemoryInfo)(NvmlDevice device, NvmlMemory *memory) = nullptr;
    NvmlReturn (*getTemperature)(NvmlDevice device, int sensor, unsigned int *temp) = nullptr;
    NvmlReturn (*getPowerUsage)(NvmlDevice device, unsigned int *milliwatts) = nullptr;
    NvmlReturn (*getFanSpeed)(NvmlDevice device, unsigned int fan, unsigned int *percent) = nullptr;
    NvmlReturn (*getClockInfo)(NvmlDevice device, int type, unsigned int *mhz) = nullptr;
};

inline constexpr int kNvmlSymbolCount = 11;
// Symbol names in lookup order; entry i fills the i-th pointer of NvmlApi.
extern const char *const kNvmlSymbols[kNvmlSymbolCount];

// Loads the first library of the list that opens, resolves every entry point
// into api and initialises it. On success returns the handle; on failure
// logs the reason, leaves api empty and returns null.
void *loadNvml(const std::vector<std::string> &libs, NvmlApi &api);

// Calls nvmlShutdown, unloads the library and empties api.
void unloadNvml(void *lib, NvmlApi &api);

// One GPU record per device that answers its handle, name, utilisation and
// memory queries; the other readings are optional.
std::vector<GpuInfo> readNvmlGpus(const NvmlApi &api);
