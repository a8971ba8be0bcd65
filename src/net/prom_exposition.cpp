#include "net/prom_exposition.h"

#include <cmath>
#include <set>
#include <string_view>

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

std::string quoted(std::string_view value) {
    std::string q;
    q.reserve(value.size() + 2);
    q.push_back('"');
    appendPromLabelValue(q, value);
    q.push_back('"');
    return q;
}

// Keeps the entries whose label text has not been seen before.
template <typename T, typename Label>
std::vector<PromNamed> firstOfEachLabel(const std::vector<T> &items, Label label) {
    std::vector<PromNamed> kept;
    kept.reserve(items.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < items.size(); ++i) {
        PromNamed n{i, label(items[i]), {}};
        if (seen.insert(n.label).second) kept.push_back(std::move(n));
    }
    return kept;
}

void viewOf(const PromHost &h, PromHostView &v) {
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
        v.gpus.push_back(PromNamed{i, quoted(h.snap->gpus[i].name), {}});
    std::set<std::string> seenParts;
    for (const PromNamed &d : v.disks) {
        const DiskTree &disk = s.disks[d.index];
        for (size_t p = 0; p < disk.parts.size(); ++p) {
            PromNamed part{p, d.label, quoted(disk.parts[p].name)};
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
    std::vector<PromHostView> views;
    views.reserve(hosts.size());
    std::set<std::string> seenHosts;
    for (const PromHost &h : hosts) {
        if (!h.snap) continue;
        PromHostView v;
        viewOf(h, v);
        if (seenHosts.insert(v.hostLabel).second) views.push_back(std::move(v));
    }
    for (size_t i = 0; i < kPromFamilyCount; ++i) {
        const PromFamilyDef &def = kPromFamilies[i];
        PromFamily family(out, def.name, def.type, def.help);
        for (const PromHostView &v : views)
            if (!v.src->stale || def.whenStale) def.emit(family, v);
    }
}
