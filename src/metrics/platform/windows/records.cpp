/*
 * Turns raw system figures into model records by plain arithmetic and string work, so results
 * depend only on the arguments and, for two classes, on earlier calls. Readers fetch the figures,
 * fill small structs and pass them in here. UtilisationAverages and SectorIntegrator carry state
 * between calls: each compares the new reading with the last one, so calls must come in time
 * order. Network aliases and disk counter names share one UTF-16 conversion before they become
 * sample names.
 */
#include "metrics/platform/windows/records.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"

namespace winrd {

std::vector<CpuTimes> cpuTimesFromProcessors(const std::vector<ProcessorTimes> &procs) {
    std::vector<CpuTimes> out;
    if (procs.empty()) return out;
    out.reserve(procs.size() + 1);
    CpuTimes all;
    // Holds place 0 for the sum, which is complete only after the loop and is then written over
    // it.
    out.push_back(all);
    for (const ProcessorTimes &p : procs) {
        CpuTimes t;
        t.user = p.user;
        // Kernel 70 and idle 50 give system 20. The test matters because the values are unsigned:
        // idle above kernel would wrap to a huge time.
        t.system = p.kernel > p.idle ? p.kernel - p.idle : 0;
        t.idle = p.idle;
        all.user += t.user;
        all.system += t.system;
        all.idle += t.idle;
        out.push_back(t);
    }
    out[0] = all;
    return out;
}

std::vector<CpuGroup> singleCpuGroup(size_t count) {
    CpuGroup g;
    g.cpus.reserve(count);
    for (size_t i = 0; i < count; ++i) g.cpus.push_back(static_cast<uint32_t>(i));
    return {g};
}

MemInfo memInfoFromStatus(const MemoryStatus &s) {
    MemInfo m;
    m.total = s.totalPhys >> 10;
    m.avail = s.availPhys >> 10;
    m.used = m.avail < m.total ? m.total - m.avail : 0;
    // The "page file" figures are the commit limit and what is left of it:
    // physical memory and the page files together. The page files alone,
    // the limit less physical memory, are what swap means elsewhere.
    // Less than 1 MiB is the two figures' rounding (wine takes them from
    // different sources), not a page file.
    constexpr uint64_t kNoPageFile = 1ull << 20;
    // A 20 GiB limit with 16 GiB of physical memory leaves 4 GiB of swap. The comparison avoids
    // unsigned wrap when the limit is the smaller figure.
    uint64_t fileTotal = s.totalPageFile > s.totalPhys ? s.totalPageFile - s.totalPhys : 0;
    if (fileTotal < kNoPageFile) fileTotal = 0;
    const uint64_t fileFree = s.availPageFile > s.availPhys ? s.availPageFile - s.availPhys : 0;
    m.swapTotal = fileTotal >> 10;
    // Free space is a difference of two separate figures and can exceed the total, so it is
    // capped; a total set to 0 above also forces free to 0.
    m.swapFree = std::min(fileFree, fileTotal) >> 10;
    return m;
}

void UtilisationAverages::update(uint64_t idle, uint64_t kernel, uint64_t user) {
    // 1 - e^(-1/60), 1 - e^(-1/300), 1 - e^(-1/900): one step per call.
    constexpr double kAlpha1 = 0.01652854617838251;
    constexpr double kAlpha5 = 0.0033277839454767255;
    constexpr double kAlpha15 = 0.0011104940557207232;
    // The first call only stores a baseline, as cumulative times mean nothing without an earlier
    // reading. Kernel time already contains idle, so kernel plus user is the whole interval:
    // deltas of idle 60, kernel 80 and user 20 give 40 busy out of 100, or 40%.
    if (!first_) {
        const double dIdle = static_cast<double>(idle - pIdle_);
        const double dKernel = static_cast<double>(kernel - pKernel_);
        const double dUser = static_cast<double>(user - pUser_);
        const double busy = dKernel + dUser - dIdle;
        const double all = dKernel + dUser;
        const double u = all > 0 ? busy / all * 100.0 : 0.0;
        // Each average moves a fixed fraction of the way to u. Starting from 0, a 40% reading
        // lifts e1_ to about 0.66, so the figures need many calls to settle.
        e1_ += (u - e1_) * kAlpha1;
        e5_ += (u - e5_) * kAlpha5;
        e15_ += (u - e15_) * kAlpha15;
    }
    first_ = false;
    pIdle_ = idle;
    pKernel_ = kernel;
    pUser_ = user;
}

int32_t processCountFromBytes(uint32_t bytesReturned, bool ok) {
    return ok ? static_cast<int32_t>(bytesReturned / 4) : 0;
}

SensorInfo sensorFromThermalZone(bool haveValue, int64_t tenthsKelvin) {
    SensorInfo s;
    if (haveValue && tenthsKelvin > 0) {
        s.hasTemp = true;
        // A reading of 3000 is 300.0 K, or 26.85 degrees Celsius.
        s.tempC = static_cast<double>(tenthsKelvin) / 10.0 - 273.15;
    }
    return s;
}

std::string utf16ToUtf8(const char16_t *wide, int count) {
    std::string out;
    if (!wide || count <= 0) return out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        uint32_t cp = wide[i];
        // The i + 1 < count test comes before the look at the next unit, so a high surrogate at
        // the very end is not read past; it falls to the branch below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The extra ++i skips the low half just used.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // a surrogate without its partner
        }
        appendUtf8(out, cp);
    }
    return out;
}

