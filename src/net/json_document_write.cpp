// Writer of the snapshot document: fixed member order, no blanks inside a
// member's value, one top-level member per line.
#include <string>
#include <string_view>
#include <utility>

#include "metrics/model.h"
#include "net/json_document.h"
#include "net/json_writer.h"

namespace {

// Writes `items` as "[a,b,...]" with `each` writing one element.
template <typename List, typename Fn> void writeList(JW &w, const List &items, Fn each) {
    w.ch('[');
    bool first = true;
    for (const auto &item : items) {
        if (!first) w.ch(',');
        first = false;
        each(w, item);
    }
    w.ch(']');
}

void numMember(JW &w, std::string_view key, double v) {
    w.key(key);
    w.num(v);
}

void ullMember(JW &w, std::string_view key, uint64_t v) {
    w.key(key);
    w.ull(v);
}

void intMember(JW &w, std::string_view key, int32_t v) {
    w.key(key);
    w.i(v);
}

void strMember(JW &w, std::string_view key, std::string_view v) {
    w.key(key);
    w.str(v);
}

void boolMember(JW &w, std::string_view key, bool v) {
    w.key(key);
    w.boolean(v);
}

void writeUsage(JW &w, const CpuUsage &u) {
    w.ch('{');
    numMember(w, "user", u.user);
    w.ch(',');
    numMember(w, "nice", u.nice);
    w.ch(',');
    numMember(w, "system", u.system);
    w.ch(',');
    numMember(w, "idle", u.idle);
    w.ch(',');
    numMember(w, "iowait", u.iowait);
    w.ch(',');
    numMember(w, "irq", u.irq);
    w.ch(',');
    numMember(w, "softirq", u.softirq);
    w.ch(',');
    numMember(w, "steal", u.steal);
    w.ch('}');
}

void writeGroup(JW &w, const CpuGroup &g) {
    w.ch('{');
    strMember(w, "label", g.label);
    w.raw(",\"cpus\":");
    writeList(w, g.cpus, [](JW &jw, uint32_t idx) { jw.u(idx); });
    w.ch('}');
}

void writeIface(JW &w, const NetIface &n) {
    w.ch('{');
    strMember(w, "name", n.name);
    w.ch(',');
    numMember(w, "rxRate", n.rxRate);
    w.ch(',');
    numMember(w, "txRate", n.txRate);
    w.ch(',');
    ullMember(w, "rxTotal", n.rxTotal);
    w.ch(',');
    ullMember(w, "txTotal", n.txTotal);
    w.ch('}');
}

void writeMount(JW &w, const FsMount &m) {
    w.ch('{');
    strMember(w, "device", m.device);
    w.ch(',');
    strMember(w, "mount", m.mount);
    w.ch(',');
    strMember(w, "type", m.type);
    w.ch(',');
    ullMember(w, "used", m.used);
    w.ch(',');
    ullMember(w, "total", m.total);
    w.ch('}');
}

void writePartition(JW &w, const DiskPartition &p) {
    w.ch('{');
    strMember(w, "name", p.name);
    w.ch(',');
    strMember(w, "role", p.role);
    w.ch(',');
    numMember(w, "readRate", p.readRate);
    w.ch(',');
    numMember(w, "writeRate", p.writeRate);
    w.ch(',');
    ullMember(w, "size", p.size);
    w.raw(",\"mounts\":");
    writeList(w, p.mounts, writeMount);
    w.ch('}');
}

void writeDisk(JW &w, const DiskTree &d) {
    w.ch('{');
    strMember(w, "name", d.name);
    w.ch(',');
    strMember(w, "type", d.type);
    w.ch(',');
    strMember(w, "role", d.role);
    w.ch(',');
    numMember(w, "readRate", d.readRate);
    w.ch(',');
    numMember(w, "writeRate", d.writeRate);
    w.ch(',');
    ullMember(w, "size", d.size);
    w.ch(',');
    ullMember(w, "used", d.used);
    w.ch(',');
    ullMember(w, "total", d.total);
    w.raw(",\"parts\":");
    writeList(w, d.parts, writePartition);
    w.ch('}');
}

void writePool(JW &w, const ZfsPool &z) {
    w.ch('{');
    strMember(w, "name", z.name);
    w.ch(',');
    ullMember(w, "alloc", z.alloc);
    w.ch(',');
    ullMember(w, "free", z.free);
    w.raw(",\"members\":");
    writeList(w, z.members, [](JW &jw, const std::string &m) { jw.str(m); });
    w.raw(",\"aux\":{");
    bool first = true;
    for (const auto &[k, v] : z.aux) {
        if (!first) w.ch(',');
        first = false;
        strMember(w, k, v);
    }
    w.raw("}}");
}

void writeGpu(JW &w, const GpuInfo &g) {
    w.ch('{');
    strMember(w, "name", g.name);
    w.ch(',');
    intMember(w, "util", g.util);
    w.ch(',');
    intMember(w, "memUtil", g.memUtil);
    w.ch(',');
    ullMember(w, "memUsed", g.memUsed);
    w.ch(',');
    ullMember(w, "memTotal", g.memTotal);
    w.ch(',');
    intMember(w, "tempC", g.tempC);
    w.ch(',');
    intMember(w, "powerMw", g.powerMw);
    w.ch(',');
    intMember(w, "fanPct", g.fanPct);
    w.ch(',');
    boolMember(w, "hasFan", g.hasFan);
    w.ch(',');
    boolMember(w, "hasTemp", g.hasTemp);
    w.ch(',');
    boolMember(w, "hasPower", g.hasPower);
    w.ch(',');
    intMember(w, "smClockMHz", g.smClockMHz);
    w.ch(',');
    intMember(w, "memClockMHz", g.memClockMHz);
    w.ch('}');
}

void writeProc(JW &w, const ProcInfo &p) {
    w.ch('{');
    intMember(w, "pid", p.pid);
    w.ch(',');
    intMember(w, "ppid", p.ppid);
    w.ch(',');
    strMember(w, "user", p.user);
    w.ch(',');
    strMember(w, "state", std::string(1, p.state));
    w.ch(',');
    numMember(w, "cpu", p.cpu);
    w.ch(',');
    ullMember(w, "rss", p.rss);
    w.ch(',');
    numMember(w, "mem", p.mem);
    w.ch(',');
    intMember(w, "threads", p.threads);
    w.ch(',');
    ullMember(w, "elapsed", p.elapsed);
    w.ch(',');
    strMember(w, "name", p.name);
    w.ch(',');
    strMember(w, "cmd", p.cmd);
    w.ch('}');
}

void writeCounters(JW &w, const SysCounters &c) {
    w.raw("{\"cpuMs\":");
    writeList(w, c.cpuMs, [](JW &jw, const std::array<uint64_t, 8> &modes) {
        writeList(jw, modes, [](JW &j, uint64_t v) { j.ull(v); });
    });
    w.raw(",\"disks\":");
    writeList(w, c.disks, [](JW &jw, const DiskCounters &d) {
        jw.ch('{');
        strMember(jw, "name", d.name);
        jw.ch(',');
        ullMember(jw, "readBytes", d.readBytes);
        jw.ch(',');
        ullMember(jw, "writtenBytes", d.writtenBytes);
        jw.ch(',');
        ullMember(jw, "reads", d.reads);
        jw.ch(',');
        ullMember(jw, "writes", d.writes);
        jw.ch('}');
    });
    w.raw(",\"net\":");
    writeList(w, c.net, [](JW &jw, const IfaceCounters &n) {
        jw.ch('{');
        strMember(jw, "name", n.name);
        jw.ch(',');
        ullMember(jw, "rxBytes", n.rxBytes);
        jw.ch(',');
        ullMember(jw, "txBytes", n.txBytes);
        jw.ch('}');
    });
    w.ch('}');
}

} // namespace

