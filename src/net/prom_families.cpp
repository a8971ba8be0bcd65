// The metric families of the exposition: name, type, help text, and how
// each one's samples are taken from a host's snapshot.
#include "metrics/model.h"
#include "net/prom_family.h"

namespace {

// Turns one host's snapshot into Prometheus samples through a table whose rows pair a family's
// name, type and help text with a function that writes its samples. The helpers before the table
// carry the shapes many rows share: one figure per host, or one per interface, disk, partition,
// filesystem or GPU. Those per-entry loops follow the lists in PromHostView, which hold indices
// back into the snapshot and labels already quoted. Each sample is a chain on PromFamily: start
// opens the label set, labels follow, and value or count closes the line. HELP and TYPE come with
// the first start, so a family that starts no sample writes nothing.
constexpr double kKiB = 1024.0;

const SysMetrics &sys(const PromHostView &h) {
    return h.snap->sys;
}

// Writes eight samples, one for each mode, for one CPU or for the aggregate. A null `cpu` means
// the aggregate, and quotedGroup is then not read. The figures arrive as percentages and leave as
// ratios: 25 becomes 0.25.
void usageModes(PromFamily &f, const PromHostView &h, const CpuUsage &u, const uint64_t *cpu,
                std::string_view quotedGroup) {
    // These strings become the mode label, which is part of each series' identity: changing one
    // ends the old series and starts another.
    const std::pair<const char *, double> modes[] = {
        {"user", u.user},     {"nice", u.nice}, {"system", u.system},   {"idle", u.idle},
        {"iowait", u.iowait}, {"irq", u.irq},   {"softirq", u.softirq}, {"steal", u.steal}};
    for (const auto &[mode, pct] : modes) {
        f.start(h);
        // The test is on the pointer, not the number, because CPU 0 is a real CPU and must keep
        // its label.
        if (cpu) f.label("cpu", *cpu).quotedLabel("group", quotedGroup);
        f.label("mode", mode).value(pct / 100.0);
    }
}

// Memory figures arrive in KiB; the exposition is in bytes.
template <uint64_t MemInfo::*Field> void memFamily(PromFamily &f, const PromHostView &h) {
    // The field is a template argument, so each instantiation is a plain function that fits the
    // table's emit pointer. The cast comes before the multiplication, which is therefore done in
    // double and cannot wrap: 2048 KiB gives 2097152.
    f.start(h).value(static_cast<double>(sys(h).mem.*Field) * kKiB);
}

// Index is a position in the load array, fixed at compile time: the table uses 0, 1 and 2 for the
// 1, 5 and 15 minute averages.
template <int Index> void loadFamily(PromFamily &f, const PromHostView &h) {
    f.start(h).value(sys(h).load[Index]);
}

// `fn` receives the interface with the sample still open and must end it with exactly one value or
// count; without that the next sample would run on in the same line.
template <typename F> void eachNet(PromFamily &f, const PromHostView &h, F fn) {
    for (const PromNamed &n : h.net) {
        f.start(h).quotedLabel("interface", n.label);
        fn(sys(h).net[n.index]);
    }
}
// The interface byte counters: since boot when the host sends its counters,
// else since its sampler first saw the interface.
template <typename F> void eachNetCounter(PromFamily &f, const PromHostView &h, F fn) {
    // The choice is made once for the whole host, on the snapshot's own counters and not on the
    // kept list h.netCounters, so one host's samples never mix the two starting points. If
    // counters were sent but none was kept, nothing is written, rather than falling back to the
    // sampler's totals.
    if (sys(h).counters.net.empty()) {
        for (const PromNamed &n : h.net) {
            const NetIface &i = sys(h).net[n.index];
            f.start(h).quotedLabel("interface", n.label);
            // `fn` gets both directions and returns one, so the receive and transmit families
            // share the same choice of source.
            f.count(fn(i.rxTotal, i.txTotal));
        }
        return;
    }
    // These indices count into counters.net, those of h.net into sys.net. The two lists are not
    // interchangeable: an index from one could name another interface in the other.
    for (const PromNamed &n : h.netCounters) {
        const IfaceCounters &c = sys(h).counters.net[n.index];
        f.start(h).quotedLabel("interface", n.label);
        f.count(fn(c.rxBytes, c.txBytes));
    }
}
template <uint64_t DiskCounters::*Field>
void diskCounterFamily(PromFamily &f, const PromHostView &h) {
    // Unlike the interface counters there is no fallback: a host with no kept disk counters adds
    // no samples here.
    for (const PromNamed &d : h.diskCounters) {
        f.start(h).quotedLabel("disk", d.label);
        // count writes the integer itself, so a large total keeps every digit; a double is exact
        // for all whole numbers only up to 2^53.
        f.count(sys(h).counters.disks[d.index].*Field);
    }
}
template <typename F> void eachDisk(PromFamily &f, const PromHostView &h, F fn) {
    for (const PromNamed &d : h.disks) {
        f.start(h).quotedLabel("disk", d.label);
        fn(sys(h).disks[d.index]);
    }
}
template <typename F> void eachPart(PromFamily &f, const PromHostView &h, F fn) {
    // Two indices are needed to reach a partition: `disk` picks the entry in sys.disks, and
    // p.index the place within that disk's parts.
    for (const auto &[disk, p] : h.parts) {
        f.start(h).quotedLabel("disk", p.label).quotedLabel("partition", p.label2);
        fn(sys(h).disks[disk].parts[p.index]);
    }
}
template <typename F> void eachFs(PromFamily &f, const PromHostView &h, F fn) {
    for (const PromNamed &m : h.fs) {
        // m.label already holds the filesystem's whole set of labels, names included, so it goes
        // through labels and not quotedLabel, which would put another name and equals sign before
        // it.
        f.start(h).labels(m.label);
        fn(sys(h).fs[m.index]);
    }
}
// `fn` returns false to leave a GPU out (a figure it does not report); the
// labels are written only for the GPUs kept.
template <typename F> void eachGpu(PromFamily &f, const PromHostView &h, F fn) {
    for (const PromNamed &g : h.gpus) {
        const GpuInfo &gpu = h.snap->gpus[g.index];
        double v = 0;
        // The question comes before start, because start appends to the output at once and a GPU
        // refused later would leave half a line behind.
        if (!fn(gpu, v)) continue;
        // The number is the GPU's place in the snapshot, not a count of those written, so it does
        // not shift when another GPU is left out, and two GPUs of the same name stay apart.
        f.start(h).label("gpu", static_cast<uint64_t>(g.index)).quotedLabel("name", g.label);
        f.value(v);
    }
}

} // namespace

