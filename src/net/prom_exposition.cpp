#include "net/prom_exposition.h"

#include <charconv>
#include <cmath>
#include <set>
#include <string_view>

namespace {

// Length of the well-formed UTF-8 sequence at s[k], or 0 when the bytes there
// do not start one (overlong forms, surrogates and code points above
// U+10FFFF included: the scraper refuses them all).
size_t utf8SequenceAt(std::string_view s, size_t k) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = at(k);
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF; // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (k + len > s.size()) return 0;
    if (at(k + 1) < lo || at(k + 1) > hi) return 0;
    for (size_t i = 2; i < len; ++i)
        if (at(k + i) < 0x80 || at(k + i) > 0xBF) return 0;
    return len;
}

template <typename T> void appendInt(std::string &out, T v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// The shortest text that reads back as the same double; the scraper's forms
// for the values that are not finite.
void appendReal(std::string &out, double v) {
    if (std::isnan(v)) {
        out.append("NaN");
    } else if (std::isinf(v)) {
        out.append(v > 0 ? "+Inf" : "-Inf");
    } else if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
        appendInt(out, static_cast<int64_t>(v)); // whole numbers without an exponent
    } else {
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, res.ptr);
    }
}

enum class Type { Gauge, Counter };

std::string quoted(std::string_view value) {
    std::string q;
    q.reserve(value.size() + 2);
    q.push_back('"');
    appendPromLabelValue(q, value);
    q.push_back('"');
    return q;
}

// An entry kept for the exposition: its index and its label values, quoted
// and escaped once.
struct Named {
    size_t index = 0;
    std::string label;  // the name, or for a filesystem device="..",fstype="..",mountpoint=".."
    std::string label2; // a partition's own name
};

// One host as the family writers see it: the snapshot, its quoted host label
// and the entries that survive the removal of repeated label sets. Names are
// compared after escaping, since two byte strings that are not UTF-8 can
// become the same label value.
struct HostView {
    const PromHost *src = nullptr;
    const MetricsSnapshot *snap = nullptr;
    std::string hostLabel; // host="..."
    std::vector<Named> net, disks, fs, gpus;
    std::vector<std::pair<size_t, Named>> parts; // disk index, partition
    std::vector<std::string> cpuGroup;           // quoted group label of each CPU
};

// Writes the samples of one family, with the HELP and TYPE lines before the
// first of them.
class Family {
public:
    Family(std::string &out, const char *name, Type type, const char *help)
        : out_(out), name_(name), type_(type), help_(help) {}

    Family &start(const HostView &h) {
        if (!headed_) {
            out_.append("# HELP ").append(name_).push_back(' ');
            out_.append(help_).push_back('\n');
            out_.append("# TYPE ").append(name_);
            out_.append(type_ == Type::Counter ? " counter\n" : " gauge\n");
            headed_ = true;
        }
        out_.append(name_).push_back('{');
        out_.append(h.hostLabel);
        return *this;
    }
    Family &label(const char *name, std::string_view value) {
        out_.push_back(',');
        out_.append(name).append("=\"");
        appendPromLabelValue(out_, value);
        out_.push_back('"');
        return *this;
    }
    // A label whose value is already quoted and escaped.
    Family &quotedLabel(const char *name, std::string_view quotedValue) {
        out_.push_back(',');
        out_.append(name).push_back('=');
        out_.append(quotedValue);
        return *this;
    }
    // Several labels written as one text ("a=\"..\",b=\"..\"").
    Family &labels(std::string_view text) {
        out_.push_back(',');
        out_.append(text);
        return *this;
    }
    Family &label(const char *name, uint64_t value) {
        out_.push_back(',');
        out_.append(name).append("=\"");
        appendInt(out_, value);
        out_.push_back('"');
        return *this;
    }
    void value(double v) {
        out_.append("} ");
        appendReal(out_, v);
        out_.push_back('\n');
    }
    void count(uint64_t v) {
        out_.append("} ");
        appendInt(out_, v);
        out_.push_back('\n');
    }

private:
    std::string &out_;
    const char *name_;
    Type type_;
    const char *help_;
    bool headed_ = false;
};

using Emit = void (*)(Family &, const HostView &);

