// Pure helpers of the DRM sysfs source.
#include "gpu/platform/linux/drm_parse.h"

#include <charconv>

#include "base/strings.h"

// Turns the short texts of sysfs files into names and numbers for the DRM source, without touching
// a file itself. The functions share no state, and input they cannot use gives false, an empty
// string or 0 rather than an error.
bool isDrmCardName(std::string_view name) {
    if (name.size() <= 4 || name.substr(0, 4) != "card") return false;
    for (char c : name.substr(4))
        if (c < '0' || c > '9') return false;
    return true;
}

bool parseSysfsHex(std::string_view text, uint32_t &value) {
    std::string_view s = trimView(text);
    // from_chars takes no "0x" itself. A bare "0x" keeps its prefix and fails below, because
    // parsing stops at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    if (s.empty()) return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    // The whole text must be digits: "0x10zz" is refused, not read as 0x10.
    return ec == std::errc() && ptr == s.data() + s.size();
}

std::string ueventDriver(std::string_view uevent) {
    size_t pos = 0;
    while (pos < uevent.size()) {
        size_t nl = uevent.find('\n', pos);
        if (nl == std::string_view::npos) nl = uevent.size();
        std::string_view line = uevent.substr(pos, nl - pos);
        if (line.substr(0, 7) == "DRIVER=") return std::string(trimView(line.substr(7)));
        pos = nl + 1;
    }
    return {};
}

bool isSoftwareDriver(std::string_view driver) {
    static constexpr std::string_view kSoftware[] = {
        "simpledrm", "simple-framebuffer", "efidrm",     "vkms",
        "bochs",     "bochs-drm",          "virtio_gpu", "virtio-gpu",
    };
    for (std::string_view s : kSoftware)
        if (driver == s) return true;
    return false;
}

int32_t parseDpmCurrent(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.find('*') == std::string_view::npos) continue;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view rest = trimView(line.substr(colon + 1));
        int32_t mhz = 0;
        // For "1: 1800Mhz *" the text after the colon is "1800Mhz *", and from_chars stops at the
        // M with 1800.
        auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), mhz, 10);
        if (ec == std::errc() && ptr != rest.data() && mhz >= 0) return mhz;
    }
    return 0;
}

int32_t pwmPercent(int64_t pwm) {
    if (pwm <= 0) return 0;
    if (pwm >= 255) return 100;
    // Adding 127, about half of 255, rounds to nearest: 2 gives 327 / 255 = 1, where plain
    // division would give 0.
    return static_cast<int32_t>((pwm * 100 + 127) / 255);
}
