// Pure helpers of the DRM sysfs source: names, numbers and the small text
// formats of the files under /sys/class/drm/cardN.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True for "card" followed by digits only ("card0", not "card0-DP-1" or "renderD128").
bool isDrmCardName(std::string_view name);

// Hexadecimal id such as "0x1002\n" (the "0x" is optional).
bool parseSysfsHex(std::string_view text, uint32_t &value);

// The DRIVER= value of a uevent file, empty when there is none.
std::string ueventDriver(std::string_view uevent);

// Framebuffer-only and emulated display drivers: they count as a DRM card
// but have no GPU figures to publish.
bool isSoftwareDriver(std::string_view driver);

// MHz of the starred (current) level of pp_dpm_sclk / pp_dpm_mclk, such as
// "1: 1800Mhz *"; 0 when no line is starred.
int32_t parseDpmCurrent(std::string_view text);

// Fan duty in percent from a PWM value (0..255), rounded.
int32_t pwmPercent(int64_t pwm);
