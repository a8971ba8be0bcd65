// Reader of the snapshot document. Tolerant: absent or mistyped members read
// as defaults (strings "", numbers 0, flags false) and never fail the read.
#include <algorithm>
#include <chrono>
#include <string_view>

#include "metrics/model.h"
#include "net/json_document.h"
#include "net/json_value.h"

namespace {

using jv::Kind;

// List lengths a snapshot from another machine may fill; further entries
// are ignored.
constexpr size_t kMaxCpus = 4096;
constexpr size_t kMaxEntries = 1024;

using jv::Value;

// The member's number if it is a Number, else 0.
double numberOr0(const Value &obj, std::string_view key) {
    const Value *v = obj.find(key);
    return v && v->kind == Kind::Number ? v->number : 0.0;
}

// A figure that cannot be below 0 (a rate, a load, a time): a peer's
// negative value reads as 0.
double nonNegative(const Value &obj, std::string_view key) {
    const double v = numberOr0(obj, key);
    return v > 0 ? v : 0.0;
}

// A percentage, kept within 0..100.
double percent(const Value &obj, std::string_view key) {
    return std::min(nonNegative(obj, key), 100.0);
}

bool flagOrFalse(const Value &obj, std::string_view key) {
    const Value *v = obj.find(key);
    return v && v->kind == Kind::Bool && v->boolean;
}

// getInt with negative results replaced by 0.
uint64_t count(const Value &obj, std::string_view key) {
    const int64_t n = obj.getInt(key);
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

// getInt cut to its low 32 bits.
int32_t int32Of(const Value &obj, std::string_view key) {
    return static_cast<int32_t>(static_cast<uint32_t>(obj.getInt(key)));
}

// int32Of for a count or level that cannot be negative: within 0..`most`.
int32_t int32Within(const Value &obj, std::string_view key, int32_t most = INT32_MAX) {
    return std::clamp<int32_t>(int32Of(obj, key), 0, most);
}

// How many elements an array's text held, kept by the parser or not.
uint64_t heldIn(const Value &arr) {
    return std::max<uint64_t>(arr.length, arr.elements.size());
}

const Value *arrayMember(const Value &obj, std::string_view key) {
    const Value *v = obj.find(key);
    return v && v->kind == Kind::Array ? v : nullptr;
}

// Replaces `list` with `readOne` of the first `most` elements of the array
// member `key`; a member that is absent or not an array keeps the list. The
// array read, or null.
template <typename T, typename Fn>
const Value *readArray(const Value &obj, std::string_view key, std::vector<T> &list, size_t most,
                       Fn readOne) {
    const Value *arr = arrayMember(obj, key);
    if (!arr) return nullptr;
    list.clear();
    const size_t n = std::min(arr->elements.size(), most);
    list.reserve(n);
    for (size_t k = 0; k < n; ++k) list.push_back(readOne(arr->elements[k]));
    return arr;
}

// readArray, `cut` getting the count the list held when that was more.
template <typename T, typename Fn>
void readList(const Value &obj, std::string_view key, std::vector<T> &list, uint64_t &cut,
              Fn readOne, size_t most = kMaxEntries) {
    if (const Value *arr = readArray(obj, key, list, most, readOne))
        cut = heldIn(*arr) > list.size() ? heldIn(*arr) : 0;
}

// A usage element that is not an object reads as all zeros.
CpuUsage readCpuUsage(const Value &v) {
    CpuUsage u;
    u.user = percent(v, "user");
    u.nice = percent(v, "nice");
    u.system = percent(v, "system");
    u.idle = percent(v, "idle");
    u.iowait = percent(v, "iowait");
    u.irq = percent(v, "irq");
    u.softirq = percent(v, "softirq");
    u.steal = percent(v, "steal");
    return u;
}

FsMount readMount(const Value &v) {
    FsMount m;
    m.device = v.getStr("device", "");
    m.mount = v.getStr("mount", "");
    m.type = v.getStr("type", "");
    m.used = count(v, "used");
    m.total = count(v, "total");
    return m;
}

DiskPartition readPartition(const Value &v) {
    DiskPartition p;
    p.name = v.getStr("name", "");
    p.role = v.getStr("role", "");
    p.readRate = nonNegative(v, "readRate");
    p.writeRate = nonNegative(v, "writeRate");
    p.size = count(v, "size");
    readArray(v, "mounts", p.mounts, kMaxEntries, readMount);
    return p;
}

DiskTree readDisk(const Value &v) {
    DiskTree d;
    d.name = v.getStr("name", "");
    d.type = v.getStr("type", "");
    d.role = v.getStr("role", "");
    d.readRate = nonNegative(v, "readRate");
    d.writeRate = nonNegative(v, "writeRate");
    d.size = count(v, "size");
    d.used = count(v, "used");
    d.total = count(v, "total");
    readArray(v, "parts", d.parts, kMaxEntries, readPartition);
    return d;
}

ZfsPool readPool(const Value &v) {
    ZfsPool z;
    z.name = v.getStr("name", "");
    z.alloc = count(v, "alloc");
    z.free = count(v, "free");
    // `text` is empty for an element that is not a String.
    readArray(v, "members", z.members, kMaxEntries, [](const Value &m) { return m.text; });
    const Value *aux = v.find("aux");
    if (aux && aux->kind == Kind::Object) {
        for (const auto &[k, e] : aux->entries) {
            if (z.aux.size() >= kMaxEntries) break;
            z.aux[k] = e.text;
        }
    }
    return z;
}

GpuInfo readGpu(const Value &v) {
    GpuInfo g;
    g.name = v.getStr("name", "");
    g.util = int32Within(v, "util", 100);
    g.memUtil = int32Within(v, "memUtil", 100);
    g.memUsed = count(v, "memUsed");
    g.memTotal = count(v, "memTotal");
    g.tempC = int32Of(v, "tempC");
    g.powerMw = int32Within(v, "powerMw");
    g.fanPct = int32Within(v, "fanPct", 100);
    g.hasFan = flagOrFalse(v, "hasFan");
    g.hasTemp = flagOrFalse(v, "hasTemp");
    g.hasPower = flagOrFalse(v, "hasPower");
    g.smClockMHz = int32Within(v, "smClockMHz");
    g.memClockMHz = int32Within(v, "memClockMHz");
    g.valid = true;
    return g;
}

void readCpu(const Value &cpu, SysMetrics &s) {
    if (const Value *agg = cpu.find("agg")) s.agg = readCpuUsage(*agg);
    readList(cpu, "cpus", s.cpus, s.cut.cpus, readCpuUsage, kMaxCpus);
    readArray(cpu, "groups", s.groups, kMaxEntries, [](const Value &g) {
        CpuGroup group;
        group.label = g.getStr("label", "");
        // `integer` is 0 for an element that is not an integral Number.
        readArray(g, "cpus", group.cpus, kMaxCpus,
                  [](const Value &i) { return static_cast<uint32_t>(i.integer); });
        return group;
    });
}

// The "truncated" member of a document that was cut on the way here (a
// relay passing on what it kept): a count above what this reader has is
// the list's true length.
void readCuts(const Value &doc, SysMetrics &s, size_t gpus) {
    const Value *t = doc.find("truncated");
    if (!t || t->kind != Kind::Object) return;
    struct Entry {
        const char *key;
        uint64_t &cut;
        size_t kept;
    };
    const Entry entries[] = {
        {"cpus", s.cut.cpus, s.cpus.size()},    {"net", s.cut.net, s.net.size()},
        {"disks", s.cut.disks, s.disks.size()}, {"zfs", s.cut.zfs, s.zfs.size()},
        {"fs", s.cut.fs, s.fs.size()},          {"gpus", s.cut.gpus, gpus},
    };
    for (const Entry &e : entries) {
        const uint64_t held = count(*t, e.key);
        if (held > e.kept) e.cut = std::max(e.cut, held);
    }
}

// More than any sender publishes; bounds what a peer's list costs.
constexpr size_t kMaxProcesses = 64;
constexpr size_t kMaxProcText = 256;

std::string cappedStr(const Value &v, std::string_view key) {
    std::string s = v.getStr(key, "");
    if (s.size() > kMaxProcText) s.resize(kMaxProcText);
    return s;
}

ProcInfo readProc(const Value &v) {
    ProcInfo p;
    p.pid = int32Of(v, "pid");
    p.ppid = int32Of(v, "ppid");
    p.user = cappedStr(v, "user");
    const std::string state = v.getStr("state", "?");
    p.state = state.empty() ? '?' : state[0];
    p.cpu = std::clamp(numberOr0(v, "cpu"), 0.0, 100000.0);
    p.rss = count(v, "rss");
    p.mem = std::clamp(numberOr0(v, "mem"), 0.0, 100.0);
    p.threads = int32Of(v, "threads");
    p.elapsed = count(v, "elapsed");
    p.name = cappedStr(v, "name");
    p.cmd = cappedStr(v, "cmd");
    return p;
}

void readCounters(const Value &v, SysCounters &c) {
    readArray(v, "cpuMs", c.cpuMs, kMaxCpus, [](const Value &cpu) {
        std::array<uint64_t, 8> modes{};
        if (cpu.kind == Kind::Array)
            for (size_t k = 0; k < modes.size() && k < cpu.elements.size(); ++k)
                modes[k] = cpu.elements[k].integer > 0
                               ? static_cast<uint64_t>(cpu.elements[k].integer)
                               : 0;
        return modes;
    });
    uint64_t cut = 0; // a cut counter list is not reported
    readList(v, "disks", c.disks, cut, [](const Value &d) {
        DiskCounters dc;
        dc.name = d.getStr("name", "");
        dc.readBytes = count(d, "readBytes");
        dc.writtenBytes = count(d, "writtenBytes");
        dc.reads = count(d, "reads");
        dc.writes = count(d, "writes");
        return dc;
    });
    readList(v, "net", c.net, cut, [](const Value &n) {
        IfaceCounters nc;
        nc.name = n.getStr("name", "");
        nc.rxBytes = count(n, "rxBytes");
        nc.txBytes = count(n, "txBytes");
        return nc;
    });
}

} // namespace

bool snapshotFromJson(const std::string &text, MetricsSnapshot &snap) {
    PushStamp unused;
    return snapshotFromJson(text, snap, unused);
}

bool snapshotFromJson(const std::string &text, MetricsSnapshot &snap, PushStamp &stamp) {
    Value doc;
    if (!jv::parse(text, doc, jv::kPeerLimits) || doc.kind != Kind::Object) return false;
    const Value *seq = doc.find("seq");
    stamp = PushStamp{};
    if (seq && seq->kind == Kind::Number && seq->isInt && seq->integer > 0) {
        stamp.present = true;
        stamp.seq = static_cast<uint64_t>(seq->integer);
        stamp.sentMs = doc.getInt("sent");
        // Bounded: the store keeps it per host.
        stamp.instance = doc.getStr("instance", "").substr(0, kMaxInstanceId);
    }

    SysMetrics &s = snap.sys;
    s.cut = ListCuts{};
    snap.version = doc.getStr("tarn", "");
    snap.host = doc.getStr("host", "");
    s.uptime = nonNegative(doc, "uptime");

    const Value *load = arrayMember(doc, "load");
    if (load && load->elements.size() >= 3) {
        // `number` is 0 for an element that is not a Number.
        // A load below 0 cannot be: it reads as 0.
        for (size_t k = 0; k < 3; ++k) s.load[k] = std::max(load->elements[k].number, 0.0);
    }
    if (const Value *procs = doc.find("procs")) {
        s.procsRunning = int32Within(*procs, "running");
        s.procsTotal = int32Within(*procs, "total");
    }
    if (const Value *cpu = doc.find("cpu")) readCpu(*cpu, s);
    if (const Value *mem = doc.find("mem")) {
        s.mem.total = count(*mem, "total");
        s.mem.used = count(*mem, "used");
        s.mem.avail = count(*mem, "avail");
        s.mem.swapTotal = count(*mem, "swapTotal");
        s.mem.swapFree = count(*mem, "swapFree");
        s.mem.buffers = count(*mem, "buffers");
        s.mem.cached = count(*mem, "cached");
    }
    if (const Value *sensors = doc.find("sensors")) {
        s.sensors.hasTemp = flagOrFalse(*sensors, "hasTemp");
        s.sensors.hasPower = flagOrFalse(*sensors, "hasPower");
        s.sensors.hasFan = flagOrFalse(*sensors, "hasFan");
        s.sensors.tempC = numberOr0(*sensors, "tempC");
        s.sensors.powerW = nonNegative(*sensors, "powerW");
        s.sensors.fanRpm = int32Within(*sensors, "fanRpm");
    }
    readList(doc, "net", s.net, s.cut.net, [](const Value &v) {
        NetIface n;
        n.name = v.getStr("name", "");
        n.rxRate = nonNegative(v, "rxRate");
        n.txRate = nonNegative(v, "txRate");
        n.rxTotal = count(v, "rxTotal");
        n.txTotal = count(v, "txTotal");
        return n;
    });
    readList(doc, "disks", s.disks, s.cut.disks, readDisk);
    readList(doc, "zfs", s.zfs, s.cut.zfs, readPool);
    readList(doc, "fs", s.fs, s.cut.fs, readMount);
    readList(doc, "gpus", snap.gpus, s.cut.gpus, readGpu);
    readCuts(doc, s, snap.gpus.size());
    snap.procs.clear();
    readArray(doc, "processes", snap.procs, kMaxProcesses, readProc);

    const Value *ok = doc.find("ok");
    snap.ok = ok && ok->kind == Kind::Bool ? ok->boolean : true;
    snap.error = doc.getStr("error", "");
    s.counters = SysCounters{};
    if (const Value *counters = doc.find("counters")) readCounters(*counters, s.counters);
    // The document's own "time" is not read: the snapshot is stamped when read.
    snap.time = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    return true;
}
