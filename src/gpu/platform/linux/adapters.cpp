// Graphics adapters on Linux: the DRM cards under /sys/class/drm.
#include <utility>

#include "gpu/gpu_platform.h"
#include "gpu/platform/linux/drm_source.h"

// Gives the monitor its Linux adapter source by passing both calls to the DRM sysfs code, with an
// empty root replaced by /sys/class/drm.
const char *const kAdapterSourceName = "DRM sysfs";

namespace {

constexpr const char *kDefaultDrmRoot = "/sys/class/drm";

std::string drmRootOf(const std::string &root) {
    return root.empty() ? kDefaultDrmRoot : root;
}

} // namespace

std::vector<std::string> scanAdapters(const std::string &root) {
    std::vector<std::string> names;
    // Only the names are kept; readAdapters scans the tree again on its own.
    for (DrmCard &card : scanDrmCards(drmRootOf(root))) names.push_back(std::move(card.name));
    return names;
}

std::vector<GpuInfo> readAdapters(const std::string &root) {
    return readDrmGpus(drmRootOf(root));
}