struct FamilyDef {
    const char *name;
    Type type;
    const char *help;
    bool whenStale; // also written for a stale pushed host
    Emit emit;
};

constexpr double kKiB = 1024.0;

const SysMetrics &sys(const HostView &h) {
    return h.snap->sys;
}

void usageModes(Family &f, const HostView &h, const CpuUsage &u, const uint64_t *cpu,
                std::string_view quotedGroup) {
    const std::pair<const char *, double> modes[] = {
        {"user", u.user},     {"nice", u.nice}, {"system", u.system},   {"idle", u.idle},
        {"iowait", u.iowait}, {"irq", u.irq},   {"softirq", u.softirq}, {"steal", u.steal}};
    for (const auto &[mode, pct] : modes) {
        f.start(h);
        if (cpu) f.label("cpu", *cpu).quotedLabel("group", quotedGroup);
        f.label("mode", mode).value(pct / 100.0);
    }
}

// Memory figures arrive in KiB; the exposition is in bytes.
template <uint64_t MemInfo::*Field> void memFamily(Family &f, const HostView &h) {
    f.start(h).value(static_cast<double>(sys(h).mem.*Field) * kKiB);
}

template <int Index> void loadFamily(Family &f, const HostView &h) {
    f.start(h).value(sys(h).load[Index]);
}

template <typename F> void eachNet(Family &f, const HostView &h, F fn) {
    for (const Named &n : h.net) {
        f.start(h).quotedLabel("interface", n.label);
        fn(sys(h).net[n.index]);
    }
}
template <typename F> void eachDisk(Family &f, const HostView &h, F fn) {
    for (const Named &d : h.disks) {
        f.start(h).quotedLabel("disk", d.label);
        fn(sys(h).disks[d.index]);
    }
}
template <typename F> void eachPart(Family &f, const HostView &h, F fn) {
    for (const auto &[disk, p] : h.parts) {
        f.start(h).quotedLabel("disk", p.label).quotedLabel("partition", p.label2);
        fn(sys(h).disks[disk].parts[p.index]);
    }
}
template <typename F> void eachFs(Family &f, const HostView &h, F fn) {
    for (const Named &m : h.fs) {
        f.start(h).labels(m.label);
        fn(sys(h).fs[m.index]);
    }
}
// `fn` returns false to leave a GPU out (a figure it does not report); the
// labels are written only for the GPUs kept.
template <typename F> void eachGpu(Family &f, const HostView &h, F fn) {
    for (const Named &g : h.gpus) {
        const GpuInfo &gpu = h.snap->gpus[g.index];
        double v = 0;
        if (!fn(gpu, v)) continue;
        f.start(h).label("gpu", static_cast<uint64_t>(g.index)).quotedLabel("name", g.label);
        f.value(v);
    }
}

