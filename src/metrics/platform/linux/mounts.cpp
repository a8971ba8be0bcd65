// /proc/self/mounts (source, mount point, type) and statvfs of each real
// filesystem. Network filesystems are asked off the sampling thread, with a
// bound, because statvfs on a mount whose server is gone never returns.
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "metrics/platform/linux/kept_file.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/sysfs_io.h"
#include "metrics/platform/readers.h"

namespace {

constexpr std::array<std::string_view, 9> kRealNonBlockTypes = {
    "btrfs", "zfs", "nfs", "nfs4", "cifs", "smb3", "fuseblk", "9p", "virtiofs"};
constexpr std::array<std::string_view, 4> kNetworkTypes = {"nfs", "nfs4", "cifs", "smb3"};

} // namespace

bool isRealFsType(std::string_view type) {
    return std::find(kRealNonBlockTypes.begin(), kRealNonBlockTypes.end(), type) !=
           kRealNonBlockTypes.end();
}

bool isNetworkFsType(std::string_view type) {
    return std::find(kNetworkTypes.begin(), kNetworkTypes.end(), type) != kNetworkTypes.end();
}

void unescapeMountField(std::string_view field, std::string &out) {
    out.clear();
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (v > 0 && v < 256) {
                out.push_back(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
}

void parseMounts(std::string_view text, std::vector<MountEntry> &out) {
    size_t n = 0;
    while (!text.empty()) {
        std::string_view rest = nextLine(text);
        std::string_view src = nextField(rest);
        std::string_view point = nextField(rest);
        std::string_view type = nextField(rest);
        if (type.empty()) continue; // truncated line
        // The point is unescaped into the next free slot, which becomes this
        // line's entry if it is kept (and keeps its buffers if it is not).
        unescapeMountField(point, reuseSlot(out, n).mount);
        // A later mount on the same point hides the earlier one, whatever it
        // is: statvfs of the point then reports the filesystem on top, so a
        // real filesystem covered by, say, a tmpfs is no longer listed.
        for (size_t i = 0; i + 1 < n; ++i) {
            if (out[i].mount == out[n - 1].mount) {
                std::rotate(out.begin() + static_cast<std::ptrdiff_t>(i),
                            out.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            out.begin() + static_cast<std::ptrdiff_t>(n));
                --n; // the entry of this line is now the last one
                break;
            }
        }
        bool blockDevice = src.substr(0, 5) == "/dev/" && src.size() > 5;
        if (!blockDevice && !isRealFsType(type)) {
            --n;
            continue;
        }
        MountEntry &e = out[n - 1];
        unescapeMountField(src, e.device);
        e.type.assign(type);
    }
    // A bind mount repeats the source (and type) of a filesystem listed before.
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        bool seen = false;
        for (size_t j = 0; j < kept && !seen; ++j)
            seen = out[j].device == out[i].device && out[j].type == out[i].type;
        if (seen) continue;
        if (kept != i) std::swap(out[kept], out[i]);
        ++kept;
    }
    out.resize(kept);
}

void fsUsage(uint64_t blocks, uint64_t bavail, uint64_t frsize, uint64_t &used, uint64_t &total) {
    total = blocks * frsize;
    uint64_t avail = bavail * frsize;
    used = avail < total ? total - avail : 0;
}

namespace {

bool statvfsSpace(const std::string &mount, FsSpace &space) {
    struct statvfs st;
    if (::statvfs(mount.c_str(), &st) != 0) return false;
    space.blocks = st.f_blocks;
    space.bavail = st.f_bavail;
    space.frsize = st.f_frsize ? st.f_frsize : st.f_bsize;
    return true;
}

// The worker of one network mount: a thread that runs that mount's free-space
// queries, so a mount whose server is gone blocks only its own worker. The
// thread holds a reference, so a query that never returns only strands this
// small record. A worker with nothing to do for kIdleExit ends its thread;
// the next request starts a new one.
struct NetWorker {
    std::mutex mu;
    std::condition_variable cv;
    bool alive = false;     // a thread serves this worker
    bool requested = false; // a query waits to be run
    bool busy = false;      // a query is running
    bool answered = false;  // an answer waits to be taken
    bool ok = false;
    FsSpace space;
    std::string mount;
    FsStatFn fn;
};

constexpr auto kIdleExit = std::chrono::seconds(30);

void serveNetWorker(std::shared_ptr<NetWorker> w) {
    std::unique_lock<std::mutex> lock(w->mu);
    for (;;) {
        if (!w->cv.wait_for(lock, kIdleExit, [&] { return w->requested; })) {
            w->alive = false;
            return;
        }
        w->requested = false;
        w->busy = true;
        FsStatFn fn = w->fn;
        std::string mount = w->mount;
        lock.unlock();
        FsSpace space;
        bool ok = fn ? fn(mount, space) : statvfsSpace(mount, space);
        lock.lock();
        w->space = space;
        w->ok = ok;
        w->busy = false;
        w->answered = true;
        w->cv.notify_all();
    }
}

} // namespace

struct MountState {
    std::map<std::string, std::shared_ptr<NetWorker>, std::less<>> workers; // by mount point
    // The mount table (rs.mountsFile) is kept open: the kernel signals each
    // change of it, so the table is read and parsed again only after one
    // (every cycle when it is not a /proc file, as in the tests' fixture
    // trees).
    bool haveTable = false;
    // A change signalled within kMountReparseMs of the last parse waits for
    // its turn: a table that churns is parsed at most once per period.
    bool pending = false;
    int64_t parsedNs = 0;
    uint64_t roots = 0; // reader roots the entries were read under
    std::vector<MountEntry> entries;
    std::string buf, path;
};

// Running workers keep their own reference and end idle.
void ReaderPartsDeleter::operator()(MountState *s) const {
    delete s;
}

namespace {

bool localStat(const ReaderState &rs, const std::string &mount, FsSpace &space) {
    return rs.fsStat ? rs.fsStat(mount, space) : statvfsSpace(mount, space);
}

// The answer of a network filesystem, waiting at most until deadline. A query
// that has not answered stays pending: later cycles skip the mount without
// waiting until it returns, then take its answer.
bool netStat(const ReaderState &rs, MountState &s, const std::string &mount,
             std::chrono::steady_clock::time_point deadline, FsSpace &space) {
    auto it = s.workers.find(mount);
    if (it == s.workers.end()) it = s.workers.emplace(mount, std::make_shared<NetWorker>()).first;
    std::shared_ptr<NetWorker> &w = it->second;
    std::unique_lock<std::mutex> lock(w->mu);
    if (w->busy || w->requested) return false; // an earlier cycle's query is pending
    if (!w->answered) {
        w->mount = mount;
        w->fn = rs.fsStat;
        w->requested = true;
        if (!w->alive) {
            try {
                std::thread(serveNetWorker, w).detach();
                w->alive = true;
            } catch (const std::system_error &) {
                w->requested = false; // no thread to be had: leave the mount out
                return false;
            }
        }
        w->cv.notify_all();
        bool fresh = w->cv.wait_until(lock, deadline, [&] { return w->answered; });
        if (!fresh) {
            diag("readFsMounts: %s did not answer, left out\n", mount.c_str());
            return false;
        }
    }
    w->answered = false;
    space = w->space;
    return w->ok;
}

} // namespace

// Key of this reader's log line, written when the count changes.
constexpr char kFsMountsLog[] = "readFsMounts";

void readFsMounts(ReaderState &rs, std::vector<FsMount> &out) {
    if (!rs.mounts) rs.mounts.reset(new MountState);
    MountState &s = *rs.mounts;
    size_t n = 0;
    joinPath(s.path, rs.roots().proc, "/self/mounts");
    const int64_t now = rs.nowNs();
    const bool watched = rs.mountsFile.kept() && s.haveTable && s.roots == rs.rootsGeneration();
    if (rs.mountsFile.changed(s.path)) s.pending = true;
    // A signalled change is parsed unless the last parse is less than a
    // period old; then it waits for a later cycle.
    if (!watched || (s.pending && now - s.parsedNs >= int64_t{kMountReparseMs} * 1000000)) {
        s.pending = false;
        s.parsedNs = now;
        s.haveTable = rs.mountsFile.read(s.path, s.buf, rs.roots().fixtureReads);
        s.roots = rs.rootsGeneration();
        if (s.haveTable) parseMounts(s.buf, s.entries);
    }
    if (s.haveTable) {
        // All network filesystems of one cycle share one deadline.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNetFsWaitMs);
        for (const MountEntry &e : s.entries) {
            FsSpace space;
            bool ok = isNetworkFsType(e.type) ? netStat(rs, s, e.mount, deadline, space)
                                              : localStat(rs, e.mount, space);
            if (!ok) continue;
            uint64_t used = 0, total = 0;
            fsUsage(space.blocks, space.bavail, space.frsize, used, total);
            if (total == 0) continue;
            FsMount &m = reuseSlot(out, n);
            m.device = e.device;
            m.mount = e.mount;
            m.type = e.type;
            m.used = used;
            m.total = total;
        }
    }
    out.resize(n);
    diagOnChange(kFsMountsLog, out.size(), "readFsMounts: %zu mounts\n", out.size());
}

std::vector<FsMount> readFsMounts(ReaderState &rs) {
    std::vector<FsMount> out;
    readFsMounts(rs, out);
    return out;
}
