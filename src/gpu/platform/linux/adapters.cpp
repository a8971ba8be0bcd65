// Graphics adapters on Linux: the DRM cards under /sys/class/drm.
#include <utility>

#include "gpu/gpu_platform.h"
#include "gpu/platform/linux/drm_source.h"

const char *const kAdapterSourceName = "DRM sysfs";

namespace {

constexpr const char *kDefaultDrmRoot = "/sys/class/drm";
std::string g_drmRoot = kDefaultDrmRoot;

} // namespace

void setDrmRoot(const std::string &path) {
    g_drmRoot = path;
}

const std::string &drmRoot() {
    return g_drmRoot;
}

void resetAdapterState() {
    g_drmRoot = kDefaultDrmRoot;
}

std::vector<std::string> scanAdapters() {
    std::vector<std::string> names;
    for (DrmCard &card : scanDrmCards(g_drmRoot)) names.push_back(std::move(card.name));
    return names;
}

std::vector<GpuInfo> readAdapters() {
    return readDrmGpus(g_drmRoot);
}
