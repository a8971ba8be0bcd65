/*
 * Condenses a host's full snapshot into one row of headline figures, writes such rows as a JSON
 * array and reads the array back. Going out, fleetJson runs summarizeHost on one host after
 * another and writes each row at once. Coming in, one parser cursor moves through the text:
 * fleetFromJson walks the array, readRow takes an object apart and takeMember stores the members
 * it knows. Percentages are held to 0..100 in both directions, and the reader uses -1 for an
 * unusable swap, fs, temp or gpu.
 */
#include "net/fleet.h"
#include "metrics/model.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "net/json_value.h"
#include "net/json_writer.h"

namespace {

// A whole of 0 gives 0 instead of a division by zero: 3 of 8 is 37.5, 9 of 8 stops at 100.
double percentOf(double part, double whole) {
    return whole > 0 ? std::clamp(part * 100.0 / whole, 0.0, 100.0) : 0;
}

// A peer's figure as a finite, non-negative number (or the "none" mark).
double finiteOr(double v, double none) {
    return std::isfinite(v) && v >= 0 ? v : none;
}

// The comma comes first, so this cannot write an object's first member; fleetJson puts host there.
void numMember(JW &w, const char *key, double v) {
    w.ch(',');
    w.key(key);
    w.num(v);
}

} // namespace

FleetRow summarizeHost(const MetricsSnapshot &snap, const HostStatus &status) {
    const SysMetrics &s = snap.sys;
    FleetRow r;
    r.host = status.host;
    r.age = status.age;
    r.stale = status.stale;
    r.conflict = status.conflict;
    // Busy is what idle leaves: idle 37.5 gives 62.5. An unusable idle counts as 100 and so shows
    // as 0, not as full load.
    r.cpu = std::clamp(100.0 - finiteOr(s.agg.idle, 100.0), 0.0, 100.0);
    // With all three shares still 0, the line above would have given 100% busy.
    if (s.agg.user + s.agg.system + s.agg.idle <= 0) r.cpu = 0; // no usage yet
    r.load1 = finiteOr(s.load[0], 0);
    r.mem = percentOf(static_cast<double>(s.mem.used), static_cast<double>(s.mem.total));
    if (s.mem.swapTotal > 0) {
        // The counts are unsigned: without this test a free figure above the total would wrap to a
        // huge number.
        const uint64_t used =
            s.mem.swapTotal > s.mem.swapFree ? s.mem.swapTotal - s.mem.swapFree : 0;
        r.swap = percentOf(static_cast<double>(used), static_cast<double>(s.mem.swapTotal));
    }
    // The fullest mount stands for the host, so mounts at 40% and 95% give 95, not a mean.
    for (const FsMount &m : s.fs)
        if (m.total > 0)
            r.fs = std::max(r.fs,
                            percentOf(static_cast<double>(m.used), static_cast<double>(m.total)));
    // Rates are summed over the devices; one NaN let through would make the whole sum NaN.
    for (const DiskTree &d : s.disks) {
        r.read += finiteOr(d.readRate, 0);
        r.write += finiteOr(d.writeRate, 0);
    }
    for (const NetIface &n : s.net) {
        r.rx += finiteOr(n.rxRate, 0);
        r.tx += finiteOr(n.txRate, 0);
    }
    // The hottest reading wins: a sensor at 48 and a GPU at 71 give 71. The sensor goes first
    // because it overwrites temp, while the GPUs only raise it.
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
    // The text is a member of w, so a plain return would copy it.
    return std::move(w.out);
}

