// CPU sensors: hwmon chips (tempN_input/tempN_label in m°C, power1_input or
// power1_average in µW, fanN_input in rpm), the x86_pkg_temp thermal zone,
// and the RAPL package energy counters (powercap intel-rapl:N/energy_uj).
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "app/diag.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/sysfs_io.h"
#include "metrics/platform/readers.h"

namespace {

constexpr std::array<std::string_view, 5> kCpuChips = {"k10temp", "zenpower", "coretemp",
                                                       "cpu_thermal", "soc_thermal"};

bool isCpuChip(std::string_view name) {
    return std::find(kCpuChips.begin(), kCpuChips.end(), name) != kCpuChips.end();
}

const HwmonChip *findChip(const std::vector<HwmonChip> &chips, std::string_view name) {
    for (const HwmonChip &c : chips)
        if (!c.gpu && c.name == name && !c.temps.empty()) return &c;
    return nullptr;
}

const HwmonTemp *byLabel(const HwmonChip &c, std::string_view label) {
    for (const HwmonTemp &t : c.temps)
        if (t.label == label) return &t;
    return nullptr;
}

const HwmonTemp *byIndex(const HwmonChip &c, uint32_t index) {
    for (const HwmonTemp &t : c.temps)
        if (t.index == index) return &t;
    return nullptr;
}

} // namespace

bool pickCpuTemp(const std::vector<HwmonChip> &chips, double &tempC) {
    const HwmonTemp *t = nullptr;
    if (const HwmonChip *c = findChip(chips, "k10temp")) {
        // Tctl can carry a fan-curve offset on some parts; Tdie is the real die.
        t = byLabel(*c, "Tdie");
        if (!t) t = byLabel(*c, "Tctl");
        if (!t) t = byIndex(*c, 1);
    }
    if (!t)
        if (const HwmonChip *c = findChip(chips, "zenpower")) {
            t = byLabel(*c, "Tdie");
            if (!t) t = byLabel(*c, "Tctl");
        }
    if (!t)
        if (const HwmonChip *c = findChip(chips, "coretemp")) {
            t = byLabel(*c, "Package id 0");
            if (!t) t = &c->temps.front();
        }
    for (std::string_view name : {"cpu_thermal", "soc_thermal", "acpitz"}) {
        if (t) break;
        if (const HwmonChip *c = findChip(chips, name)) t = &c->temps.front();
    }
    if (!t) return false;
    tempC = static_cast<double>(t->milliC) / 1000.0;
    return true;
}

bool pickCpuPower(const std::vector<HwmonChip> &chips, double &watts) {
    for (const HwmonChip &c : chips) {
        if (c.gpu || !c.hasPower || !isCpuChip(c.name)) continue;
        watts = static_cast<double>(c.powerUw) / 1e6;
        return true;
    }
    return false;
}

bool pickFan(const std::vector<HwmonChip> &chips, int32_t &rpm) {
    for (const HwmonChip &c : chips) {
        if (c.gpu) continue;
        for (int64_t f : c.fans)
            if (f > 0) {
                rpm = static_cast<int32_t>(std::min<int64_t>(f, INT32_MAX));
                return true;
            }
    }
    return false;
}

uint64_t energyDeltaUj(uint64_t prevUj, uint64_t curUj, uint64_t rangeUj) {
    if (curUj >= prevUj) return curUj - prevUj;
    if (rangeUj == 0 || prevUj > rangeUj) return 0;
    return rangeUj - prevUj + curUj;
}

