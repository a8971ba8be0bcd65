// CPU sensors: hwmon chips (tempN_input/tempN_label in m°C, power1_input or
// power1_average in µW, fanN_input in rpm), the x86_pkg_temp thermal zone,
// and the RAPL package energy counters (powercap intel-rapl:N/energy_uj).
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "base/log.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/roots.h"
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

// The value files of one chip, found when the chips are discovered.
struct ChipFiles {
    std::vector<std::string> temps; // tempN_input, in the order of chip.temps
    std::vector<std::string> fans;  // fanN_input, in the order of chip.fans
    std::string power;              // power1_input or power1_average; empty: none
};

struct FanFile {
    uint32_t index = 0;
    int64_t rpm = 0;
    std::string path;
};

// A package counter of the powercap tree.
struct RaplZone {
    std::string dir; // "intel-rapl:N"
    std::string energyPath;
    uint64_t rangeUj = 0; // max_energy_range_uj; 0 when unknown
};

} // namespace

// What the sensor reader keeps between calls. The chips, their labels and
// value files, the x86_pkg_temp zone and the package counters are discovered
// once and again every kRescanMs, when the hwmon root changes, or at once
// when one of the kept files fails to read (a chip or zone went away); every
// call reads only the value files.
struct SensorState {
    explicit SensorState(ReaderState &owner) : rs(owner) {}
    ReaderState &rs; // roots and clock
    // Package counters (folder, µJ) of the previous and the current call.
    std::vector<std::pair<std::string, uint64_t>> prevEnergy, curEnergy;
    int64_t prevNs = 0;
    bool havePrev = false;
    bool loggedDenied = false;
    RescanClock chipClock, zoneClock, raplClock;
    std::string chipRoot; // hwmon root the chips were discovered under
    std::vector<HwmonChip> chips;
    std::vector<ChipFiles> chipFiles; // parallel to chips
    std::string zoneTemp;             // temp of the x86_pkg_temp zone; empty: none
    std::vector<RaplZone> rapl;
    int raplError = 0;      // errno of a package counter that could not be read
    std::string raplFailed; // that counter's folder
    std::vector<std::string> dirs, files;
    std::vector<FanFile> fanFiles;
    std::string root, dir, path, buf;
};