const FamilyDef kFamilies[] = {
    {"tarn_info", Type::Gauge,
     "Always 1; labels name the host and the tarn version that sampled it.", true,
     [](Family &f, const HostView &h) { f.start(h).label("version", h.snap->version).value(1); }},
    {"tarn_snapshot_timestamp_seconds", Type::Gauge,
     "Wall-clock time of the snapshot (for a pushed host: when it arrived), seconds since the "
     "epoch.",
     true, [](Family &f, const HostView &h) { f.start(h).value(h.snap->time / 1e9); }},
    {"tarn_snapshot_ok", Type::Gauge,
     "1 when the snapshot is valid, 0 when its source failed (a remote view that cannot poll).",
     true, [](Family &f, const HostView &h) { f.start(h).value(h.snap->ok ? 1 : 0); }},
    {"tarn_push_stale", Type::Gauge,
     "For a host that pushes to this server: 1 when it has not pushed for longer than its stale "
     "time.",
     true,
     [](Family &f, const HostView &h) {
         if (h.src->pushed) f.start(h).value(h.src->stale ? 1 : 0);
     }},
    {"tarn_push_age_seconds", Type::Gauge,
     "For a host that pushes to this server: seconds since its last push arrived.", true,
     [](Family &f, const HostView &h) {
         if (h.src->pushed) f.start(h).value(h.src->ageSeconds);
     }},
    {"tarn_uptime_seconds", Type::Gauge, "Seconds since the host booted.", false,
     [](Family &f, const HostView &h) { f.start(h).value(sys(h).uptime); }},
    {"tarn_load1", Type::Gauge, "Load average over 1 minute.", false, loadFamily<0>},
    {"tarn_load5", Type::Gauge, "Load average over 5 minutes.", false, loadFamily<1>},
    {"tarn_load15", Type::Gauge, "Load average over 15 minutes.", false, loadFamily<2>},
    {"tarn_procs_running", Type::Gauge, "Tasks running.", false,
     [](Family &f, const HostView &h) { f.start(h).value(sys(h).procsRunning); }},
    {"tarn_processes", Type::Gauge, "Processes that exist.", false,
     [](Family &f, const HostView &h) { f.start(h).value(sys(h).procsTotal); }},
    {"tarn_cpu_usage_ratio", Type::Gauge,
     "Share of one logical CPU's time over the last sampling interval spent in each mode (0-1).",
     false,
     [](Family &f, const HostView &h) {
         for (size_t i = 0; i < sys(h).cpus.size(); ++i) {
             const uint64_t cpu = i;
             usageModes(f, h, sys(h).cpus[i], &cpu, h.cpuGroup[i]);
         }
     }},
    {"tarn_cpu_aggregate_usage_ratio", Type::Gauge,
     "Share of all CPUs' time over the last sampling interval spent in each mode (0-1).", false,
     [](Family &f, const HostView &h) { usageModes(f, h, sys(h).agg, nullptr, ""); }},
    {"tarn_memory_total_bytes", Type::Gauge, "Physical memory.", false, memFamily<&MemInfo::total>},
    {"tarn_memory_used_bytes", Type::Gauge, "Physical memory in use (total less available).", false,
     memFamily<&MemInfo::used>},
    {"tarn_memory_available_bytes", Type::Gauge, "Physical memory available.", false,
     memFamily<&MemInfo::avail>},
    {"tarn_memory_buffers_bytes", Type::Gauge, "Buffer memory.", false,
     memFamily<&MemInfo::buffers>},
    {"tarn_memory_cached_bytes", Type::Gauge, "Page cache that can be reclaimed.", false,
     memFamily<&MemInfo::cached>},
    {"tarn_swap_total_bytes", Type::Gauge, "Swap space.", false, memFamily<&MemInfo::swapTotal>},
    {"tarn_swap_free_bytes", Type::Gauge, "Free swap space.", false, memFamily<&MemInfo::swapFree>},
    {"tarn_cpu_temperature_celsius", Type::Gauge, "CPU or thermal-zone temperature.", false,
     [](Family &f, const HostView &h) {
         if (sys(h).sensors.hasTemp) f.start(h).value(sys(h).sensors.tempC);
     }},
    {"tarn_cpu_power_watts", Type::Gauge, "CPU package power.", false,
     [](Family &f, const HostView &h) {
         if (sys(h).sensors.hasPower) f.start(h).value(sys(h).sensors.powerW);
     }},
    {"tarn_fan_speed_rpm", Type::Gauge, "Fan speed, revolutions per minute.", false,
     [](Family &f, const HostView &h) {
         if (sys(h).sensors.hasFan) f.start(h).value(sys(h).sensors.fanRpm);
     }},
    {"tarn_network_receive_bytes_total", Type::Counter,
     "Bytes received by the interface since tarn first saw it.", false,
     [](Family &f, const HostView &h) {
         eachNet(f, h, [&](const NetIface &n) { f.count(n.rxTotal); });
     }},
    {"tarn_network_transmit_bytes_total", Type::Counter,
     "Bytes sent by the interface since tarn first saw it.", false,
     [](Family &f, const HostView &h) {
         eachNet(f, h, [&](const NetIface &n) { f.count(n.txTotal); });
     }},
    {"tarn_network_receive_bytes_per_second", Type::Gauge,
     "Receive rate of the interface over the last sampling interval.", false,
     [](Family &f, const HostView &h) {
         eachNet(f, h, [&](const NetIface &n) { f.value(n.rxRate); });
     }},
    {"tarn_network_transmit_bytes_per_second", Type::Gauge,
     "Transmit rate of the interface over the last sampling interval.", false,
     [](Family &f, const HostView &h) {
         eachNet(f, h, [&](const NetIface &n) { f.value(n.txRate); });
     }},
    {"tarn_disk_info", Type::Gauge, "Always 1; labels give the disk's kind and storage-pool role.",
     false,
     [](Family &f, const HostView &h) {
         eachDisk(f, h, [&](const DiskTree &d) {
             f.label("type", d.type).label("role", d.role).value(1);
         });
     }},
    {"tarn_disk_size_bytes", Type::Gauge, "Disk capacity (0 when not reported).", false,
     [](Family &f, const HostView &h) {
         eachDisk(f, h, [&](const DiskTree &d) { f.count(d.size); });
     }},
    {"tarn_disk_read_bytes_per_second", Type::Gauge,
     "Read rate of the disk over the last sampling interval.", false,
     [](Family &f, const HostView &h) {
         eachDisk(f, h, [&](const DiskTree &d) { f.value(d.readRate); });
     }},
    {"tarn_disk_written_bytes_per_second", Type::Gauge,
     "Write rate of the disk over the last sampling interval.", false,
     [](Family &f, const HostView &h) {
         eachDisk(f, h, [&](const DiskTree &d) { f.value(d.writeRate); });
     }},
    {"tarn_partition_size_bytes", Type::Gauge, "Partition size (0 when not reported).", false,
     [](Family &f, const HostView &h) {
         eachPart(f, h, [&](const DiskPartition &p) { f.count(p.size); });
     }},
    {"tarn_partition_read_bytes_per_second", Type::Gauge,
     "Read rate of the partition over the last sampling interval.", false,
     [](Family &f, const HostView &h) {
         eachPart(f, h, [&](const DiskPartition &p) { f.value(p.readRate); });
     }},
    {"tarn_partition_written_bytes_per_second", Type::Gauge,
     "Write rate of the partition over the last sampling interval.", false,
     [](Family &f, const HostView &h) {
         eachPart(f, h, [&](const DiskPartition &p) { f.value(p.writeRate); });
     }},
    {"tarn_filesystem_size_bytes", Type::Gauge, "Filesystem capacity.", false,
     [](Family &f, const HostView &h) {
         eachFs(f, h, [&](const FsMount &m) { f.count(m.total); });
     }},
    {"tarn_filesystem_used_bytes", Type::Gauge,
     "Filesystem space in use (blocks reserved for the superuser count as used).", false,
     [](Family &f, const HostView &h) {
         eachFs(f, h, [&](const FsMount &m) { f.count(m.used); });
     }},
    {"tarn_filesystem_avail_bytes", Type::Gauge,
     "Filesystem space available to unprivileged users (size less used).", false,
     [](Family &f, const HostView &h) {
         eachFs(f, h, [&](const FsMount &m) { f.count(m.total > m.used ? m.total - m.used : 0); });
     }},
    {"tarn_gpu_utilization_ratio", Type::Gauge, "GPU utilisation (0-1).", false,
     [](Family &f, const HostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) { return v = g.util / 100.0, true; });
     }},
    {"tarn_gpu_memory_utilization_ratio", Type::Gauge, "GPU memory utilisation (0-1).", false,
     [](Family &f, const HostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) { return v = g.memUtil / 100.0, true; });
     }},
    {"tarn_gpu_memory_used_bytes", Type::Gauge, "GPU memory in use.", false,
     [](Family &f, const HostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) {
             return v = static_cast<double>(g.memUsed), true;
         });
     }},
    {"tarn_gpu_memory_total_bytes", Type::Gauge, "GPU memory size.", false,
     [](Family &f, const HostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) {
             return v = static_cast<double>(g.memTotal), true;
         });
     }},
    {"tarn_gpu_temperature_celsius", Type::Gauge, "GPU temperature.", false,
     [](Family &f, const HostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) { return v = g.tempC, g.hasTemp; });
     }},
    {"tarn_gpu_power_watts", Type::Gauge, "GPU power draw.", false,
     [](Family &f, const HostView &h) {
         eachGpu(f, h,
                 [](const GpuInfo &g, double &v) { return v = g.powerMw / 1000.0, g.hasPower; });
     }},
    {"tarn_gpu_fan_ratio", Type::Gauge, "GPU fan speed as a share of its maximum (0-1).", false,
     [](Family &f, const HostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) { return v = g.fanPct / 100.0, g.hasFan; });
     }},
    {"tarn_gpu_sm_clock_hertz", Type::Gauge, "GPU shader clock (when reported).", false,
     [](Family &f, const HostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) {
             return v = g.smClockMHz * 1e6, g.smClockMHz > 0;
         });
     }},
    {"tarn_gpu_memory_clock_hertz", Type::Gauge, "GPU memory clock (when reported).", false,
     [](Family &f, const HostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) {
             return v = g.memClockMHz * 1e6, g.memClockMHz > 0;
         });
     }},
};

