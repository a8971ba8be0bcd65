// Pure parts of the Windows adapter listing: one graphics adapter's
// description turned into the listing's name and the GPU record. No Windows
// headers: tested on every build.
#pragma once

#include <cstdint>
#include <string>

#include "metrics/model.h"

namespace wingpu {

// The platform's software renderer ("Microsoft Basic Render Driver").
inline constexpr uint32_t kSoftwareVendor = 0x1414;

// At most `maxBytes` bytes of UTF-8 text, cut before a character that would
// not fit whole.
std::string cutUtf8(const std::string &text, size_t maxBytes);
// The listing's entry: the vendor text, then a blank and the description
// when there is one (software adapters are listed too).
std::string adapterListName(uint32_t vendorId, const std::string &description);
// The GPU record of an adapter: its description (else the vendor text) and
// dedicated memory; false for the software renderer, which publishes none.
bool adapterGpu(uint32_t vendorId, const std::string &description, uint64_t dedicatedMemory,
                GpuInfo &out);

} // namespace wingpu
