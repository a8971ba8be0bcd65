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
    // An empty list comes out as "[]". The comma goes before each element but the first, so none
    // trails at the end.
    bool first = true;
    for (const auto &item : items) {
        if (!first) w.ch(',');
        first = false;
        each(w, item);
    }
    w.ch(']');
}

// The members of one object, `sep` written between two of them (the
// braces are the caller's). Each call writes a key and its value.
class Members {
public:
    // Holds `w` by reference and `sep` as a view, so both must outlive the object. The separators
    // passed in this document are string literals, which do.
    explicit Members(JW &w, std::string_view sep = ",") : w_(w), sep_(sep) {}

    // These calls return the object itself so that members chain. The order of the calls is the
    // order of the members in the text.
    Members &num(std::string_view k, double v) { return put(k, &JW::num, v); }
    Members &i(std::string_view k, int32_t v) { return put(k, &JW::i, v); }
    Members &ll(std::string_view k, int64_t v) { return put(k, &JW::ll, v); }
    Members &ull(std::string_view k, uint64_t v) { return put(k, &JW::ull, v); }
    Members &str(std::string_view k, std::string_view v) { return put(k, &JW::str, v); }
    Members &boolean(std::string_view k, bool v) { return put(k, &JW::boolean, v); }
    // An array member, `each` writing one element.
    template <typename List, typename Fn>
    Members &list(std::string_view k, const List &items, Fn each) {
        key(k);
        writeList(w_, items, each);
        return *this;
    }
    // A member whose value `write(w)` writes.
    template <typename Fn> Members &value(std::string_view k, Fn write) {
        key(k);
        write(w_);
        return *this;
    }
    // An object member, `fill(members)` writing its members.
    template <typename Fn> Members &object(std::string_view k, Fn fill) {
        // The nested object gets its own Members with the default "," separator. That keeps it on
        // one line even inside the document, whose separator breaks lines.
        return value(k, [&](JW &w) { writeObject(w, fill); });
    }

    // Writes "{...}" with `fill(members)` writing the members.
    template <typename Fn> static void writeObject(JW &w, Fn fill) {
        w.ch('{');
        // A fresh Members starts with no member written, so the first key in these braces gets no
        // separator, whatever was written outside them.
        Members m(w);
        fill(m);
        w.ch('}');
    }

private:
    // V is deduced both from the parameter of the JW method and from `v`, and the two must agree.
    // A writer that takes another type therefore fails to compile instead of converting the value
    // silently.
    template <typename V> Members &put(std::string_view k, void (JW::*write)(V), V v) {
        key(k);
        (w_.*write)(v);
        return *this;
    }
    void key(std::string_view k) {
        if (any_) w_.raw(sep_);
        any_ = true;
        w_.key(k);
    }

    JW &w_;
    std::string_view sep_;
    // Set by the first key. Because the separator comes before a key and not after a value,
    // optional members can be left out without a stray comma.
    bool any_ = false;
};

// The keys must stay the ones readCpuUsage looks up. One renamed on this side alone does not fail
// the read, it reads back as 0.
void writeUsage(JW &w, const CpuUsage &u) {
    Members::writeObject(w, [&](Members &m) {
        m.num("user", u.user)
            .num("nice", u.nice)
            .num("system", u.system)
            .num("idle", u.idle)
            .num("iowait", u.iowait)
            .num("irq", u.irq)
            .num("softirq", u.softirq)
            .num("steal", u.steal);
    });
}

void writeGroup(JW &w, const CpuGroup &g) {
    Members::writeObject(w, [&](Members &m) {
        // The group lists CPU numbers, not usages. The reader turns each back into a uint32_t.
        m.str("label", g.label).list("cpus", g.cpus, [](JW &jw, uint32_t idx) { jw.u(idx); });
    });
}

void writeIface(JW &w, const NetIface &n) {
    Members::writeObject(w, [&](Members &m) {
        m.str("name", n.name)
            .num("rxRate", n.rxRate)
            .num("txRate", n.txRate)
            .ull("rxTotal", n.rxTotal)
            .ull("txTotal", n.txTotal);
    });
}

// Serves both the top-level "fs" list and the mounts of a partition, just as readMount does on the
// reading side.
void writeMount(JW &w, const FsMount &fs) {
    Members::writeObject(w, [&](Members &m) {
        m.str("device", fs.device)
            .str("mount", fs.mount)
            .str("type", fs.type)
            .ull("used", fs.used)
            .ull("total", fs.total);
    });
}

void writePartition(JW &w, const DiskPartition &p) {
    Members::writeObject(w, [&](Members &m) {
        m.str("name", p.name)
            .str("role", p.role)
            .num("readRate", p.readRate)
            .num("writeRate", p.writeRate)
            .ull("size", p.size)
            .list("mounts", p.mounts, writeMount);
    });
}

