// The process table from /proc: the numeric folders, each process's
// /proc/PID/stat (state, parent, CPU ticks, threads, start time, resident
// pages; the owner from the file's uid), /proc/PID/cmdline once per process,
// account names from the user database. The kernel's /proc stays open, and
// files are opened relative to it; stat files stay open between refreshes (a
// pread from offset 0 gives fresh content), up to a share of the descriptor
// limit. A steady table is read without allocating.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>

#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "metrics/platform/linux/dir_listing.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/processes.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The next blank-separated field of [p, end) as a number: decimal digits,
// or '-' and digits (a signed field, which the table does not use: 0).
// False when the field is empty, holds anything else or overflows.
bool nextNumber(const char *&p, const char *end, uint64_t &value) {
    while (p < end && isBlank(*p)) ++p;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char *digits = p;
    uint64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const uint64_t d = static_cast<uint64_t>(*p - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    if (p == digits || (p < end && !isBlank(*p))) return false;
    value = negative ? 0 : v;
    return true;
}

} // namespace

bool parsePidStat(std::string_view text, ProcStat &out) {
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    uint64_t pid = 0;
    if (!parseU64(trimView(text.substr(0, open)), pid) || pid > INT32_MAX) return false;
    // Fields after the name, numbered as in proc(5): 3 state, 4 ppid,
    // 14 utime, 15 stime, 20 num_threads, 22 starttime, 24 rss.
    const char *p = text.data() + close + 1;
    const char *const end = text.data() + text.size();
    while (p < end && isBlank(*p)) ++p;
    if (p == end || isBlank(*p) || (p + 1 < end && !isBlank(p[1]))) return false;
    const char state = *p++;
    uint64_t v[25] = {};
    for (int field = 4; field <= 24; ++field)
        if (!nextNumber(p, end, v[field])) return false;
    if (v[4] > INT32_MAX || v[20] > INT32_MAX) return false;
    out.pid = static_cast<int32_t>(pid);
    out.name.assign(text.substr(open + 1, close - open - 1));
    out.state = state;
    out.ppid = static_cast<int32_t>(v[4]);
    out.cpuTicks = v[14] + v[15];
    out.threads = static_cast<int32_t>(v[20]);
    out.startTicks = v[22];
    out.rssPages = v[24];
    return true;
}

std::string cmdlineText(std::string_view raw) {
    while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
    std::string out(raw);
    for (char &c : out)
        if (c == '\0') c = ' ';
    return out;
}

