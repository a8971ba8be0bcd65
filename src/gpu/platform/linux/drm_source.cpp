// DRM sysfs source: /sys/class/drm/cardN/device/{vendor,device,uevent,
// product_name,power_state,gpu_busy_percent,mem_busy_percent,
// mem_info_vram_used,mem_info_vram_total,pp_dpm_sclk,pp_dpm_mclk,hwmon/*},
// cardN/gt_act_freq_mhz (i915) and device/tile0/gt0/freq0/act_freq (xe).
#include "gpu/platform/linux/drm_source.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/strings.h"
#include "gpu/gpu_monitor.h"
#include "gpu/platform/linux/drm_parse.h"

namespace {

// Sysfs attributes are at most a page; read them with one plain read.
bool readText(const std::string &path, std::string &out) {
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // `out` is written only on success; an empty file succeeds with empty text.
    if (n < 0) return false;
    out.assign(buf, static_cast<size_t>(n));
    return true;
}

bool readInt(const std::string &path, int64_t &value) {
    std::string text;
    return readText(path, text) && parseI64(text, value);
}

std::vector<std::string> listDir(const std::string &path) {
    std::vector<std::string> names;
    // A folder that cannot be opened reads as an empty one. The names come in no set order and
    // include "." and "..", so callers filter and sort.
    DIR *dir = opendir(path.c_str());
    if (!dir) return names;
    while (dirent *e = readdir(dir)) names.emplace_back(e->d_name);
    closedir(dir);
    return names;
}

int32_t clampI32(int64_t v) {
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The first hwmonN folder of the card's device, empty when there is none.
std::string hwmonDir(const std::string &device) {
    std::vector<std::string> names = listDir(device + "/hwmon");
    // Sorting makes the pick the same on each update whatever order readdir gives. The order is by
    // text, hwmon10 before hwmon2.
    std::sort(names.begin(), names.end());
    for (const std::string &n : names)
        if (n.rfind("hwmon", 0) == 0) return device + "/hwmon/" + n;
    return {};
}

void readHwmon(const std::string &hw, GpuInfo &g) {
    int64_t v = 0;
    if (readInt(hw + "/temp1_input", v)) { // milli-degrees
        // Whole degrees, the rest cut off: 45500 gives 45.
        g.tempC = clampI32(v / 1000);
        g.hasTemp = true;
    }
    // Some cards have only the instantaneous power1_input. Values are µW.
    if (readInt(hw + "/power1_average", v) || readInt(hw + "/power1_input", v)) {
        // µW to mW: 85600000 gives 85600.
        g.powerMw = clampI32(v / 1000);
        g.hasPower = true;
    }
    int64_t rpm = 0, maxRpm = 0;
    // Speed against the maximum is preferred, 1500 of 3000 rpm giving 50, capped at 100; without a
    // usable pair the PWM duty stands in.
    if (readInt(hw + "/fan1_input", rpm) && readInt(hw + "/fan1_max", maxRpm) && maxRpm > 0 &&
        rpm >= 0) {
        g.fanPct = clampI32(std::min<int64_t>(rpm * 100 / maxRpm, 100));
        g.hasFan = true;
    } else if (readInt(hw + "/pwm1", v)) {
        g.fanPct = pwmPercent(v);
        g.hasFan = true;
    }
}

// Skips the four letters of "card", so the name must have passed isDrmCardName.
unsigned cardNumber(const std::string &name) {
    return static_cast<unsigned>(std::strtoul(name.c_str() + 4, nullptr, 10));
}

} // namespace

std::vector<DrmCard> scanDrmCards(const std::string &root) {
    std::vector<std::string> names;
    for (std::string &n : listDir(root))
        if (isDrmCardName(n)) names.push_back(std::move(n));
    // By number, since text order would put card10 before card2.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return cardNumber(a) < cardNumber(b);
    });

    std::vector<DrmCard> cards;
    for (const std::string &n : names) {
        DrmCard card;
        card.path = root + "/" + n;
        const std::string device = card.path + "/device";
        std::string text;
        if (readText(device + "/uevent", text)) card.driver = ueventDriver(text);
        if (card.driver.empty()) {
            char link[PATH_MAX];
            // readlink adds no terminator, so the string is built from the returned length. A
            // target ending in "/drivers/amdgpu" gives "amdgpu"; without a slash, npos + 1 is 0
            // and the whole target is kept.
            ssize_t len = readlink((device + "/driver").c_str(), link, sizeof link - 1);
            if (len > 0) {
                std::string target(link, static_cast<size_t>(len));
                card.driver = target.substr(target.find_last_of('/') + 1);
            }
        }
        uint32_t vendor = 0;
        bool hasVendor = readText(device + "/vendor", text) && parseSysfsHex(text, vendor);
        // System-on-chip GPUs (vc4, panfrost, msm, ...) sit on a platform bus
        // and have no PCI vendor file: a known driver still makes them a GPU.
        // Only a card known neither by vendor nor by driver publishes nothing.
        card.software = isSoftwareDriver(card.driver) || (!hasVendor && card.driver.empty());

        std::string product;
        if (readText(device + "/product_name", product)) product = trimStr(product);
        if (!product.empty()) {
            card.name = product;
        } else if (hasVendor) {
            // Vendor text plus the raw device id: vendor 0x1002 and device "0x1234" give "AMD GPU
            // 0x1234".
            card.name = dxgiVendorName(vendor);
            if (readText(device + "/device", text) && !trimStr(text).empty())
                card.name += " " + trimStr(text);
        } else {
            card.name = card.driver.empty() ? "GPU" : "GPU " + card.driver;
        }
        // Software cards stay in the list because scanAdapters reports them too; readDrmGpus
        // filters them out.
        cards.push_back(std::move(card));
    }
    return cards;
}

