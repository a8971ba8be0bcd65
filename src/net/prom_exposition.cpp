#include "net/prom_exposition.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

#include "base/strings.h"
#include "metrics/model.h"
#include "net/prom_family.h"

void appendPromReal(std::string &out, double v) {
    if (std::isnan(v)) {
        out.append("NaN");
    } else if (std::isinf(v)) {
        out.append(v > 0 ? "+Inf" : "-Inf");
    } else if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
        appendPromInt(out, static_cast<int64_t>(v)); // whole numbers without an exponent
    } else {
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, res.ptr);
    }
}

namespace {

std::string quoted(std::string_view value, size_t maxBytes = kPromMaxLabelBytes) {
    std::string q;
    q.reserve(value.size() + 2);
    q.push_back('"');
    appendPromLabelValue(q, value, maxBytes);
    q.push_back('"');
    return q;
}

// Keeps the entries whose label text has not been seen before.
template <typename T, typename Label>
std::vector<PromNamed> firstOfEachLabel(const std::vector<T> &items, Label label) {
    std::vector<PromNamed> kept;
    const size_t n = std::min(items.size(), kPromMaxEntries);
    kept.reserve(n);
    std::set<std::string> seen;
    for (size_t i = 0; i < n; ++i) {
        PromNamed n{i, label(items[i]), {}};
        if (seen.insert(n.label).second) kept.push_back(std::move(n));
    }
    return kept;
}

void viewOf(const PromHost &h, PromHostView &v) {
    v.src = &h;
    v.snap = h.snap;
    v.hostLabel = "host=" + quoted(h.host, kPromMaxHostLabelBytes);
    if (h.markSelf) v.hostLabel += ",source=\"self\"";
    const SysMetrics &s = h.snap->sys;
    v.net = firstOfEachLabel(s.net, [](const NetIface &n) { return quoted(n.name); });
    v.disks = firstOfEachLabel(s.disks, [](const DiskTree &d) { return quoted(d.name); });
    v.fs = firstOfEachLabel(s.fs, [](const FsMount &m) {
        return "device=" + quoted(m.device) + ",fstype=" + quoted(m.type) +
               ",mountpoint=" + quoted(m.mount);
    });
    v.netCounters =
        firstOfEachLabel(s.counters.net, [](const IfaceCounters &n) { return quoted(n.name); });
    v.diskCounters =
        firstOfEachLabel(s.counters.disks, [](const DiskCounters &d) { return quoted(d.name); });
    // GPUs are told apart by their index; names may repeat.
    for (size_t i = 0; i < std::min(h.snap->gpus.size(), kPromMaxEntries); ++i)
        v.gpus.push_back(PromNamed{i, quoted(h.snap->gpus[i].name), {}});
    std::set<std::string> seenParts;
    for (const PromNamed &d : v.disks) {
        const DiskTree &disk = s.disks[d.index];
        for (size_t p = 0; p < disk.parts.size() && v.parts.size() < kPromMaxPartitions; ++p) {
            PromNamed part{p, d.label, quoted(disk.parts[p].name)};
            if (seenParts.insert(part.label + part.label2).second)
                v.parts.emplace_back(d.index, std::move(part));
        }
    }
    // Each CPU is labelled with the first group that lists it.
    v.cpus = std::min(s.cpus.size(), kPromMaxCpus);
    v.cpuGroup.assign(v.cpus, "\"\"");
    std::vector<bool> grouped(v.cpus, false);
    for (const CpuGroup &g : s.groups)
        for (uint32_t c : g.cpus)
            if (c < v.cpus && !grouped[c]) {
                grouped[c] = true;
                v.cpuGroup[c] = quoted(g.label);
            }
}

} // namespace

void appendPromLabelValue(std::string &out, std::string_view value, size_t maxBytes) {
    if (value.size() > maxBytes) {
        // Cut before a continuation byte, so the last character stays whole.
        size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        value = value.substr(0, cut);
    }
    size_t run = 0; // start of the bytes not yet copied
    size_t k = 0;
    while (k < value.size()) {
        const unsigned char c = static_cast<unsigned char>(value[k]);
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            ++k;
            continue;
        }
        if (c >= 0x80) {
            const size_t len = utf8SequenceAt(value, k);
            // U+0080..U+009F (C2 80..C2 9F) are the C1 controls.
            const bool c1 =
                len == 2 && c == 0xC2 && static_cast<unsigned char>(value[k + 1]) < 0xA0;
            if (len > 0 && !c1) {
                k += len;
                continue;
            }
            if (c1) {
                out.append(value.data() + run, k - run);
                out.append("\xEF\xBF\xBD");
                k += 2;
                run = k;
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
            // U+FFFD for a control and for a byte that starts no sequence.
            out.append("\xEF\xBF\xBD");
        }
        run = ++k;
    }
    out.append(value.data() + run, value.size() - run);
}

namespace {

// Writes every family; returns the bytes of their HELP and TYPE lines.
size_t writeFamilies(const std::vector<PromHostView> &views, std::string &out) {
    size_t heads = 0;
    for (size_t i = 0; i < kPromFamilyCount; ++i) {
        const PromFamilyDef &def = kPromFamilies[i];
        PromFamily family(out, def.name, def.type, def.help);
        for (const PromHostView &v : views)
            if (!v.src->stale || def.whenStale) def.emit(family, v);
        heads += family.headBytes();
    }
    return heads;
}

// The HELP and TYPE lines of every family: written once, whatever the hosts.
size_t allHeadBytes() {
    size_t n = 0;
    for (size_t i = 0; i < kPromFamilyCount; ++i) {
        const PromFamilyDef &def = kPromFamilies[i];
        n += 2 * (7 + std::char_traits<char>::length(def.name)) + 2 +
             std::char_traits<char>::length(def.help) + (def.type == PromType::Counter ? 9 : 7);
    }
    return n;
}

} // namespace

size_t writePromExposition(const std::vector<PromHost> &hosts, std::string &out, size_t maxBytes) {
    std::vector<PromHostView> views;
    views.reserve(hosts.size());
    std::set<std::string> seenHosts;
    // Each host is measured by writing it alone, without its HELP and TYPE
    // lines (counted once for all); hosts are taken while the sum fits. The
    // measuring stops at the bound, so it costs at most the bound.
    std::string scratch;
    std::vector<PromHostView> one(1);
    size_t total = allHeadBytes(), omitted = 0;
    for (const PromHost &h : hosts) {
        if (!h.snap) continue;
        if (omitted > 0) {
            ++omitted;
            continue;
        }
        PromHostView v;
        viewOf(h, v);
        if (!seenHosts.insert(v.hostLabel).second) continue;
        scratch.clear();
        one[0] = std::move(v);
        const size_t heads = writeFamilies(one, scratch);
        const size_t size = scratch.size() - heads;
        if (total + size > maxBytes) {
            omitted = 1;
            continue;
        }
        total += size;
        views.push_back(std::move(one[0]));
    }
    scratch = std::string();
    out.reserve(out.size() + total);
    writeFamilies(views, out);
    if (omitted > 0) {
        out.append("# tarn: ");
        appendPromInt(out, omitted);
        out.append(" hosts left out: the exposition is kept within ");
        appendPromInt(out, maxBytes);
        out.append(" bytes\n");
    }
    return omitted;
}