namespace {

// Longest command line kept; the panel shows one line of it.
constexpr size_t kMaxCmdline = 4096;

// Reads up to limit bytes from offset 0. With shortReadEnds, a read that
// leaves room in the buffer ends it: the kernel hands over a one-line /proc
// file in one read, so a second read would only find the end.
bool readWhole(int fd, std::string &buf, size_t limit, bool shortReadEnds) {
    buf.resize(limit);
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::pread(fd, buf.data() + got, limit - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            buf.clear();
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
        if (shortReadEnds && got < limit) break;
    }
    buf.resize(got);
    return true;
}

// Reads what one read gives from offset 0 into buf (a one-line /proc file
// comes whole); the byte count, or -1.
ssize_t readOnce(int fd, char *buf, size_t size) {
    for (;;) {
        const ssize_t n = ::pread(fd, buf, size, 0);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// "PID/NAME" relative to the proc root, without a library call.
struct PidPath {
    char text[32];
    PidPath(int32_t pid, const char *name) {
        char digits[12];
        int n = 0;
        uint32_t v = static_cast<uint32_t>(pid);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        char *out = text;
        while (n > 0) *out++ = digits[--n];
        *out++ = '/';
        const size_t room = sizeof text - static_cast<size_t>(out - text) - 1;
        const size_t len = std::min(std::strlen(name), room);
        std::memcpy(out, name, len);
        out[len] = '\0';
    }
};

class ProcFs final : public ProcessSource {
public:
    explicit ProcFs(std::string root) : root_(std::move(root)) {
        struct rlimit lim {};
        if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
        // The soft limit may rise to the hard one without privileges; the
        // program waits on its descriptors with poll(), never select(), so
        // numbers past 1024 are fine. Enough for every kept stat file.
        const rlim_t want = 2 * kMaxKept + 256;
        if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < want) {
            struct rlimit raised = lim;
            raised.rlim_cur = lim.rlim_max == RLIM_INFINITY ? want : std::min(want, lim.rlim_max);
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
        }
        // Half of what the descriptor limit leaves above the program's own.
        if (lim.rlim_cur == RLIM_INFINITY)
            maxKept_ = kMaxKept;
        else if (lim.rlim_cur > 256)
            maxKept_ = std::min<size_t>((lim.rlim_cur - 256) / 2, kMaxKept);
    }
    ~ProcFs() override {
        for (auto &[pid, fd] : kept_) ::close(fd);
        if (rootFd_ >= 0) ::close(rootFd_);
    }

    void listPids(std::vector<int32_t> &out) override {
        out.clear();
        // Another tree (a test's fixture) may be replaced between listings:
        // it is opened again for each.
        if (rootFd_ >= 0 && !kernelProc_) {
            ::close(rootFd_);
            rootFd_ = -1;
        }
        if (rootFd_ < 0) {
            rootFd_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct statfs fs {};
            kernelProc_ =
                rootFd_ >= 0 && ::fstatfs(rootFd_, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
        }
        const bool listed = rootFd_ >= 0 && listing_.list(rootFd_, [&](std::string_view name, int) {
            int32_t pid = 0;
            if (pidFromName(name, pid)) out.push_back(pid);
        });
        if (!listed) {
            diagOnChange("proc-list", static_cast<uint64_t>(errno), "cannot list %s: %s\n",
                         root_.c_str(), errorText(errno).c_str());
            out.clear();
        }
    }

    bool readStat(int32_t pid, ProcStat &out) override {
        int fd = -1;
        bool keptFd = false;
        auto it = kept_.find(pid);
        if (it != kept_.end()) {
            fd = it->second;
            keptFd = true;
        } else {
            fd = openAt(pid, "stat");
            if (fd < 0) return false; // ended between the listing and now
            if (kept_.size() < maxKept_) {
                kept_.emplace(pid, fd);
                keptFd = true;
            }
        }
        struct stat st {};
        // A stat file read through a descriptor of an ended process fails
        // (ESRCH); the fstat gives the owner, as the folder's uid does.
        const ssize_t n = readOnce(fd, statBuf_, sizeof statBuf_);
        const bool ok = n > 0 && ::fstat(fd, &st) == 0 &&
                        parsePidStat(std::string_view(statBuf_, static_cast<size_t>(n)), out) &&
                        out.pid == pid;
        if (!keptFd) ::close(fd);
        if (!ok) {
            forget(pid);
            return false;
        }
        out.uid = st.st_uid;
        return true;
    }

    std::string readCmdline(int32_t pid) override {
        const int fd = openAt(pid, "cmdline");
        if (fd < 0) return {};
        std::string raw;
        readWhole(fd, raw, kMaxCmdline, false);
        ::close(fd);
        return cmdlineText(raw);
    }

    std::string userName(uint32_t uid) override {
        struct passwd pw {};
        struct passwd *found = nullptr;
        std::string buf(16384, '\0');
        if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
        return found->pw_name ? std::string(found->pw_name) : std::string();
    }

    void forget(int32_t pid) override {
        auto it = kept_.find(pid);
        if (it == kept_.end()) return;
        ::close(it->second);
        kept_.erase(it);
    }

    uint64_t ticksPerSecond() override {
        const long t = ::sysconf(_SC_CLK_TCK);
        return t > 0 ? static_cast<uint64_t>(t) : 100;
    }

    uint64_t pageSize() override {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<uint64_t>(p) : 4096;
    }

    double uptime() override {
        const int fd = rootFd_ >= 0 ? ::openat(rootFd_, "uptime", O_RDONLY | O_CLOEXEC)
                                    : ::open((root_ + "/uptime").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        char text[128];
        const ssize_t n = readOnce(fd, text, sizeof text);
        ::close(fd);
        double seconds = 0;
        if (n > 0) parseUptime(std::string_view(text, static_cast<size_t>(n)), seconds);
        return seconds;
    }

    std::string root() const override { return root_; }

    bool sendSignal(int32_t pid, uint64_t startTicks, ProcSignal sig, std::string &error) override {
        if (pid <= 0) {
            error = "no such process";
            return false;
        }
        const int signo = sig == ProcSignal::Kill ? SIGKILL : SIGTERM;
        // A process descriptor pins the process that has the id now; its
        // start time tells whether that is still the one the user chose.
        const int pidfd = openPidfd(pid);
        if (pidfd < 0 && errno != ENOSYS) {
            error = errorText(errno);
            return false;
        }
        if (!startedAt(pid, startTicks)) {
            if (pidfd >= 0) ::close(pidfd);
            error = "the process has ended";
            return false;
        }
        const int r = pidfd >= 0 ? sendToPidfd(pidfd, signo) : ::kill(pid, signo);
        const int err = errno;
        if (pidfd >= 0) ::close(pidfd);
        if (r != 0) {
            error = errorText(err);
            return false;
        }
        return true;
    }

private:
    // A descriptor of the process with that id (-1 with errno; ENOSYS on a
    // kernel without them, before 5.3).
    static int openPidfd(int32_t pid) {
#ifdef SYS_pidfd_open
        return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
        (void)pid;
        errno = ENOSYS;
        return -1;
#endif
    }
    static int sendToPidfd(int pidfd, int signo) {
#ifdef SYS_pidfd_send_signal
        return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signo, nullptr, 0));
#else
        (void)pidfd;
        (void)signo;
        errno = ENOSYS;
        return -1;
#endif
    }
    // The process with that id now started at startTicks.
    bool startedAt(int32_t pid, uint64_t startTicks) {
        const int fd = openAt(pid, "stat");
        if (fd < 0) return false;
        std::string text;
        ProcStat st;
        const bool ok = readWhole(fd, text, 1024, true) && parsePidStat(text, st) &&
                        st.pid == pid && st.startTicks == startTicks;
        ::close(fd);
        return ok;
    }

    // PID/name under the root: relative to its descriptor once a listing
    // opened it, else by the whole path.
    int openAt(int32_t pid, const char *name) const {
        const PidPath rel(pid, name);
        if (rootFd_ >= 0) return ::openat(rootFd_, rel.text, O_RDONLY | O_CLOEXEC);
        return ::open((root_ + "/" + rel.text).c_str(), O_RDONLY | O_CLOEXEC);
    }

    std::string root_;
    int rootFd_ = -1;         // the root, from the first listing on
    bool kernelProc_ = false; // the root is the kernel's proc: it stays open
    DirListing listing_;
    std::unordered_map<int32_t, int> kept_; // pid -> open stat descriptor
    static constexpr size_t kMaxKept = 8192;
    size_t maxKept_ = 384;
    char statBuf_[1024];
};

} // namespace

std::unique_ptr<ProcessSource> platformProcessSource(const std::string &procRoot) {
    return std::make_unique<ProcFs>(procRoot);
}
