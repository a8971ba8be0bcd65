#include "app/crash.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <sys/ucontext.h>
#include <unistd.h>

#include "base/log.h"

namespace {

struct Text {
    char data[1024];
    size_t len = 0;

    void put(const char *s) {
        while (*s && len + 1 < sizeof(data)) data[len++] = *s++;
        data[len] = '\0';
    }
    void putChar(char c) {
        if (len + 1 < sizeof(data)) data[len++] = c;
        data[len] = '\0';
    }
    // Hex digits of v, at least minDigits of them (zero-padded).
    void hex(uint64_t v, int minDigits, bool upper) {
        const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char tmp[17];
        int n = 0;
        do {
            tmp[n++] = digits[v & 0xF];
            v >>= 4;
        } while (v != 0);
        while (n < minDigits && n < 16) tmp[n++] = '0';
        while (n > 0) putChar(tmp[--n]);
    }
    void dec(uint64_t v, int width) {
        char tmp[21];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n < width && n < 20) tmp[n++] = '0';
        while (n > 0) putChar(tmp[--n]);
    }
    // The form of "%p": 0x followed by lower-case hex.
    void pointer(uintptr_t p) {
        put("0x");
        hex(p, 1, false);
    }
};

void writeAll(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void writeText(int fd, const Text &t) {
    writeAll(fd, t.data, t.len);
}

struct Civil {
    int year, month, day, hour, minute, second;
};

// Civil date and time of a count of seconds since 1970-01-01 (proleptic
// Gregorian calendar; days-to-date after H. Hinnant's algorithm).
Civil civilFromSeconds(int64_t t) {
    int64_t days = t / 86400;
    int64_t rem = t % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return Civil{static_cast<int>(y),
                 static_cast<int>(m),
                 static_cast<int>(d),
                 static_cast<int>(rem / 3600),
                 static_cast<int>(rem / 60 % 60),
                 static_cast<int>(rem % 60)};
}

int64_t nowSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

// "[YYYY-MM-DD HH:MM:SS] ", the prefix of every log line.
void putLogPrefix(Text &t) {
    Civil c = civilFromSeconds(nowSeconds() + diagUtcOffset());
    t.putChar('[');
    t.dec(static_cast<uint64_t>(c.year), 4);
    t.putChar('-');
    t.dec(static_cast<uint64_t>(c.month), 2);
    t.putChar('-');
    t.dec(static_cast<uint64_t>(c.day), 2);
    t.putChar(' ');
    t.dec(static_cast<uint64_t>(c.hour), 2);
    t.putChar(':');
    t.dec(static_cast<uint64_t>(c.minute), 2);
    t.putChar(':');
    t.dec(static_cast<uint64_t>(c.second), 2);
    t.put("] ");
}

// "code=0x0000000B addr=0x..." for the report and the log marker.
void putCode(Text &t, unsigned long code) {
    t.put("0x");
    t.hex(code, 8, true);
}

struct Reg {
    const char *name; // padded to the same width, "R8 =" style
    uint64_t value;
};

// Writes regs four to a line: "NAME=HEX NAME=HEX ...\n".
void writeRegRows(int fd, const Reg *regs, size_t count) {
    Text line;
    for (size_t i = 0; i < count; ++i) {
        line.put(regs[i].name);
        line.putChar('=');
        line.hex(regs[i].value, 1, true);
        bool endOfLine = i % 4 == 3 || i + 1 == count;
        line.putChar(endOfLine ? '\n' : ' ');
        if (endOfLine) {
            writeText(fd, line);
            line.len = 0;
        }
    }
}

// The registers of the interrupted thread: the general registers four to a
// line, then the stack pointer, program counter and flags where the
// processor keeps them apart from the general ones, on a line of their own.
// Other processors get no register dump.
void writeRegisters(int fd, const void *context) {
    if (!context) return;
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    const greg_t *g = uc->uc_mcontext.gregs;
    const Reg general[] = {
        {"RAX", static_cast<uint64_t>(g[REG_RAX])}, {"RBX", static_cast<uint64_t>(g[REG_RBX])},
        {"RCX", static_cast<uint64_t>(g[REG_RCX])}, {"RDX", static_cast<uint64_t>(g[REG_RDX])},
        {"RSI", static_cast<uint64_t>(g[REG_RSI])}, {"RDI", static_cast<uint64_t>(g[REG_RDI])},
        {"RBP", static_cast<uint64_t>(g[REG_RBP])}, {"RSP", static_cast<uint64_t>(g[REG_RSP])},
        {"R8 ", static_cast<uint64_t>(g[REG_R8])},  {"R9 ", static_cast<uint64_t>(g[REG_R9])},
        {"R10", static_cast<uint64_t>(g[REG_R10])}, {"R11", static_cast<uint64_t>(g[REG_R11])},
        {"R12", static_cast<uint64_t>(g[REG_R12])}, {"R13", static_cast<uint64_t>(g[REG_R13])},
        {"R14", static_cast<uint64_t>(g[REG_R14])}, {"R15", static_cast<uint64_t>(g[REG_R15])},
    };
    const Reg control[] = {{"RIP", static_cast<uint64_t>(g[REG_RIP])}};
    writeRegRows(fd, general, sizeof(general) / sizeof(general[0]));
    writeRegRows(fd, control, sizeof(control) / sizeof(control[0]));
#elif defined(__aarch64__)
    // X29 is the frame pointer and X30 the link register; both are general.
    static const char *const kNames[31] = {
        "X0 ", "X1 ", "X2 ", "X3 ", "X4 ", "X5 ", "X6 ", "X7 ", "X8 ", "X9 ", "X10",
        "X11", "X12", "X13", "X14", "X15", "X16", "X17", "X18", "X19", "X20", "X21",
        "X22", "X23", "X24", "X25", "X26", "X27", "X28", "X29", "X30",
    };
    Reg general[31];
    for (int i = 0; i < 31; ++i) general[i] = Reg{kNames[i], uc->uc_mcontext.regs[i]};
    const Reg control[] = {
        {"SP ", uc->uc_mcontext.sp},
        {"PC ", uc->uc_mcontext.pc},
        {"PSTATE", uc->uc_mcontext.pstate},
    };
    writeRegRows(fd, general, 31);
    writeRegRows(fd, control, sizeof(control) / sizeof(control[0]));
#else
    (void)fd;
    (void)uc;
#endif
}

// Puts back the default action of sig and raises it again (async-signal-safe).
void raiseWithDefault(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// Runs on the faulting thread, on the alternate stack: writes the report
// file, one log line and one message, then lets the default action end the
// process.
void crashFilter(int sig, siginfo_t *info, void *context) {
    int savedErrno = errno;
    unsigned long code = static_cast<unsigned long>(sig);
    // The fault address means something only for faults the kernel raised.
    uintptr_t addr = (info && info->si_code > 0) ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;

    char name[64];
    timestampName(name, sizeof(name), nowSeconds(), diagUtcOffset());

    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        Text t;
        t.put("tarn crashed\ncode=");
        putCode(t, code);
        t.put(" addr=");
        t.pointer(addr);
        t.putChar('\n');
        writeText(fd, t);
        writeRegisters(fd, context);
        ::close(fd);
    }

    int logFd = diagLogFd();
    if (logFd >= 0) {
        Text t;
        putLogPrefix(t);
        t.put("=== CRASH === code=");
        putCode(t, code);
        t.put(" addr=");
        t.pointer(addr);
        t.putChar('\n');
        writeText(logFd, t);
    }

    Text msg;
    msg.put("\ntarn crashed (code ");
    putCode(msg, code);
    msg.put("). See ");
    msg.put(name);
    msg.put(" for details.\n");
    writeText(STDERR_FILENO, msg);

    // Default action, then the same signal again: it is blocked while this
    // handler runs and ends the process as soon as the handler returns (a
    // fault that returns would also simply fault again).
    raiseWithDefault(sig);
    errno = savedErrno;
}

void onAbort(int sig) {
    int savedErrno = errno;
    int logFd = diagLogFd();
    if (logFd >= 0) {
        Text t;
        putLogPrefix(t);
        t.put("=== ABORT (assert/abort) ===\n");
        writeText(logFd, t);
    }
    Text msg;
    if (logFd >= 0) {
        msg.put("tarn aborted. See ");
        msg.put(diagLogPath());
        msg.put(" for details.\n");
    } else {
        msg.put("tarn aborted.\n");
    }
    writeText(STDERR_FILENO, msg);
    // Restore the default and raise again, so that the process ends also when
    // the signal was sent from outside rather than by abort().
    raiseWithDefault(sig);
    errno = savedErrno;
}

// Big enough for the handler's few kilobytes of frames; SIGSTKSZ is no
// longer a constant on current glibc.
alignas(16) char g_altStack[64 * 1024];

} // namespace

void timestampName(char *buf, size_t size, int64_t unixSeconds, long utcOffset) {
    if (size == 0) return;
    Civil c = civilFromSeconds(unixSeconds + utcOffset);
    Text t;
    t.put("tarn-crash-");
    t.dec(static_cast<uint64_t>(c.year), 4);
    t.dec(static_cast<uint64_t>(c.month), 2);
    t.dec(static_cast<uint64_t>(c.day), 2);
    t.putChar('-');
    t.dec(static_cast<uint64_t>(c.hour), 2);
    t.dec(static_cast<uint64_t>(c.minute), 2);
    t.dec(static_cast<uint64_t>(c.second), 2);
    t.put(".log");
    size_t n = t.len < size - 1 ? t.len : size - 1;
    std::memcpy(buf, t.data, n);
    buf[n] = '\0';
}

void installCrashHandler() {
    diagRefreshUtcOffset();
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof(g_altStack);
    ss.ss_flags = 0;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = crashFilter;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(sig, &sa, nullptr);
}

void installAbortHandler() {
    struct sigaction sa {};
    sa.sa_handler = onAbort;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGABRT, &sa, nullptr);
}