namespace {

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

bool readI64(SensorState &s, const std::string &path, int64_t &v) {
    return readFileInto(path, s.buf) && parseI64(s.buf, v);
}

// Finds every chip under s.root with its labels and value files, and reads
// the values, reusing the records of the previous discovery.
void discoverChips(SensorState &s) {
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
        const size_t slot = n;
        HwmonChip &chip = reuseSlot(s.chips, n);
        if (s.chipFiles.size() < n) s.chipFiles.resize(n);
        ChipFiles &files = s.chipFiles[slot];
        chip.name.assign(trimView(s.buf));
        chip.gpu = false;
        chip.hasPower = false;
        chip.powerUw = 0;
        files.power.clear();
        bool cpu = isCpuChip(chip.name) || chip.name == "acpitz";
        listDir(dir, s.files);
        size_t nt = 0, nf = 0;
        for (const std::string &f : s.files) {
            uint32_t idx = 0;
            int64_t v = 0;
            if (indexedName(f, "fan", "_input", idx)) {
                joinPath(s.path, dir, f);
                if (!readI64(s, s.path, v)) continue;
                FanFile &fan = reuseSlot(s.fanFiles, nf);
                fan.index = idx;
                fan.rpm = v;
                fan.path = s.path;
            } else if (cpu && indexedName(f, "temp", "_input", idx)) {
                joinPath(s.path, dir, f);
                if (!readI64(s, s.path, v)) continue;
                HwmonTemp &t = reuseSlot(chip.temps, nt);
                if (files.temps.size() < nt) files.temps.resize(nt);
                files.temps[nt - 1] = s.path;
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
        files.temps.resize(nt);
        s.fanFiles.resize(nf);
        if (cpu) {
            uint64_t uw = 0;
            for (const char *name : {"power1_input", "power1_average"}) {
                if (readU64File(joinPath(s.path, dir, name), s.buf, uw)) {
                    chip.hasPower = true;
                    chip.powerUw = static_cast<int64_t>(uw);
                    files.power = s.path;
                    break;
                }
            }
        }
        // Temperatures and their files are ordered together by index.
        for (size_t i = 1; i < chip.temps.size(); ++i)
            for (size_t j = i; j > 0 && chip.temps[j].index < chip.temps[j - 1].index; --j) {
                std::swap(chip.temps[j], chip.temps[j - 1]);
                std::swap(files.temps[j], files.temps[j - 1]);
            }
        std::sort(s.fanFiles.begin(), s.fanFiles.end(),
                  [](const FanFile &a, const FanFile &b) { return a.index < b.index; });
        chip.fans.resize(s.fanFiles.size());
        files.fans.resize(s.fanFiles.size());
        for (size_t i = 0; i < s.fanFiles.size(); ++i) {
            chip.fans[i] = s.fanFiles[i].rpm;
            std::swap(files.fans[i], s.fanFiles[i].path);
        }
    }
    s.chips.resize(n);
    s.chipFiles.resize(n);
}

// Reads the value files of the discovered chips; false when one failed.
bool refreshChips(SensorState &s) {
    for (size_t c = 0; c < s.chips.size(); ++c) {
        HwmonChip &chip = s.chips[c];
        const ChipFiles &files = s.chipFiles[c];
        for (size_t i = 0; i < chip.temps.size(); ++i)
            if (!readI64(s, files.temps[i], chip.temps[i].milliC)) return false;
        for (size_t i = 0; i < chip.fans.size(); ++i)
            if (!readI64(s, files.fans[i], chip.fans[i])) return false;
        if (!files.power.empty()) {
            uint64_t uw = 0;
            if (!readU64File(files.power, s.buf, uw)) return false;
            chip.powerUw = static_cast<int64_t>(uw);
        }
    }
    return true;
}

// The chips with this call's values.
void readChips(SensorState &s) {
    s.rs.hwmonRootInto(s.root);
    if (s.chipClock.due(s.rs) || s.root != s.chipRoot || !refreshChips(s)) {
        discoverChips(s);
        s.chipRoot = s.root;
        s.chipClock.built(s.rs);
    }
}

// Finds the x86_pkg_temp thermal zone; s.zoneTemp is empty without one.
void discoverZone(SensorState &s) {
    s.zoneTemp.clear();
    const std::string &root = joinPath(s.root, s.rs.roots().sys, "/class/thermal");
    if (!listDir(root, s.dirs)) return;
    std::sort(s.dirs.begin(), s.dirs.end(),
              [](const std::string &a, const std::string &b) { return naturalLess(a, b); });
    for (const std::string &d : s.dirs) {
        if (!startsWith(d, "thermal_zone")) continue;
        if (!readFileInto(joinPath(s.path, root, "/", d, "/type"), s.buf) ||
            trimView(s.buf) != "x86_pkg_temp")
            continue;
        int64_t v = 0;
        if (readI64(s, joinPath(s.path, root, "/", d, "/temp"), v)) {
            s.zoneTemp = s.path;
            return;
        }
    }
}

bool thermalZoneTemp(SensorState &s, double &tempC) {
    int64_t v = 0;
    bool ok = !s.zoneClock.due(s.rs) && !s.zoneTemp.empty() && readI64(s, s.zoneTemp, v);
    if (!ok && (s.zoneClock.due(s.rs) || !s.zoneTemp.empty())) {
        discoverZone(s);
        s.zoneClock.built(s.rs);
        ok = !s.zoneTemp.empty() && readI64(s, s.zoneTemp, v);
    }
    if (!ok) return false;
    tempC = static_cast<double>(v) / 1000.0;
    return true;
}

// Finds the top-level package zones ("intel-rapl:0", not "intel-rapl:0:1")
// with their wrap ranges.
void discoverRapl(SensorState &s) {
    const std::string &root = joinPath(s.root, s.rs.roots().sys, "/class/powercap");
    size_t n = 0;
    if (!listDir(root, s.dirs)) s.dirs.clear();
    std::sort(s.dirs.begin(), s.dirs.end());
    for (const std::string &d : s.dirs) {
        if (!startsWith(d, "intel-rapl:") || d.find(':', 11) != std::string::npos) continue;
        if (!readFileInto(joinPath(s.path, root, "/", d, "/name"), s.buf) ||
            !startsWith(trimView(s.buf), "package-"))
            continue;
        RaplZone &z = reuseSlot(s.rapl, n);
        z.dir = d;
        joinPath(z.energyPath, root, "/", d, "/energy_uj");
        z.rangeUj = 0;
        readU64File(joinPath(s.path, root, "/", d, "/max_energy_range_uj"), s.buf, z.rangeUj);
    }
    s.rapl.resize(n);
}

// Reads every package counter into s.curEnergy; false (and s.raplError) when
// one cannot be read.
bool readRapl(SensorState &s) {
    size_t n = 0;
    for (const RaplZone &z : s.rapl) {
        uint64_t energy = 0;
        int err = 0;
        if (!readU64File(z.energyPath, s.buf, energy, &err)) {
            s.raplError = err ? err : EIO;
            s.raplFailed = z.dir;
            return false;
        }
        auto &cur = reuseSlot(s.curEnergy, n);
        cur.first = z.dir;
        cur.second = energy;
    }
    s.curEnergy.resize(n);
    s.raplError = 0;
    return true;
}

// Package power from the RAPL energy counters between this call and the
// previous one. Reading energy_uj needs root on current kernels, so a denied
// read is expected and logged once; it is tried again at the next discovery.
bool raplPower(SensorState &s, double &watts, bool &present) {
    present = false;
    const int64_t now = s.rs.nowNs();
    const bool denied = s.raplError == EACCES || s.raplError == EPERM;
    bool ok = false;
    if (!s.raplClock.due(s.rs) && !denied && !s.rapl.empty()) ok = readRapl(s);
    if (!ok && (s.raplClock.due(s.rs) || (!denied && !s.rapl.empty()))) {
        discoverRapl(s);
        s.raplClock.built(s.rs);
        s.raplError = 0;
        ok = !s.rapl.empty() && readRapl(s);
    }
    if (!ok) {
        if (s.raplError && !s.loggedDenied) {
            diag("readCpuSensors: %s/energy_uj not readable (%s)\n", s.raplFailed.c_str(),
                 s.raplError == EACCES || s.raplError == EPERM ? "needs root" : "read error");
            s.loggedDenied = true;
        }
        return false;
    }
    present = true;
    uint64_t delta = 0;
    bool complete = s.havePrev;
    for (size_t i = 0; i < s.curEnergy.size(); ++i) {
        const auto &cur = s.curEnergy[i];
        auto prev = std::find_if(s.prevEnergy.begin(), s.prevEnergy.end(),
                                 [&](const auto &p) { return p.first == cur.first; });
        if (prev == s.prevEnergy.end())
            complete = false;
        else
            delta += energyDeltaUj(prev->second, cur.second, s.rapl[i].rangeUj);
    }
    double dt = static_cast<double>(now - s.prevNs) / 1e9;
    std::swap(s.prevEnergy, s.curEnergy);
    s.prevNs = now;
    s.havePrev = true;
    if (!complete || dt <= 0) return false;
    watts = static_cast<double>(delta) / 1e6 / dt;
    return true;
}

} // namespace

void ReaderPartsDeleter::operator()(SensorState *s) const {
    delete s;
}

SensorInfo readCpuSensors(ReaderState &rs) {
    if (!rs.sensors) rs.sensors.reset(new SensorState(rs));
    SensorState &s = *rs.sensors;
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