namespace {

struct SensorState {
    // Package counters (folder, µJ) of the previous and the current call.
    std::vector<std::pair<std::string, uint64_t>> prevEnergy, curEnergy;
    std::chrono::steady_clock::time_point prevTime;
    bool havePrev = false;
    bool loggedDenied = false;
    std::vector<HwmonChip> chips;
    std::vector<std::string> dirs, files;
    std::vector<std::pair<uint32_t, int64_t>> fanPairs;
    std::string root, dir, path, buf;
};

SensorState &sensorState() {
    static SensorState s;
    return s;
}

bool startsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// "temp12_input" with prefix "temp" and suffix "_input" -> 12.
bool indexedName(std::string_view f, std::string_view prefix, std::string_view suffix,
                 uint32_t &index) {
    if (f.size() <= prefix.size() + suffix.size() || !startsWith(f, prefix) ||
        f.substr(f.size() - suffix.size()) != suffix)
        return false;
    uint64_t v = 0;
    if (!parseU64(f.substr(prefix.size(), f.size() - prefix.size() - suffix.size()), v) ||
        v > UINT32_MAX)
        return false;
    index = static_cast<uint32_t>(v);
    return true;
}

// Reads every chip into s.chips, reusing the records of the previous call.
void readChips(SensorState &s) {
    hwmonRootInto(s.root);
    const std::string &root = s.root;
    size_t n = 0;
    if (!listDir(root, s.dirs)) s.dirs.clear();
    std::sort(s.dirs.begin(), s.dirs.end(),
              [](const std::string &a, const std::string &b) { return naturalLess(a, b); });
    for (const std::string &d : s.dirs) {
        joinPath(s.dir, root, "/", d, "/");
        const std::string &dir = s.dir;
        if (!readFileInto(joinPath(s.path, dir, "name"), s.buf)) continue;
        // A GPU's sensors are never the CPU's.
        if (pathExists(joinPath(s.path, dir, "device/drm"))) continue;
        HwmonChip &chip = reuseSlot(s.chips, n);
        chip.name.assign(trimView(s.buf));
        chip.gpu = false;
        chip.hasPower = false;
        chip.powerUw = 0;
        bool cpu = isCpuChip(chip.name) || chip.name == "acpitz";
        listDir(dir, s.files);
        size_t nt = 0;
        s.fanPairs.clear();
        for (const std::string &f : s.files) {
            uint32_t idx = 0;
            int64_t v = 0;
            if (indexedName(f, "fan", "_input", idx)) {
                if (readFileInto(joinPath(s.path, dir, f), s.buf) && parseI64(s.buf, v))
                    s.fanPairs.emplace_back(idx, v);
            } else if (cpu && indexedName(f, "temp", "_input", idx)) {
                if (!readFileInto(joinPath(s.path, dir, f), s.buf) || !parseI64(s.buf, v)) continue;
                HwmonTemp &t = reuseSlot(chip.temps, nt);
                t.index = idx;
                t.milliC = v;
                std::string_view stem = std::string_view(f).substr(0, f.size() - 6); // "tempN"
                if (readFileInto(joinPath(s.path, dir, stem, "_label"), s.buf))
                    t.label.assign(trimView(s.buf));
                else
                    t.label.clear();
            }
        }
        chip.temps.resize(nt);
        if (cpu) {
            uint64_t uw = 0;
            if (readU64File(joinPath(s.path, dir, "power1_input"), uw) ||
                readU64File(joinPath(s.path, dir, "power1_average"), uw)) {
                chip.hasPower = true;
                chip.powerUw = static_cast<int64_t>(uw);
            }
        }
        std::sort(chip.temps.begin(), chip.temps.end(),
                  [](const HwmonTemp &a, const HwmonTemp &b) { return a.index < b.index; });
        std::sort(s.fanPairs.begin(), s.fanPairs.end());
        chip.fans.clear();
        for (auto &f : s.fanPairs) chip.fans.push_back(f.second);
    }
    s.chips.resize(n);
}

bool thermalZoneTemp(SensorState &s, double &tempC) {
    const std::string &root = joinPath(s.root, readerRoots().sys, "/class/thermal");
    if (!listDir(root, s.dirs)) return false;
    std::sort(s.dirs.begin(), s.dirs.end(),
              [](const std::string &a, const std::string &b) { return naturalLess(a, b); });
    for (const std::string &d : s.dirs) {
        if (!startsWith(d, "thermal_zone")) continue;
        if (!readFileInto(joinPath(s.path, root, "/", d, "/type"), s.buf) ||
            trimView(s.buf) != "x86_pkg_temp")
            continue;
        int64_t v = 0;
        if (readFileInto(joinPath(s.path, root, "/", d, "/temp"), s.buf) && parseI64(s.buf, v)) {
            tempC = static_cast<double>(v) / 1000.0;
            return true;
        }
    }
    return false;
}

// Package power from the RAPL energy counters between this call and the
// previous one. Reading energy_uj needs root on current kernels, so a denied
// read is expected and logged once.
bool raplPower(SensorState &s, double &watts, bool &present) {
    present = false;
    const std::string &root = joinPath(s.root, readerRoots().sys, "/class/powercap");
    auto now = std::chrono::steady_clock::now();
    if (!listDir(root, s.dirs)) return false;
    std::sort(s.dirs.begin(), s.dirs.end());
    uint64_t delta = 0;
    bool complete = s.havePrev;
    size_t n = 0;
    for (const std::string &d : s.dirs) {
        // Top-level zones only: "intel-rapl:0", not "intel-rapl:0:1".
        if (!startsWith(d, "intel-rapl:") || d.find(':', 11) != std::string::npos) continue;
        if (!readFileInto(joinPath(s.path, root, "/", d, "/name"), s.buf) ||
            !startsWith(trimView(s.buf), "package-"))
            continue;
        uint64_t energy = 0, range = 0;
        int err = 0;
        if (!readU64File(joinPath(s.path, root, "/", d, "/energy_uj"), energy, &err)) {
            if (!s.loggedDenied) {
                diag("readCpuSensors: %s/energy_uj not readable (%s)\n", d.c_str(),
                     err == EACCES || err == EPERM ? "needs root" : "read error");
                s.loggedDenied = true;
            }
            return false;
        }
        present = true;
        readU64File(joinPath(s.path, root, "/", d, "/max_energy_range_uj"), range);
        auto &cur = reuseSlot(s.curEnergy, n);
        cur.first = d;
        cur.second = energy;
        auto prev = std::find_if(s.prevEnergy.begin(), s.prevEnergy.end(),
                                 [&](const auto &p) { return p.first == d; });
        if (prev == s.prevEnergy.end())
            complete = false;
        else
            delta += energyDeltaUj(prev->second, energy, range);
    }
    s.curEnergy.resize(n);
    if (n == 0) return false;
    double dt = std::chrono::duration<double>(now - s.prevTime).count();
    std::swap(s.prevEnergy, s.curEnergy);
    s.prevTime = now;
    s.havePrev = true;
    if (!complete || dt <= 0) return false;
    watts = static_cast<double>(delta) / 1e6 / dt;
    return true;
}

} // namespace