namespace {

double numberOf(const jv::Value &v, double none) {
    return v.kind == jv::Kind::Number ? finiteOr(v.number, none) : none;
}

// One member of a row object, by its key; members it does not know are
// left alone. The last of repeated keys wins.
void takeMember(FleetRow &r, std::string_view key, const jv::Value &v) {
    if (key == "host") {
        // A host that is not a string empties the name, and fleetFromJson then drops the row.
        r.host = v.kind == jv::Kind::String ? v.text : std::string();
    } else if (key == "age") {
        r.age = numberOf(v, 0);
    } else if (key == "stale") {
        r.stale = v.kind == jv::Kind::Bool && v.boolean;
    } else if (key == "conflict") {
        // The bound of 9.2e18 keeps the cast within int64_t. So 5000 becomes 1000 by the clamp and
        // 2.9 becomes 2, but 1e300 becomes 0.
        int64_t n = 0;
        if (v.kind == jv::Kind::Number)
            n = v.isInt ? v.integer
                        : (std::isfinite(v.number) && std::fabs(v.number) < 9.2e18
                               ? static_cast<int64_t>(v.number)
                               : 0);
        r.conflict = static_cast<int>(std::clamp<int64_t>(n, 0, 1000));
    } else if (key == "cpu") {
        r.cpu = std::min(numberOf(v, 0), 100.0);
    } else if (key == "load1") {
        r.load1 = numberOf(v, 0);
    } else if (key == "mem") {
        r.mem = std::min(numberOf(v, 0), 100.0);
    } else if (key == "swap") {
        // The upper bound leaves the -1 mark alone, so "none" stays distinct from 0% used.
        r.swap = std::min(numberOf(v, -1), 100.0);
    } else if (key == "fs") {
        r.fs = std::min(numberOf(v, -1), 100.0);
    } else if (key == "read") {
        r.read = numberOf(v, 0);
    } else if (key == "write") {
        r.write = numberOf(v, 0);
    } else if (key == "rx") {
        r.rx = numberOf(v, 0);
    } else if (key == "tx") {
        r.tx = numberOf(v, 0);
    } else if (key == "temp") {
        r.temp = numberOf(v, -1);
    } else if (key == "gpu") {
        // NaN fails the comparison and gives -1; the minimum is taken before the cast so that a
        // huge number cannot overflow int.
        r.gpu = v.kind == jv::Kind::Number && v.number >= 0
                    ? static_cast<int>(std::min(v.number, 100.0))
                    : -1;
    }
}

bool jsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next byte after blanks, consumed; 0 at the end of the text.
char nextByte(jv::Parser &p) {
    while (p.cursor < p.end && jsonSpace(*p.cursor)) ++p.cursor;
    return p.cursor < p.end ? *p.cursor++ : 0;
}

// The members of one row object, the cursor just behind its '{'.
bool readRow(jv::Parser &p, FleetRow &r, std::string &key, jv::Value &value) {
    // Looks ahead for an empty object, then goes back. After a comma there is no such look, so a
    // trailing comma fails the document.
    const char *mark = p.cursor;
    if (nextByte(p) == '}') return true;
    p.cursor = mark;
    for (;;) {
        if (nextByte(p) != '"') return false;
        // Back onto the opening quote, where parseString starts.
        --p.cursor;
        key.clear();
        if (!p.parseString(key) || nextByte(p) != ':' || !p.parseValue(value)) return false;
        takeMember(r, key, value);
        const char c = nextByte(p);
        if (c == '}') return true;
        if (c != ',') return false;
    }
}

} // namespace

bool fleetFromJson(const std::string &text, std::vector<FleetRow> &rows) {
    // Read row by row, member by member, without building the document's
    // tree: 10 000 rows take a fraction of what a tree of them does. What
    // one member's value may keep (a row's members are numbers and short
    // texts; anything else is read and dropped).
    constexpr jv::Limits kMemberLimits{16, 16, 256, 1024, 64u << 10};
    jv::Parser p(text.data(), text.data() + text.size(), kMemberLimits);
    if (nextByte(p) != '[') return false;
    std::vector<FleetRow> out;
    std::string key;
    jv::Value value;
    const char *mark = p.cursor;
    if (nextByte(p) != ']') {
        p.cursor = mark;
        for (;;) {
            mark = p.cursor;
            if (nextByte(p) == '{') {
                FleetRow r;
                if (!readRow(p, r, key, value)) return false;
                // Rows over the cap are still parsed, so malformed text behind them still fails
                // the document.
                if (!r.host.empty() && out.size() < kMaxFleetRows) out.push_back(std::move(r));
            } else {
                // Not a row: read and skipped.
                p.cursor = mark;
                if (!p.parseValue(value)) return false;
            }
            const char c = nextByte(p);
            // Whatever follows the closing bracket is not looked at.
            if (c == ']') break;
            if (c != ',') return false;
        }
    }
    // Reached only on success: after a failure the caller's rows are as they were.
    rows.swap(out);
    return true;
}
