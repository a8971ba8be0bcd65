// Where the Linux readers look: /proc, /sys, /dev and the hwmon folder. Tests
// point a reader state at a fixture tree.
#pragma once

#include <string>

#include "metrics/platform/linux/kept_file.h"

struct ReaderRoots {
    std::string proc = "/proc";
    std::string sys = "/sys";
    // Device nodes that mount sources name (/dev/mapper/..., /dev/disk/by-uuid/...).
    std::string dev = "/dev";
    // Sensor chips; empty means $TARN_HWMON_PATH when set, else sys + "/class/hwmon".
    std::string hwmon;
    // How the kept files of a fixture tree hand out their content per read.
    ReadShape fixtureReads = ReadShape::Whole;
};