// Keeps the entries whose label text has not been seen before.
template <typename T, typename Label>
std::vector<Named> firstOfEachLabel(const std::vector<T> &items, Label label) {
    std::vector<Named> kept;
    kept.reserve(items.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < items.size(); ++i) {
        Named n{i, label(items[i]), {}};
        if (seen.insert(n.label).second) kept.push_back(std::move(n));
    }
    return kept;
}

void viewOf(const PromHost &h, HostView &v) {
    v.src = &h;
    v.snap = h.snap;
    v.hostLabel = "host=" + quoted(h.host);
    const SysMetrics &s = h.snap->sys;
    v.net = firstOfEachLabel(s.net, [](const NetIface &n) { return quoted(n.name); });
    v.disks = firstOfEachLabel(s.disks, [](const DiskTree &d) { return quoted(d.name); });
    v.fs = firstOfEachLabel(s.fs, [](const FsMount &m) {
        return "device=" + quoted(m.device) + ",fstype=" + quoted(m.type) +
               ",mountpoint=" + quoted(m.mount);
    });
    // GPUs are told apart by their index; names may repeat.
    for (size_t i = 0; i < h.snap->gpus.size(); ++i)
        v.gpus.push_back(Named{i, quoted(h.snap->gpus[i].name), {}});
    std::set<std::string> seenParts;
    for (const Named &d : v.disks) {
        const DiskTree &disk = s.disks[d.index];
        for (size_t p = 0; p < disk.parts.size(); ++p) {
            Named part{p, d.label, quoted(disk.parts[p].name)};
            if (seenParts.insert(part.label + part.label2).second)
                v.parts.emplace_back(d.index, std::move(part));
        }
    }
    // Each CPU is labelled with the first group that lists it.
    v.cpuGroup.assign(s.cpus.size(), "\"\"");
    std::vector<bool> grouped(s.cpus.size(), false);
    for (const CpuGroup &g : s.groups)
        for (uint32_t c : g.cpus)
            if (c < s.cpus.size() && !grouped[c]) {
                grouped[c] = true;
                v.cpuGroup[c] = quoted(g.label);
            }
}

} // namespace