namespace {
// Filter, switch-extension, tunnel, debugger and Bluetooth interfaces: their
// traffic is already counted on the adapter they sit on, or is not traffic.
const std::u16string_view kJunkIfaces[] = {
    u"WFP",
    u"QoS Packet Scheduler",
    u"Virtual Switch Extension",
    u"VMSwitch Extension",
    u"Kernel Debugger",
    u"Teredo",
    u"Wi-Fi Direct Virtual Adapter",
    u"Bluetooth",
};
constexpr uint32_t kSoftwareLoopback = 24;
} // namespace

bool isJunkIface(std::u16string_view alias) {
    for (std::u16string_view junk : kJunkIfaces) {
        if (alias.find(junk) != std::u16string_view::npos) return true;
    }
    return false;
}

std::vector<NetSample> netSamplesFromRows(const std::vector<InterfaceRow> &rows) {
    std::vector<NetSample> out;
    for (const InterfaceRow &r : rows) {
        if (r.type == kSoftwareLoopback || isJunkIface(r.alias)) continue;
        NetSample s;
        s.name = utf16ToUtf8(r.alias.data(), static_cast<int>(r.alias.size()));
        if (s.name.empty()) s.name = "if" + std::to_string(r.index);
        s.rxBytes = r.inOctets;
        s.txBytes = r.outOctets;
        out.push_back(std::move(s));
    }
    return out;
}

std::map<std::string, std::pair<double, double>>
diskRatesFromCounters(const std::vector<CounterItem> &read, const std::vector<CounterItem> &write) {
    std::map<std::string, std::pair<double, double>> rates;
    // Positions pair the two arrays, so the shorter one sets the limit; the name comes from the
    // read side.
    const size_t n = read.size() < write.size() ? read.size() : write.size();
    for (size_t i = 0; i < n; ++i) {
        if (read[i].name == u"_Total") continue;
        std::string name = utf16ToUtf8(read[i].name.data(), static_cast<int>(read[i].name.size()));
        if (name.empty()) continue;
        rates[name] = {read[i].value, write[i].value};
    }
    return rates;
}

std::vector<DiskSample>
SectorIntegrator::add(const std::map<std::string, std::pair<double, double>> &rates,
                      int64_t nowNs) {
    if (!started_) {
        started_ = true;
        last_ = nowNs;
    }
    double d = static_cast<double>(nowNs - last_) / 1e9;
    // Written as a negated test so that a zero or negative interval is raised to the minimum as
    // well.
    if (!(d > 0.0001)) d = 0.0001;
    last_ = nowNs;
    // Sectors of one interval, truncated; a negative or NaN rate adds nothing.
    auto sectors = [d](double rate) -> uint64_t {
        // At 1048576 bytes per second over 2 s this is 4096 sectors. The upper bound keeps the
        // cast within uint64_t, where a larger double would be undefined.
        const double s = rate * d / 512.0;
        return s >= 1.0 && s < 1.8e19 ? static_cast<uint64_t>(s) : 0;
    };
    std::vector<DiskSample> out;
    out.reserve(rates.size());
    for (const auto &[name, rw] : rates) {
        // A new name starts from zero. Entries are not erased, so a disk missing from one call
        // gets no sample then but resumes from its old count later.
        auto &acc = accum_[name];
        acc.first += sectors(rw.first);
        acc.second += sectors(rw.second);
        DiskSample sample;
        sample.name = name;
        sample.readSectors = acc.first;
        sample.writeSectors = acc.second;
        out.push_back(std::move(sample));
    }
    return out;
}

std::vector<std::string> splitDriveRoots(const char *buf, size_t size) {
    std::vector<std::string> roots;
    size_t i = 0;
    while (i < size && buf[i] != '\0') {
        size_t j = i;
        while (j < size && buf[j] != '\0') ++j;
        roots.emplace_back(buf + i, j - i);
        // Steps over the terminator: "C:\" ends at 3, so the next root starts at 4. An empty
        // string there ends the list.
        i = j + 1;
    }
    return roots;
}

bool fsMountFromDrive(const std::string &root, uint64_t freeToCaller, uint64_t total,
                      FsMount &out) {
    if (total == 0 || root.empty()) return false;
    out = FsMount();
    out.device = root;
    // Drops the last character, the root's backslash: "C:\" becomes "C:". The empty test above
    // keeps size() - 1 from wrapping.
    out.mount = root.substr(0, root.size() - 1);
    out.total = total;
    out.used = freeToCaller < total ? total - freeToCaller : 0;
    return true;
}

} // namespace winrd