std::string snapshotToJson(const MetricsSnapshot &snap) {
    const SysMetrics &s = snap.sys;
    JW w;
    w.out.reserve(1024 + 200 * s.cpus.size() + 160 * s.net.size() + 400 * s.disks.size());
    w.raw("{\n ");
    strMember(w, "tarn", snap.version);
    w.raw(",\n ");
    strMember(w, "host", snap.host);
    // Whole seconds, truncated toward zero.
    w.raw(",\n \"time\":");
    w.ll(snap.time / 1000000000);
    w.raw(",\n ");
    numMember(w, "uptime", s.uptime);
    w.raw(",\n \"load\":");
    writeList(w, s.load, [](JW &jw, double v) { jw.num(v); });
    w.raw(",\n \"procs\":{");
    intMember(w, "running", s.procsRunning);
    w.ch(',');
    intMember(w, "total", s.procsTotal);
    w.raw("},\n \"cpu\":{\"agg\":");
    writeUsage(w, s.agg);
    w.raw(",\"cpus\":");
    writeList(w, s.cpus, writeUsage);
    w.raw(",\"groups\":");
    writeList(w, s.groups, writeGroup);
    w.raw("},\n \"mem\":{");
    ullMember(w, "total", s.mem.total);
    w.ch(',');
    ullMember(w, "used", s.mem.used);
    w.ch(',');
    ullMember(w, "avail", s.mem.avail);
    w.ch(',');
    ullMember(w, "swapTotal", s.mem.swapTotal);
    w.ch(',');
    ullMember(w, "swapFree", s.mem.swapFree);
    w.ch(',');
    ullMember(w, "buffers", s.mem.buffers);
    w.ch(',');
    ullMember(w, "cached", s.mem.cached);
    w.raw("},\n \"sensors\":{");
    boolMember(w, "hasTemp", s.sensors.hasTemp);
    w.ch(',');
    numMember(w, "tempC", s.sensors.tempC);
    w.ch(',');
    boolMember(w, "hasPower", s.sensors.hasPower);
    w.ch(',');
    numMember(w, "powerW", s.sensors.powerW);
    w.ch(',');
    boolMember(w, "hasFan", s.sensors.hasFan);
    w.ch(',');
    intMember(w, "fanRpm", s.sensors.fanRpm);
    w.raw("},\n \"net\":");
    writeList(w, s.net, writeIface);
    w.raw(",\n \"disks\":");
    writeList(w, s.disks, writeDisk);
    w.raw(",\n \"zfs\":");
    writeList(w, s.zfs, writePool);
    w.raw(",\n \"fs\":");
    writeList(w, s.fs, writeMount);
    w.raw(",\n \"gpus\":");
    writeList(w, snap.gpus, writeGpu);
    w.raw(",\n ");
    boolMember(w, "ok", snap.ok);
    w.raw(",\n ");
    strMember(w, "error", snap.error);
    // Only when the sender publishes its processes (a setting, off by default).
    if (!snap.procs.empty()) {
        w.raw(",\n \"processes\":");
        writeList(w, snap.procs, writeProc);
    }
    if (s.cut.any()) {
        // The lists this document holds less of than their source had.
        w.raw(",\n \"truncated\":{");
        const std::pair<const char *, uint64_t> cuts[] = {
            {"cpus", s.cut.cpus}, {"net", s.cut.net}, {"disks", s.cut.disks},
            {"zfs", s.cut.zfs},   {"fs", s.cut.fs},   {"gpus", s.cut.gpus},
        };
        bool first = true;
        for (const auto &[key, held] : cuts) {
            if (held == 0) continue;
            if (!first) w.ch(',');
            first = false;
            ullMember(w, key, held);
        }
        w.ch('}');
    }
    const SysCounters &c = s.counters;
    // Cumulative counters come last, and only when the sampler has any, so
    // readers that do not know them see the document they always saw.
    if (!c.cpuMs.empty() || !c.disks.empty() || !c.net.empty()) {
        w.raw(",\n \"counters\":");
        writeCounters(w, c);
    }
    w.raw("\n}\n");
    return std::move(w.out);
}

void appendPushStamp(std::string &json, const PushStamp &stamp) {
    // The document ends in "\n}\n": the members go in before it.
    if (json.size() < 3 || json.compare(json.size() - 3, 3, "\n}\n") != 0) return;
    json.resize(json.size() - 3);
    json +=
        ",\n \"seq\":" + std::to_string(stamp.seq) + ",\n \"sent\":" + std::to_string(stamp.sentMs);
    if (!stamp.instance.empty()) {
        JW w;
        w.raw(",\n ");
        strMember(w, "instance", stamp.instance);
        json += w.out;
    }
    json += "\n}\n";
}
