// Crash and abort handling on Linux: signal handlers for SIGSEGV, SIGBUS,
// SIGILL and SIGFPE on an alternate stack (code = the signal number, addr =
// the fault address, registers from the ucontext), and for SIGABRT. Both
// put the terminal back first; reports go to the log's folder.
#include <fcntl.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <initializer_list>

#include "app/crash.h"
#include "app/crash_text.h"
#include "base/log.h"
#include "ui/terminal.h"

namespace {

char g_reportFolder[4096]; // where reports go; set by installCrashHandler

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

constexpr CrashWriters kWriters = {writeText, [](const Text &t) { writeText(STDERR_FILENO, t); }};

// Writes regs four to a line: "NAME=HEX NAME=HEX ...\n".
void writeRegList(int fd, const CrashReg *regs, size_t count) {
    writeRegisterLines(regs, count, [fd](const Text &line) { writeText(fd, line); });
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
    const CrashReg general[] = {
        {"RAX", static_cast<uint64_t>(g[REG_RAX])}, {"RBX", static_cast<uint64_t>(g[REG_RBX])},
        {"RCX", static_cast<uint64_t>(g[REG_RCX])}, {"RDX", static_cast<uint64_t>(g[REG_RDX])},
        {"RSI", static_cast<uint64_t>(g[REG_RSI])}, {"RDI", static_cast<uint64_t>(g[REG_RDI])},
        {"RBP", static_cast<uint64_t>(g[REG_RBP])}, {"RSP", static_cast<uint64_t>(g[REG_RSP])},
        {"R8 ", static_cast<uint64_t>(g[REG_R8])},  {"R9 ", static_cast<uint64_t>(g[REG_R9])},
        {"R10", static_cast<uint64_t>(g[REG_R10])}, {"R11", static_cast<uint64_t>(g[REG_R11])},
        {"R12", static_cast<uint64_t>(g[REG_R12])}, {"R13", static_cast<uint64_t>(g[REG_R13])},
        {"R14", static_cast<uint64_t>(g[REG_R14])}, {"R15", static_cast<uint64_t>(g[REG_R15])},
    };
    const CrashReg control[] = {{"RIP", static_cast<uint64_t>(g[REG_RIP])}};
    writeRegList(fd, general, sizeof(general) / sizeof(general[0]));
    writeRegList(fd, control, sizeof(control) / sizeof(control[0]));
#elif defined(__aarch64__)
    // X29 is the frame pointer and X30 the link register; both are general.
    static const char *const kNames[31] = {
        "X0 ", "X1 ", "X2 ", "X3 ", "X4 ", "X5 ", "X6 ", "X7 ", "X8 ", "X9 ", "X10",
        "X11", "X12", "X13", "X14", "X15", "X16", "X17", "X18", "X19", "X20", "X21",
        "X22", "X23", "X24", "X25", "X26", "X27", "X28", "X29", "X30",
    };
    CrashReg general[31];
    for (int i = 0; i < 31; ++i) general[i] = CrashReg{kNames[i], uc->uc_mcontext.regs[i]};
    const CrashReg control[] = {
        {"SP ", uc->uc_mcontext.sp},
        {"PC ", uc->uc_mcontext.pc},
        {"PSTATE", uc->uc_mcontext.pstate},
    };
    writeRegList(fd, general, 31);
    writeRegList(fd, control, sizeof(control) / sizeof(control[0]));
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
    const int64_t now = static_cast<int64_t>(std::time(nullptr));

    // The terminal first, so that the message below lands on the normal
    // screen of a terminal that echoes again.
    ui::restoreTerminalAfterFault();

    char name[64];
    timestampName(name, sizeof(name), now, diagUtcOffset());
    char path[sizeof g_reportFolder + sizeof name + 1];
    size_t at = 0;
    for (const char *p = g_reportFolder; *p; ++p) path[at++] = *p;
    if (at > 0) path[at++] = '/';
    for (const char *p = name; *p; ++p) path[at++] = *p;
    path[at] = '\0';

    // A new file only: in the temporary folder a name someone else made (a
    // link or a file of theirs) is not written through.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        Text t;
        crashReportHead(t, code, addr);
        writeText(fd, t);
        writeRegisters(fd, context);
        ::close(fd);
    }

    noteCrash(kWriters, code, addr, now, path);

    // Default action, then the same signal again: it is blocked while this
    // handler runs and ends the process as soon as the handler returns (a
    // fault that returns would also simply fault again).
    raiseWithDefault(sig);
    errno = savedErrno;
}

void onAbort(int sig) {
    int savedErrno = errno;
    ui::restoreTerminalAfterFault();
    noteAbort(kWriters, static_cast<int64_t>(std::time(nullptr)));
    // Restore the default and raise again, so that the process ends also when
    // the signal was sent from outside rather than by abort().
    raiseWithDefault(sig);
    errno = savedErrno;
}

// Big enough for the handler's few kilobytes of frames; SIGSTKSZ is no
// longer a constant on current glibc.
alignas(16) char g_altStack[64 * 1024];

} // namespace

void installCrashHandler() {
    diagRefreshUtcOffset();
    // Chosen here, where folders may be created; the handler only reads it.
    std::snprintf(g_reportFolder, sizeof(g_reportFolder), "%s", diagFolder());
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