void appendPromLabelValue(std::string &out, std::string_view value) {
    size_t run = 0; // start of the bytes not yet copied
    size_t k = 0;
    while (k < value.size()) {
        const unsigned char c = static_cast<unsigned char>(value[k]);
        if (c < 0x80 && c != '\\' && c != '"' && c != '\n') {
            ++k;
            continue;
        }
        if (c >= 0x80) {
            const size_t len = utf8SequenceAt(value, k);
            if (len > 0) {
                k += len;
                continue;
            }
        }
        out.append(value.data() + run, k - run);
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '"':
            out.append("\\\"");
            break;
        case '\n':
            out.append("\\n");
            break;
        default:
            out.append("\xEF\xBF\xBD"); // U+FFFD for a byte that starts no sequence
        }
        run = ++k;
    }
    out.append(value.data() + run, value.size() - run);
}

void writePromExposition(const std::vector<PromHost> &hosts, std::string &out) {
    std::vector<HostView> views;
    views.reserve(hosts.size());
    std::set<std::string> seenHosts;
    for (const PromHost &h : hosts) {
        if (!h.snap) continue;
        HostView v;
        viewOf(h, v);
        if (seenHosts.insert(v.hostLabel).second) views.push_back(std::move(v));
    }
    for (const FamilyDef &def : kFamilies) {
        Family family(out, def.name, def.type, def.help);
        for (const HostView &v : views)
            if (!v.src->stale || def.whenStale) def.emit(family, v);
    }
}