void resetSensorState() {
    SensorState &s = sensorState();
    s.prevEnergy.clear();
    s.havePrev = false;
    s.loggedDenied = false;
}

SensorInfo readCpuSensors() {
    SensorState &s = sensorState();
    SensorInfo info;
    readChips(s);
    info.hasTemp = pickCpuTemp(s.chips, info.tempC);
    if (!info.hasTemp) info.hasTemp = thermalZoneTemp(s, info.tempC);
    if (!info.hasTemp) info.tempC = 0;
    // With readable package counters the first call has no figure yet; the
    // chip's own power reading is only used on machines without them.
    bool rapl = false;
    info.hasPower = raplPower(s, info.powerW, rapl);
    if (!rapl) info.hasPower = pickCpuPower(s.chips, info.powerW);
    if (!info.hasPower) info.powerW = 0;
    info.hasFan = pickFan(s.chips, info.fanRpm);
    // Written when the set of available readings changes, not every tick.
    static constexpr char kSensorsLog[] = "readCpuSensors";
    const uint64_t present =
        (info.hasTemp ? 1u : 0u) | (info.hasPower ? 2u : 0u) | (info.hasFan ? 4u : 0u);
    diagOnChange(kSensorsLog, present, "readCpuSensors: temp=%d (hasTemp=%d)\n",
                 static_cast<int>(info.tempC), info.hasTemp ? 1 : 0);
    return info;
}
