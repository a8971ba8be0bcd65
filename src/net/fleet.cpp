#include "net/fleet.h"
#include "metrics/model.h"

#include <algorithm>
#include <cmath>

#include "net/json_value.h"
#include "net/json_writer.h"

namespace {

double percentOf(double part, double whole) {
    return whole > 0 ? std::clamp(part * 100.0 / whole, 0.0, 100.0) : 0;
}

// A peer's figure as a finite, non-negative number (or the "none" mark).
double finiteOr(double v, double none) {
    return std::isfinite(v) && v >= 0 ? v : none;
}

void numMember(JW &w, const char *key, double v) {
    w.ch(',');
    w.key(key);
    w.num(v);
}

double numberOr(const jv::Value &obj, const char *key, double none) {
    const jv::Value *v = obj.find(key);
    return v && v->kind == jv::Kind::Number ? finiteOr(v->number, none) : none;
}

} // namespace

FleetRow summarizeHost(const MetricsSnapshot &snap, const HostStatus &status) {
    const SysMetrics &s = snap.sys;
    FleetRow r;
    r.host = status.host;
    r.age = status.age;
    r.stale = status.stale;
    r.conflict = status.conflict;
    r.cpu = std::clamp(100.0 - finiteOr(s.agg.idle, 100.0), 0.0, 100.0);
    if (s.agg.user + s.agg.system + s.agg.idle <= 0) r.cpu = 0; // no usage yet
    r.load1 = finiteOr(s.load[0], 0);
    r.mem = percentOf(static_cast<double>(s.mem.used), static_cast<double>(s.mem.total));
    if (s.mem.swapTotal > 0) {
        const uint64_t used =
            s.mem.swapTotal > s.mem.swapFree ? s.mem.swapTotal - s.mem.swapFree : 0;
        r.swap = percentOf(static_cast<double>(used), static_cast<double>(s.mem.swapTotal));
    }
    for (const FsMount &m : s.fs)
        if (m.total > 0)
            r.fs = std::max(r.fs,
                            percentOf(static_cast<double>(m.used), static_cast<double>(m.total)));
    for (const DiskTree &d : s.disks) {
        r.read += finiteOr(d.readRate, 0);
        r.write += finiteOr(d.writeRate, 0);
    }
    for (const NetIface &n : s.net) {
        r.rx += finiteOr(n.rxRate, 0);
        r.tx += finiteOr(n.txRate, 0);
    }
    if (s.sensors.hasTemp) r.temp = finiteOr(s.sensors.tempC, -1);
    for (const GpuInfo &g : snap.gpus) {
        if (g.hasTemp) r.temp = std::max(r.temp, static_cast<double>(g.tempC));
        r.gpu = std::max(r.gpu, std::clamp(g.util, 0, 100));
    }
    return r;
}

std::string fleetJson(const std::vector<HostCopy> &hosts) {
    JW w;
    w.out.reserve(64 + 220 * hosts.size());
    w.ch('[');
    for (size_t i = 0; i < hosts.size(); ++i) {
        const FleetRow r = summarizeHost(*hosts[i].snap, hosts[i].status);
        w.raw(i ? ",\n{" : "\n{");
        w.key("host");
        w.str(r.host);
        numMember(w, "age", r.age);
        w.raw(",\"stale\":");
        w.boolean(r.stale);
        w.raw(",\"conflict\":");
        w.i(r.conflict);
        numMember(w, "cpu", r.cpu);
        numMember(w, "load1", r.load1);
        numMember(w, "mem", r.mem);
        numMember(w, "swap", r.swap);
        numMember(w, "fs", r.fs);
        numMember(w, "read", r.read);
        numMember(w, "write", r.write);
        numMember(w, "rx", r.rx);
        numMember(w, "tx", r.tx);
        numMember(w, "temp", r.temp);
        w.raw(",\"gpu\":");
        w.i(r.gpu);
        w.raw(",\"pushes\":");
        w.ull(hosts[i].status.pushes);
        w.ch('}');
    }
    w.raw(hosts.empty() ? "]\n" : "\n]\n");
    return std::move(w.out);
}

bool fleetFromJson(const std::string &text, std::vector<FleetRow> &rows) {
    // A row is an object of 16 members: the tree stays near 40 MB at most.
    constexpr jv::Limits kFleetLimits{kMaxFleetRows, 32, kMaxFleetRows * 18, 1024, 32u << 20};
    jv::Value doc;
    if (!jv::parse(text, doc, kFleetLimits) || doc.kind != jv::Kind::Array) return false;
    rows.clear();
    rows.reserve(std::min(doc.elements.size(), kMaxFleetRows));
    for (const jv::Value &e : doc.elements) {
        if (rows.size() >= kMaxFleetRows) break;
        if (e.kind != jv::Kind::Object) continue;
        FleetRow r;
        r.host = e.getStr("host", "");
        if (r.host.empty()) continue;
        r.age = numberOr(e, "age", 0);
        const jv::Value *stale = e.find("stale");
        r.stale = stale && stale->kind == jv::Kind::Bool && stale->boolean;
        r.conflict = static_cast<int>(std::clamp<int64_t>(e.getInt("conflict"), 0, 1000));
        r.cpu = std::min(numberOr(e, "cpu", 0), 100.0);
        r.load1 = numberOr(e, "load1", 0);
        r.mem = std::min(numberOr(e, "mem", 0), 100.0);
        r.swap = std::min(numberOr(e, "swap", -1), 100.0);
        r.fs = std::min(numberOr(e, "fs", -1), 100.0);
        r.read = numberOr(e, "read", 0);
        r.write = numberOr(e, "write", 0);
        r.rx = numberOr(e, "rx", 0);
        r.tx = numberOr(e, "tx", 0);
        r.temp = numberOr(e, "temp", -1);
        const jv::Value *gpu = e.find("gpu");
        r.gpu = gpu && gpu->kind == jv::Kind::Number && gpu->number >= 0
                    ? static_cast<int>(std::min(gpu->number, 100.0))
                    : -1;
        rows.push_back(std::move(r));
    }
    return true;
}
