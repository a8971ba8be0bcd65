// Where the Linux readers look: one set of roots for the whole process.
#include <cstdlib>

#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/readers.h"

namespace {
ReaderRoots g_readerRoots;
} // namespace

void setReaderRoots(const ReaderRoots &roots) {
    g_readerRoots = roots;
}

const ReaderRoots &readerRoots() {
    return g_readerRoots;
}

std::string hwmonRoot() {
    if (!g_readerRoots.hwmon.empty()) return g_readerRoots.hwmon;
    const char *env = std::getenv("TARN_HWMON_PATH");
    if (env && *env) return env;
    return g_readerRoots.sys + "/class/hwmon";
}

void resetReaderState() {
    g_readerRoots = ReaderRoots{};
    resetSensorState();
    resetMountState();
}