// The boolean in each row is whenStale. It is true for the first five rows only, which a quiet
// pushed host still shows; a new row with live figures needs false. The lambdas must stay without
// captures, or they no longer convert to the PromEmit function pointer.
const PromFamilyDef kPromFamilies[] = {
    {"tarn_info", PromType::Gauge,
     "Always 1; labels name the host and the tarn version that sampled it.", true,
     [](PromFamily &f, const PromHostView &h) {
         // The version is raw text from the snapshot, so it goes through label, which escapes and
         // cuts it; quotedLabel would write it as it stands.
         f.start(h).label("version", h.snap->version).value(1);
     }},
    {"tarn_snapshot_timestamp_seconds", PromType::Gauge,
     "Wall-clock time of the snapshot (for a pushed host: when it arrived), seconds since the "
     "epoch.",
     true, [](PromFamily &f, const PromHostView &h) { f.start(h).value(h.snap->time / 1e9); }},
    {"tarn_snapshot_ok", PromType::Gauge,
     "1 when the snapshot is valid, 0 when its source failed (a remote view that cannot poll).",
     true, [](PromFamily &f, const PromHostView &h) { f.start(h).value(h.snap->ok ? 1 : 0); }},
    {"tarn_push_stale", PromType::Gauge,
     "For a host that pushes to this server: 1 when it has not pushed for longer than its stale "
     "time.",
     true,
     [](PromFamily &f, const PromHostView &h) {
         // A host that does not push gets no sample at all, so a 0 here means a pushing host that
         // is not stale.
         if (h.src->pushed) f.start(h).value(h.src->stale ? 1 : 0);
     }},
    {"tarn_push_age_seconds", PromType::Gauge,
     "For a host that pushes to this server: seconds since its last push arrived.", true,
     [](PromFamily &f, const PromHostView &h) {
         if (h.src->pushed) f.start(h).value(h.src->ageSeconds);
     }},
    {"tarn_uptime_seconds", PromType::Gauge, "Seconds since the host booted.", false,
     [](PromFamily &f, const PromHostView &h) { f.start(h).value(sys(h).uptime); }},
    {"tarn_load1", PromType::Gauge, "Load average over 1 minute.", false, loadFamily<0>},
    {"tarn_load5", PromType::Gauge, "Load average over 5 minutes.", false, loadFamily<1>},
    {"tarn_load15", PromType::Gauge, "Load average over 15 minutes.", false, loadFamily<2>},
    {"tarn_procs_running", PromType::Gauge, "Tasks running.", false,
     [](PromFamily &f, const PromHostView &h) { f.start(h).value(sys(h).procsRunning); }},
    {"tarn_processes", PromType::Gauge, "Processes that exist.", false,
     [](PromFamily &f, const PromHostView &h) { f.start(h).value(sys(h).procsTotal); }},
    {"tarn_cpu_usage_ratio", PromType::Gauge,
     "Share of one logical CPU's time over the last sampling interval spent in each mode (0-1).",
     false,
     [](PromFamily &f, const PromHostView &h) {
         // h.cpus bounds both arrays: the view limits it to kPromMaxCpus and holds one quoted
         // group for each CPU shown.
         for (size_t i = 0; i < h.cpus; ++i) {
             const uint64_t cpu = i;
             usageModes(f, h, sys(h).cpus[i], &cpu, h.cpuGroup[i]);
         }
     }},
    {"tarn_cpu_aggregate_usage_ratio", PromType::Gauge,
     "Share of all CPUs' time over the last sampling interval spent in each mode (0-1).", false,
     [](PromFamily &f, const PromHostView &h) { usageModes(f, h, sys(h).agg, nullptr, ""); }},
    {"tarn_cpu_seconds_total", PromType::Counter,
     "Seconds one logical CPU spent in each mode since the host booted.", false,
     [](PromFamily &f, const PromHostView &h) {
         const auto &cpus = sys(h).counters.cpuMs;
         for (size_t i = 0; i < cpus.size(); ++i)
             for (size_t m = 0; m < cpus[i].size(); ++m) {
                 // The inner position selects the mode name, so kCpuModes must follow the order of
                 // the counters and have a name for each of them.
                 f.start(h).label("cpu", static_cast<uint64_t>(i)).label("mode", kCpuModes[m]);
                 // Milliseconds become seconds in floating point, which keeps the fraction: 1500
                 // gives 1.5.
                 f.value(static_cast<double>(cpus[i][m]) / 1000.0);
             }
     }},
    {"tarn_memory_total_bytes", PromType::Gauge, "Physical memory.", false,
     memFamily<&MemInfo::total>},
    {"tarn_memory_used_bytes", PromType::Gauge, "Physical memory in use (total less available).",
     false, memFamily<&MemInfo::used>},
    {"tarn_memory_available_bytes", PromType::Gauge, "Physical memory available.", false,
     memFamily<&MemInfo::avail>},
    {"tarn_memory_buffers_bytes", PromType::Gauge, "Buffer memory.", false,
     memFamily<&MemInfo::buffers>},
    {"tarn_memory_cached_bytes", PromType::Gauge, "Page cache that can be reclaimed.", false,
     memFamily<&MemInfo::cached>},
    {"tarn_swap_total_bytes", PromType::Gauge, "Swap space.", false,
     memFamily<&MemInfo::swapTotal>},
    {"tarn_swap_free_bytes", PromType::Gauge, "Free swap space.", false,
     memFamily<&MemInfo::swapFree>},
    {"tarn_cpu_temperature_celsius", PromType::Gauge, "CPU or thermal-zone temperature.", false,
     [](PromFamily &f, const PromHostView &h) {
         // Without a sensor no sample is written, since a 0 would read as a real temperature.
         // Power and fan speed below follow the same rule.
         if (sys(h).sensors.hasTemp) f.start(h).value(sys(h).sensors.tempC);
     }},
    {"tarn_cpu_power_watts", PromType::Gauge, "CPU package power.", false,
     [](PromFamily &f, const PromHostView &h) {
         if (sys(h).sensors.hasPower) f.start(h).value(sys(h).sensors.powerW);
     }},
    {"tarn_fan_speed_rpm", PromType::Gauge, "Fan speed, revolutions per minute.", false,
     [](PromFamily &f, const PromHostView &h) {
         if (sys(h).sensors.hasFan) f.start(h).value(sys(h).sensors.fanRpm);
     }},
    {"tarn_network_receive_bytes_total", PromType::Counter,
     "Bytes received by the interface since the host booted (from an older tarn: since it first "
     "saw the interface).",
     false,
     [](PromFamily &f, const PromHostView &h) {
         eachNetCounter(f, h, [](uint64_t rx, uint64_t) { return rx; });
     }},
    {"tarn_network_transmit_bytes_total", PromType::Counter,
     "Bytes sent by the interface since the host booted (from an older tarn: since it first saw "
     "the interface).",
     false,
     [](PromFamily &f, const PromHostView &h) {
         eachNetCounter(f, h, [](uint64_t, uint64_t tx) { return tx; });
     }},
    {"tarn_network_receive_bytes_per_second", PromType::Gauge,
     "Receive rate of the interface over the last sampling interval.", false,
     [](PromFamily &f, const PromHostView &h) {
         eachNet(f, h, [&](const NetIface &n) { f.value(n.rxRate); });
     }},
    {"tarn_network_transmit_bytes_per_second", PromType::Gauge,
     "Transmit rate of the interface over the last sampling interval.", false,
     [](PromFamily &f, const PromHostView &h) {
         eachNet(f, h, [&](const NetIface &n) { f.value(n.txRate); });
     }},
    {"tarn_disk_info", PromType::Gauge,
     "Always 1; labels give the disk's kind and storage-pool role.", false,
     [](PromFamily &f, const PromHostView &h) {
         // The callback adds its labels while the sample is still open, then closes it with
         // value(1). Type and role come unquoted from the snapshot, hence label, whereas the disk
         // name was quoted beforehand.
         eachDisk(f, h, [&](const DiskTree &d) {
             f.label("type", d.type).label("role", d.role).value(1);
         });
     }},
    {"tarn_disk_size_bytes", PromType::Gauge, "Disk capacity (0 when not reported).", false,
     [](PromFamily &f, const PromHostView &h) {
         eachDisk(f, h, [&](const DiskTree &d) { f.count(d.size); });
     }},
    {"tarn_disk_read_bytes_per_second", PromType::Gauge,
     "Read rate of the disk over the last sampling interval.", false,
     [](PromFamily &f, const PromHostView &h) {
         eachDisk(f, h, [&](const DiskTree &d) { f.value(d.readRate); });
     }},
    {"tarn_disk_written_bytes_per_second", PromType::Gauge,
     "Write rate of the disk over the last sampling interval.", false,
     [](PromFamily &f, const PromHostView &h) {
         eachDisk(f, h, [&](const DiskTree &d) { f.value(d.writeRate); });
     }},
    {"tarn_disk_read_bytes_total", PromType::Counter, "Bytes read from the disk since boot.", false,
     diskCounterFamily<&DiskCounters::readBytes>},
    {"tarn_disk_written_bytes_total", PromType::Counter, "Bytes written to the disk since boot.",
     false, diskCounterFamily<&DiskCounters::writtenBytes>},
    {"tarn_disk_reads_completed_total", PromType::Counter,
     "Read operations the disk completed since boot.", false,
     diskCounterFamily<&DiskCounters::reads>},
    {"tarn_disk_writes_completed_total", PromType::Counter,
     "Write operations the disk completed since boot.", false,
     diskCounterFamily<&DiskCounters::writes>},
    {"tarn_partition_size_bytes", PromType::Gauge, "Partition size (0 when not reported).", false,
     [](PromFamily &f, const PromHostView &h) {
         eachPart(f, h, [&](const DiskPartition &p) { f.count(p.size); });
     }},
    {"tarn_partition_read_bytes_per_second", PromType::Gauge,
     "Read rate of the partition over the last sampling interval.", false,
     [](PromFamily &f, const PromHostView &h) {
         eachPart(f, h, [&](const DiskPartition &p) { f.value(p.readRate); });
     }},
    {"tarn_partition_written_bytes_per_second", PromType::Gauge,
     "Write rate of the partition over the last sampling interval.", false,
     [](PromFamily &f, const PromHostView &h) {
         eachPart(f, h, [&](const DiskPartition &p) { f.value(p.writeRate); });
     }},
    {"tarn_filesystem_size_bytes", PromType::Gauge, "Filesystem capacity.", false,
     [](PromFamily &f, const PromHostView &h) {
         eachFs(f, h, [&](const FsMount &m) { f.count(m.total); });
     }},
    {"tarn_filesystem_used_bytes", PromType::Gauge,
     "Filesystem space in use (blocks reserved for the superuser count as used).", false,
     [](PromFamily &f, const PromHostView &h) {
         eachFs(f, h, [&](const FsMount &m) { f.count(m.used); });
     }},
    {"tarn_filesystem_avail_bytes", PromType::Gauge,
     "Filesystem space available to unprivileged users (size less used).", false,
     [](PromFamily &f, const PromHostView &h) {
         // The comparison keeps the unsigned subtraction from wrapping: with a total of 100 and
         // 120 used the result is 0, not a number near 2^64.
         eachFs(f, h, [&](const FsMount &m) { f.count(m.total > m.used ? m.total - m.used : 0); });
     }},
    {"tarn_gpu_utilization_ratio", PromType::Gauge, "GPU utilisation (0-1).", false,
     [](PromFamily &f, const PromHostView &h) {
         // The comma expression sets `v` and then returns true, so each kept GPU gets a sample. A
         // utilisation of 55 is written as 0.55.
         eachGpu(f, h, [](const GpuInfo &g, double &v) { return v = g.util / 100.0, true; });
     }},
    {"tarn_gpu_memory_utilization_ratio", PromType::Gauge, "GPU memory utilisation (0-1).", false,
     [](PromFamily &f, const PromHostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) { return v = g.memUtil / 100.0, true; });
     }},
    {"tarn_gpu_memory_used_bytes", PromType::Gauge, "GPU memory in use.", false,
     [](PromFamily &f, const PromHostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) {
             // GPU memory is passed on unscaled, unlike the host's memory figures, which are
             // multiplied from KiB.
             return v = static_cast<double>(g.memUsed), true;
         });
     }},
    {"tarn_gpu_memory_total_bytes", PromType::Gauge, "GPU memory size.", false,
     [](PromFamily &f, const PromHostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) {
             return v = static_cast<double>(g.memTotal), true;
         });
     }},
    {"tarn_gpu_temperature_celsius", PromType::Gauge, "GPU temperature.", false,
     [](PromFamily &f, const PromHostView &h) {
         // `v` is set even when hasTemp is false; the returned flag then makes eachGpu skip the
         // GPU before `v` is used.
         eachGpu(f, h, [](const GpuInfo &g, double &v) { return v = g.tempC, g.hasTemp; });
     }},
    {"tarn_gpu_power_watts", PromType::Gauge, "GPU power draw.", false,
     [](PromFamily &f, const PromHostView &h) {
         // Milliwatts become watts, 75500 giving 75.5; the flag decides whether the GPU is kept.
         eachGpu(f, h,
                 [](const GpuInfo &g, double &v) { return v = g.powerMw / 1000.0, g.hasPower; });
     }},
    {"tarn_gpu_fan_ratio", PromType::Gauge, "GPU fan speed as a share of its maximum (0-1).", false,
     [](PromFamily &f, const PromHostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) { return v = g.fanPct / 100.0, g.hasFan; });
     }},
    {"tarn_gpu_sm_clock_hertz", PromType::Gauge, "GPU shader clock (when reported).", false,
     [](PromFamily &f, const PromHostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) {
             // A clock of 0 counts as not reported and leaves the GPU out. Otherwise MHz become
             // hertz: 1500 gives 1.5e9.
             return v = g.smClockMHz * 1e6, g.smClockMHz > 0;
         });
     }},
    {"tarn_gpu_memory_clock_hertz", PromType::Gauge, "GPU memory clock (when reported).", false,
     [](PromFamily &f, const PromHostView &h) {
         eachGpu(f, h, [](const GpuInfo &g, double &v) {
             return v = g.memClockMHz * 1e6, g.memClockMHz > 0;
         });
     }},
};

// The count has to be taken here, where the array's size is known: the header declares it without
// bounds, so sizeof would not compile elsewhere. It follows the table by itself when rows are
// added.
const size_t kPromFamilyCount = sizeof kPromFamilies / sizeof kPromFamilies[0];
