// Where the Linux readers look: one set of roots for the whole process.
#include <cstdlib>

#include "base/log.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/roots.h"
#include "metrics/platform/readers.h"

namespace {
ReaderRoots g_readerRoots;
uint64_t g_rootsGeneration = 0;
} // namespace

void setReaderRoots(const ReaderRoots &roots) {
    g_readerRoots = roots;
    // Raised even when the same roots are set again, so a changed number means a call was made,
    // not that a path differs.
    ++g_rootsGeneration;
}

uint64_t readerRootsGeneration() {
    return g_rootsGeneration;
}

// The reference is to the global itself: a later setReaderRoots changes what its holder sees.
const ReaderRoots &readerRoots() {
    return g_readerRoots;
}

void hwmonRootInto(std::string &out) {
    const char *env = std::getenv("TARN_HWMON_PATH");
    if (!g_readerRoots.hwmon.empty())
        out = g_readerRoots.hwmon;
    else if (env && *env)
        out = env;
    else
        out.assign(g_readerRoots.sys).append("/class/hwmon");
}

std::string hwmonRoot() {
    std::string root;
    hwmonRootInto(root);
    return root;
}

void resetReaderState() {
    g_readerRoots = ReaderRoots{};
    // The generation goes on rising instead of returning to 0, so a number remembered before the
    // reset does not match afterwards.
    ++g_rootsGeneration;
    forgetTaskCount();
    resetSensorState();
    resetMountState();
    forgetProcsRunning();
    diagResetChanges(); // the readers' log lines are written afresh
}