// A mount below a partition is the seventh open level: document, disks, disk, parts, partition,
// mounts, mount. The parser refuses nesting beyond kMaxDepth, so further levels added here count
// against that limit.
void writeDisk(JW &w, const DiskTree &d) {
    Members::writeObject(w, [&](Members &m) {
        m.str("name", d.name)
            .str("type", d.type)
            .str("role", d.role)
            .num("readRate", d.readRate)
            .num("writeRate", d.writeRate)
            .ull("size", d.size)
            .ull("used", d.used)
            .ull("total", d.total)
            .list("parts", d.parts, writePartition);
    });
}

void writePool(JW &w, const ZfsPool &z) {
    Members::writeObject(w, [&](Members &m) {
        m.str("name", z.name)
            .ull("alloc", z.alloc)
            .ull("free", z.free)
            .list("members", z.members, [](JW &jw, const std::string &name) { jw.str(name); })
            .object("aux", [&](Members &aux) {
                // The keys come from the data, in the iteration order of the map. The values have
                // to be strings, since readPool takes only the text of an entry.
                for (const auto &[k, v] : z.aux) aux.str(k, v);
            });
    });
}

// `valid` is not written. readGpu sets it for each element it reads, so being in the list is what
// marks a GPU as valid.
void writeGpu(JW &w, const GpuInfo &g) {
    Members::writeObject(w, [&](Members &m) {
        m.str("name", g.name)
            .i("util", g.util)
            .i("memUtil", g.memUtil)
            .ull("memUsed", g.memUsed)
            .ull("memTotal", g.memTotal)
            .i("tempC", g.tempC)
            .i("powerMw", g.powerMw)
            .i("fanPct", g.fanPct)
            .boolean("hasFan", g.hasFan)
            .boolean("hasTemp", g.hasTemp)
            .boolean("hasPower", g.hasPower)
            .i("smClockMHz", g.smClockMHz)
            .i("memClockMHz", g.memClockMHz);
    });
}

void writeProc(JW &w, const ProcInfo &p) {
    Members::writeObject(w, [&](Members &m) {
        m.i("pid", p.pid)
            .i("ppid", p.ppid)
            .str("user", p.user)
            .str("state", std::string(1, p.state))
            .num("cpu", p.cpu)
            .ull("rss", p.rss)
            .num("mem", p.mem)
            .i("threads", p.threads)
            .ull("elapsed", p.elapsed)
            .str("name", p.name)
            .str("cmd", p.cmd);
    });
}

// The three lists are written even when empty. The caller decides whether the member appears at
// all.
void writeCounters(JW &w, const SysCounters &c) {
    Members::writeObject(w, [&](Members &m) {
        m.list("cpuMs", c.cpuMs,
               [](JW &jw, const std::array<uint64_t, 8> &modes) {
                   // The eight figures carry no names and are matched by position: the reader
                   // fills its array by index and leaves missing ones at 0. Reordering them would
                   // silently swap modes between sender and reader.
                   writeList(jw, modes, [](JW &j, uint64_t v) { j.ull(v); });
               })
            .list("disks", c.disks,
                  [](JW &jw, const DiskCounters &d) {
                      Members::writeObject(jw, [&](Members &dm) {
                          dm.str("name", d.name)
                              .ull("readBytes", d.readBytes)
                              .ull("writtenBytes", d.writtenBytes)
                              .ull("reads", d.reads)
                              .ull("writes", d.writes);
                      });
                  })
            .list("net", c.net, [](JW &jw, const IfaceCounters &n) {
                Members::writeObject(jw, [&](Members &nm) {
                    nm.str("name", n.name).ull("rxBytes", n.rxBytes).ull("txBytes", n.txBytes);
                });
            });
    });
}

} // namespace

// Starts from an empty string on each call. A caller that serializes repeatedly can pass its own
// buffer to the other overload and reuse the capacity.
std::string snapshotToJson(const MetricsSnapshot &snap) {
    std::string out;
    snapshotToJson(snap, out);
    return out;
}

