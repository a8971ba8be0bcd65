// A stand-in for the NVML library with scripted answers, built as a shared
// library by the test suite. Two devices: device 0 fails its memory query,
// device 1 fails its fan query. fakeNvmlSet changes the script; fakeNvmlCalls
// counts init and shutdown calls. Compile-time variants: FAKE_NVML_NO_CLOCK
// leaves out the last entry point, FAKE_NVML_INIT_RESULT makes init fail.
#include <cstring>
#include <string>

#ifndef FAKE_NVML_INIT_RESULT
// A build may define this as a non-zero code to get a library whose init fails; by default init
// succeeds.
#define FAKE_NVML_INIT_RESULT 0
#endif

namespace {

constexpr int kSuccess = 0;
constexpr int kError = 999; // any non-zero code is a failure
constexpr int kInvalidArgument = 2;

// Apart from count and fillName, each field holds the index of the one device whose query fails,
// and -1 means that none does.
struct Script {
    int count = 2;
    int handleFail = -1;
    int memFail = 0;
    int fanFail = 1;
    int tempFail = -1;
    int fillName = 0; // 1: the name fills the whole buffer without a terminator
};

// The script and the counters belong to the loaded library, so changes last from one test to the
// next until "reset" is set.
Script g_script;
int g_initCalls = 0;
int g_shutdownCalls = 0;

struct Device {
    unsigned index;
};
// A device handle is the address of one of these entries, from which the other functions read the
// index back. The size limits usable indexes to 0 to 7, whatever count says.
Device g_devices[8] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};

bool failsFor(const void *dev, int which) {
    return which >= 0 && static_cast<const Device *>(dev)->index == static_cast<unsigned>(which);
}

unsigned idx(const void *dev) {
    return static_cast<const Device *>(dev)->index;
}

} // namespace

extern "C" {

struct FakeUtilization {
    unsigned int gpu, memory;
};
// The order total, free, used is that of nvmlMemory_t. The caller passes its own struct, so
// swapping fields here would silently swap its figures.
struct FakeMemory {
    unsigned long long total, free, used;
};

// C linkage and default visibility keep this name findable by symbol lookup, even in a build that
// hides symbols. An unknown key changes nothing.
__attribute__((visibility("default"))) void fakeNvmlSet(const char *key, int value) {
    std::string k = key;
    // The comma keeps both resets under the if, so the call counters return to zero along with the
    // script.
    if (k == "reset") g_script = Script{}, g_initCalls = g_shutdownCalls = 0;
    if (k == "count") g_script.count = value;
    if (k == "handleFail") g_script.handleFail = value;
    if (k == "memFail") g_script.memFail = value;
    if (k == "fanFail") g_script.fanFail = value;
    if (k == "tempFail") g_script.tempFail = value;
    if (k == "fillName") g_script.fillName = value;
}

__attribute__((visibility("default"))) int fakeNvmlCalls(const char *which) {
    // Any name other than "init" returns the shutdown count.
    return std::strcmp(which, "init") == 0 ? g_initCalls : g_shutdownCalls;
}

__attribute__((visibility("default"))) int nvmlInit_v2() {
    // The call is counted before the result is returned, so failed inits count too.
    ++g_initCalls;
    return FAKE_NVML_INIT_RESULT;
}

__attribute__((visibility("default"))) int nvmlShutdown() {
    ++g_shutdownCalls;
    return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetCount_v2(unsigned int *count) {
    if (!count) return kInvalidArgument;
    *count = static_cast<unsigned>(g_script.count);
    return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetHandleByIndex_v2(unsigned int index,
                                                                         void **device) {
    // With count at 2, index 2 is an invalid argument, whereas a handleFail of 1 makes index 1
    // fail although the count still includes it.
    if (index >= 8 || static_cast<int>(index) >= g_script.count || !device) return kInvalidArgument;
    if (static_cast<int>(index) == g_script.handleFail) return kError;
    *device = &g_devices[index];
    return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetName(void *device, char *name,
                                                             unsigned int length) {
    if (!device || !name || length == 0) return kInvalidArgument;
    if (g_script.fillName) {
        // Every byte is filled, the last one included, so the caller has to end the string itself.
        std::memset(name, 'X', length);
        return kSuccess;
    }
    std::string text = "Fake GPU " + std::string(1, static_cast<char>('A' + idx(device)));
    // strncpy fills the rest, up to length - 1, with zeros, so a ten-character name such as "Fake
    // GPU A" is terminated in a buffer of 12 bytes or more.
    std::strncpy(name, text.c_str(), length - 1);
    return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetUtilizationRates(void *device,
                                                                         FakeUtilization *u) {
    // The index is mixed into the figures so that swapped devices show up: device 0 gives 30 and
    // 5, device 1 gives 37 and 12.
    u->gpu = 30 + 7 * idx(device);
    u->memory = 5 + 7 * idx(device);
    return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetMemoryInfo(void *device, FakeMemory *m) {
    // On failure the caller's struct is left untouched.
    if (failsFor(device, g_script.memFail)) return kError;
    m->total = 8ULL << 30;
    // The devices differ by a single byte, so a used figure that is rounded on the way no longer
    // matches.
    m->used = (2ULL << 30) + idx(device);
    m->free = m->total - m->used;
    return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetTemperature(void *device, int sensor,
                                                                    unsigned int *temp) {
    if (sensor != 0) return kInvalidArgument;
    if (failsFor(device, g_script.tempFail)) return kError;
    *temp = 60 + idx(device) * 4;
    return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetPowerUsage(void *device, unsigned int *mw) {
    *mw = 150000 + 1250 * idx(device);
    return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetFanSpeed_v2(void *device, unsigned int fan,
                                                                    unsigned int *pct) {
    if (fan != 0) return kInvalidArgument;
    // By default device 1 fails here, so its 41 percent appears only after fanFail has been
    // changed.
    if (failsFor(device, g_script.fanFail)) return kError;
    *pct = 40 + idx(device);
    return kSuccess;
}

#ifndef FAKE_NVML_NO_CLOCK
// When this is compiled out, looking up the symbol fails, which is a different case from a call
// that returns an error.
__attribute__((visibility("default"))) int nvmlDeviceGetClockInfo(void *device, int type,
                                                                  unsigned int *mhz) {
    // 1 is the SM clock, 2 the memory clock; anything else is not scripted.
    if (type == 1)
        *mhz = 1755 + idx(device);
    else if (type == 2)
        *mhz = 7001 + idx(device);
    else
        return kInvalidArgument;
    return kSuccess;
}
#endif
}
