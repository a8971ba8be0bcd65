// DRM sysfs source: the cardN entries of the DRM class folder, their PCI
// ids, driver and the figures amdgpu, i915 and xe expose.
#pragma once

#include <string>
#include <vector>

#include "metrics/model.h"

struct DrmCard {
    std::string path;      // <root>/cardN
    std::string name;      // product name, else vendor text and PCI device id
    std::string driver;    // empty when unknown
    bool software = false; // framebuffer-only or emulated: publishes no GPU
};

// Every cardN under root, in card-number order.
std::vector<DrmCard> scanDrmCards(const std::string &root);

// One record per card that is not a software one. A card whose PCI power
// state is not D0 is asleep: only its name and memory size are read, so the
// monitor never wakes it.
std::vector<GpuInfo> readDrmGpus(const std::string &root);

// The figures of one awake or asleep card (exposed for tests).
GpuInfo readDrmCard(const DrmCard &card);