void snapshotToJson(const MetricsSnapshot &snap, std::string &out) {
    const SysMetrics &s = snap.sys;
    JW w;
    w.out.swap(out); // the caller's buffer, capacity and all
    // The swap also brought in the caller's old text, which must go or the new document would be
    // appended to it. Clearing keeps the capacity.
    w.out.clear();
    // A rough size to avoid regrowing, not a bound. With 16 CPUs, 2 interfaces and 3 disks it is
    // 1024 + 3200 + 320 + 1200 = 5744 bytes.
    w.out.reserve(1024 + 200 * s.cpus.size() + 160 * s.net.size() + 400 * s.disks.size());
    // The outer braces are written by hand because writeObject would separate members with a plain
    // comma. This opening and the ",\n " separator give each top-level member its own line.
    w.raw("{\n ");
    Members doc(w, ",\n ");
    doc.str("tarn", snap.version)
        .str("host", snap.host)
        .ll("time", snap.time / 1000000000) // whole seconds, truncated toward zero
        .num("uptime", s.uptime)
        .list("load", s.load, [](JW &jw, double v) { jw.num(v); })
        .object("procs",
                [&](Members &m) { m.i("running", s.procsRunning).i("total", s.procsTotal); })
        .object("cpu",
                [&](Members &m) {
                    // writeUsage writes its own braces, so this goes through value(). object()
                    // would add a second pair.
                    m.value("agg", [&](JW &jw) { writeUsage(jw, s.agg); })
                        .list("cpus", s.cpus, writeUsage)
                        .list("groups", s.groups, writeGroup);
                })
        .object("mem",
                [&](Members &m) {
                    m.ull("total", s.mem.total)
                        .ull("used", s.mem.used)
                        .ull("avail", s.mem.avail)
                        .ull("swapTotal", s.mem.swapTotal)
                        .ull("swapFree", s.mem.swapFree)
                        .ull("buffers", s.mem.buffers)
                        .ull("cached", s.mem.cached);
                })
        .object("sensors",
                [&](Members &m) {
                    // Each flag goes with its figure, and the figure is written even when the flag
                    // is false.
                    m.boolean("hasTemp", s.sensors.hasTemp)
                        .num("tempC", s.sensors.tempC)
                        .boolean("hasPower", s.sensors.hasPower)
                        .num("powerW", s.sensors.powerW)
                        .boolean("hasFan", s.sensors.hasFan)
                        .i("fanRpm", s.sensors.fanRpm);
                })
        .list("net", s.net, writeIface)
        .list("disks", s.disks, writeDisk)
        .list("zfs", s.zfs, writePool)
        .list("fs", s.fs, writeMount)
        .list("gpus", snap.gpus, writeGpu)
        .boolean("ok", snap.ok)
        .str("error", snap.error);
    // Only when the sender publishes its processes (a setting, off by default).
    if (!snap.procs.empty()) doc.list("processes", snap.procs, writeProc);
    // The counts let the next reader report the true length of a list that arrives shortened. If a
    // source had 5000 CPUs and 4096 were kept, "cpus":5000 is written, and readCuts takes it
    // because 5000 is above the 4096 it holds.
    if (s.cut.any()) {
        // The lists this document holds less of than their source had.
        doc.object("truncated", [&](Members &m) {
            const std::pair<const char *, uint64_t> cuts[] = {
                {"cpus", s.cut.cpus}, {"net", s.cut.net}, {"disks", s.cut.disks},
                {"zfs", s.cut.zfs},   {"fs", s.cut.fs},   {"gpus", s.cut.gpus},
            };
            // Zero means the list was not cut. It is left out because readCuts reads an absent key
            // as 0 too.
            for (const auto &[key, held] : cuts)
                if (held != 0) m.ull(key, held);
        });
    }
    const SysCounters &c = s.counters;
    // Cumulative counters come last, and only when the sampler has any, so
    // readers that do not know them see the document they always saw.
    if (!c.cpuMs.empty() || !c.disks.empty() || !c.net.empty())
        doc.value("counters", [&](JW &jw) { writeCounters(jw, c); });
    // appendPushStamp recognizes a document by exactly this ending, so the two must change
    // together.
    w.raw("\n}\n");
    out.swap(w.out);
}

// Adds the stamp to a finished document without serializing it again. A text with another ending
// is left untouched. `present` is not consulted, so the caller decides whether to stamp, and a
// `seq` of 0 reads back as no stamp.
void appendPushStamp(std::string &json, const PushStamp &stamp) {
    // The document ends in "\n}\n": the members go in before it, written
    // straight into its buffer.
    if (json.size() < 3 || json.compare(json.size() - 3, 3, "\n}\n") != 0) return;
    json.resize(json.size() - 3);
    JW w;
    w.out.swap(json);
    // The leading comma relies on a member standing before it, which is so for what snapshotToJson
    // writes.
    w.raw(",\n \"seq\":");
    w.ull(stamp.seq);
    w.raw(",\n \"sent\":");
    w.ll(stamp.sentMs);
    // An absent instance reads back as "", so leaving out an empty one loses nothing.
    if (!stamp.instance.empty()) {
        w.raw(",\n ");
        w.key("instance");
        w.str(stamp.instance);
    }
    // Puts back the ending removed above, so the text is a complete document again.
    w.raw("\n}\n");
    json.swap(w.out);
}
