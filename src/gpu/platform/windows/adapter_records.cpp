/*
 * Turns an adapter's vendor id and description into display text and a GPU record, capping the
 * description at 256 bytes in both.
 */
#include "gpu/platform/windows/adapter_records.h"

#include "gpu/gpu_monitor.h"

namespace wingpu {

std::string cutUtf8(const std::string &text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[n] is the first byte dropped, in range because the text is longer than maxBytes.
    // Cutting "aé" (61 C3 A9) to 2 bytes finds A9, steps back to C3 and keeps "a".
    size_t n = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

std::string adapterListName(uint32_t vendorId, const std::string &description) {
    std::string name = dxgiVendorName(vendorId);
    const std::string desc = cutUtf8(description, 256);
    if (!desc.empty()) name += " " + desc;
    return name;
}

bool adapterGpu(uint32_t vendorId, const std::string &description, uint64_t dedicatedMemory,
                GpuInfo &out) {
    // Returns before out is touched, so the caller's record stays as it was.
    if (vendorId == kSoftwareVendor) return false;
    out = GpuInfo();
    out.name = cutUtf8(description, 256);
    if (out.name.empty()) out.name = dxgiVendorName(vendorId);
    out.memTotal = dedicatedMemory;
    out.valid = true;
    return true;
}

} // namespace wingpu
