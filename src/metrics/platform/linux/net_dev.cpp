// /proc/net/dev receive and transmit byte counters, with
// /sys/class/net/IF/type to leave out loopback.
#include <algorithm>
#include <array>
#include <memory>

#include "base/log.h"
#include "metrics/platform/linux/field_scan.h"
#include "metrics/platform/linux/kept_file.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/sysfs_io.h"
#include "metrics/platform/readers.h"

namespace {

// The kernel creates these fallback devices whenever their tunnel module is
// loaded; they never carry traffic of their own.
constexpr std::array<std::string_view, 10> kIdleTunnels = {
    "sit0",    "tunl0",   "ip6tnl0",  "gre0",    "gretap0",
    "erspan0", "ip_vti0", "ip6_vti0", "ip6gre0", "ip6erspan0"};

constexpr int64_t kLoopbackType = 772; // ARPHRD_LOOPBACK

} // namespace

void parseNetDev(std::string_view text, std::vector<NetSample> &out) {
    size_t n = 0;
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue; // the two header lines
        std::string_view name = trimView(line.substr(0, colon));
        if (name.empty() || name.find('|') != std::string_view::npos) continue;
        std::string_view rest = line.substr(colon + 1);
        uint64_t v[9] = {};
        int got = 0;
        for (; got < 9; ++got)
            if (!takeU64(rest, v[got])) break;
        if (got < 9) continue;
        NetSample &s = reuseSlot(out, n);
        s.name.assign(name);
        s.rxBytes = v[0]; // receive: bytes packets errs drop fifo frame compressed multicast
        s.txBytes = v[8]; // transmit: bytes ...
    }
    out.resize(n);
}

bool isHiddenIface(std::string_view name, int64_t type) {
    if (type == kLoopbackType || (type < 0 && name == "lo")) return true;
    if (std::find(kIdleTunnels.begin(), kIdleTunnels.end(), name) != kIdleTunnels.end())
        return true;
    // ifb* mirror traffic of other devices; veth* host ends duplicate what a
    // bridge or the real adapter already counts.
    return name.substr(0, 3) == "ifb" || name.substr(0, 4) == "veth";
}

// Key of this reader's log line, written when its figure changes.
constexpr char kNetDevLog[] = "readNetDev";
constexpr uint64_t kFailed = ~uint64_t{0};

// Whether each interface of the last listing is left out, by position. The
// types are read again when the listed names change and every kRescanMs;
// the type files of the first kKeptTypeFiles interfaces stay open between
// readings (a bound on the descriptors a host with many interfaces takes).
constexpr size_t kKeptTypeFiles = 64;

struct IfaceCache {
    RescanClock clock;
    std::vector<std::string> names;
    std::vector<char> hidden;
    std::vector<std::unique_ptr<KeptFile>> typeFiles;
    std::string buf;
};

void ReaderPartsDeleter::operator()(IfaceCache *c) const {
    delete c;
}

namespace {

bool sameNames(const std::vector<std::string> &names, const std::vector<NetSample> &list) {
    if (names.size() != list.size()) return false;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] != list[i].name) return false;
    return true;
}

// The interface's type (ARPHRD_*), -1 when unknown.
int64_t ifaceType(ReaderState &rs, IfaceCache &c, size_t i, const std::string &name) {
    joinPath(rs.path, rs.roots().sys, "/class/net/", name, "/type");
    uint64_t type = 0;
    bool known;
    if (i < kKeptTypeFiles) {
        if (c.typeFiles.size() <= i) c.typeFiles.resize(i + 1);
        if (!c.typeFiles[i]) c.typeFiles[i] = std::make_unique<KeptFile>(KernelRecords::One);
        // A failed read closed the file: once more, opened afresh (an
        // interface that went and came back under the same name).
        KeptFile &f = *c.typeFiles[i];
        known = (f.read(rs.path, c.buf) || f.read(rs.path, c.buf)) && parseU64(c.buf, type);
    } else {
        known = readU64File(rs.path, c.buf, type);
    }
    return known ? static_cast<int64_t>(type) : -1;
}

} // namespace

void readNetDev(ReaderState &rs, std::vector<NetSample> &out) {
    const ReaderRoots &roots = rs.roots();
    if (!rs.netFile.read(joinPath(rs.path, roots.proc, "/net/dev"), rs.netBuf,
                         roots.fixtureReads)) {
        out.clear();
        diagOnChange(kNetDevLog, kFailed, "readNetDev: /proc/net/dev failed\n");
        return;
    }
    parseNetDev(rs.netBuf, out);
    if (!rs.iface) rs.iface.reset(new IfaceCache);
    IfaceCache &c = *rs.iface;
    if (c.clock.due(rs) || !sameNames(c.names, out)) {
        c.names.resize(out.size());
        c.hidden.resize(out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const NetSample &s = out[i];
            c.names[i] = s.name;
            c.hidden[i] = isHiddenIface(s.name, ifaceType(rs, c, i, s.name));
        }
        if (c.typeFiles.size() > out.size()) c.typeFiles.resize(out.size());
        c.clock.built(rs);
    }
    // Compact in place, swapping so every entry keeps its string buffer.
    size_t kept = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (c.hidden[i]) continue;
        if (kept != i) std::swap(out[kept], out[i]);
        ++kept;
    }
    out.resize(kept);
    diagOnChange(kNetDevLog, out.size(), "readNetDev: %zu interfaces\n", out.size());
}

std::vector<NetSample> readNetDev(ReaderState &rs) {
    std::vector<NetSample> out;
    readNetDev(rs, out);
    return out;
}