GpuInfo readDrmCard(const DrmCard &card) {
    GpuInfo g;
    g.name = card.name;
    g.valid = true;
    const std::string device = card.path + "/device";
    int64_t v = 0;
    // Read before the power check, so a sleeping card still shows its memory size.
    if (readInt(device + "/mem_info_vram_total", v) && v > 0) g.memTotal = static_cast<uint64_t>(v);

    std::string text;
    // Any state but D0 ends the reading here with the other figures at their defaults; a card
    // without the file counts as awake.
    if (readText(device + "/power_state", text) && trimStr(text) != "D0") return g;

    if (readInt(device + "/gpu_busy_percent", v)) g.util = clampI32(v);
    if (readInt(device + "/mem_busy_percent", v)) g.memUtil = clampI32(v);
    if (readInt(device + "/mem_info_vram_used", v) && v > 0) g.memUsed = static_cast<uint64_t>(v);
    if (readText(device + "/pp_dpm_sclk", text)) g.smClockMHz = parseDpmCurrent(text);
    if (readText(device + "/pp_dpm_mclk", text)) g.memClockMHz = parseDpmCurrent(text);
    if (g.smClockMHz == 0) {
        // The level files gave no clock, so the frequency files are tried in turn. The next one is
        // used only when the one before cannot be read: a frequency of 0 is accepted.
        if (readInt(card.path + "/gt_act_freq_mhz", v) ||
            readInt(card.path + "/gt_cur_freq_mhz", v) ||
            readInt(device + "/tile0/gt0/freq0/act_freq", v))
            g.smClockMHz = clampI32(v);
    }
    std::string hw = hwmonDir(device);
    if (!hw.empty()) readHwmon(hw, g);
    return g;
}

std::vector<GpuInfo> readDrmGpus(const std::string &root) {
    std::vector<GpuInfo> gpus;
    // The tree is scanned on every call, so cards that come or go between updates are followed,
    // unlike the names GpuMonitor stored at init.
    for (const DrmCard &card : scanDrmCards(root))
        if (!card.software) gpus.push_back(readDrmCard(card));
    return gpus;
}
