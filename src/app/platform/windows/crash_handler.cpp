// Crash and abort handling on Windows: an unhandled-exception filter (code =
// the exception code, addr = the exception address, the x64 registers from
// the thread's CONTEXT) and a SIGABRT handler.
#include <windows.h>

#include <io.h>

#include <csignal>
#include <ctime>

#include "app/crash.h"
#include "app/crash_text.h"
#include "base/log.h"

namespace {

void writeHandle(HANDLE h, const Text &t) {
    const char *p = t.data;
    DWORD left = static_cast<DWORD>(t.len), done = 0;
    while (left > 0 && h != INVALID_HANDLE_VALUE && h != nullptr) {
        if (!WriteFile(h, p, left, &done, nullptr) || done == 0) return;
        p += done;
        left -= done;
    }
}

// The debug log's descriptor is the C runtime's.
void writeLog(int fd, const Text &t) {
    if (fd >= 0) _write(fd, t.data, static_cast<unsigned>(t.len));
}

void writeStderr(const Text &t) {
    writeHandle(GetStdHandle(STD_ERROR_HANDLE), t);
}

constexpr CrashWriters kWriters = {writeLog, writeStderr};

void writeRegisters(HANDLE file, const CONTEXT *c) {
    if (!c) return;
    const CrashReg regs[] = {
        {"RAX", c->Rax}, {"RBX", c->Rbx}, {"RCX", c->Rcx}, {"RDX", c->Rdx}, {"RSI", c->Rsi},
        {"RDI", c->Rdi}, {"RBP", c->Rbp}, {"RSP", c->Rsp}, {"R8 ", c->R8},  {"R9 ", c->R9},
        {"R10", c->R10}, {"R11", c->R11}, {"R12", c->R12}, {"R13", c->R13}, {"R14", c->R14},
        {"R15", c->R15}, {"RIP", c->Rip},
    };
    writeRegisterLines(regs, sizeof regs / sizeof regs[0],
                       [file](const Text &line) { writeHandle(file, line); });
}

// Runs on the faulting thread: the report file, one log line and one
// message; then the platform ends the process.
LONG WINAPI crashFilter(EXCEPTION_POINTERS *info) {
    const EXCEPTION_RECORD *rec = info ? info->ExceptionRecord : nullptr;
    const unsigned long code = rec ? rec->ExceptionCode : 0;
    const uintptr_t addr = rec ? reinterpret_cast<uintptr_t>(rec->ExceptionAddress) : 0;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // One name for the file and the message, also across a second boundary.
    char name[64];
    timestampName(name, sizeof name, now, diagUtcOffset());

    HANDLE f =
        CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        Text t;
        crashReportHead(t, code, addr);
        writeHandle(f, t);
        writeRegisters(f, info ? info->ContextRecord : nullptr);
        CloseHandle(f);
    }
    noteCrash(kWriters, code, addr, now, name);
    return EXCEPTION_EXECUTE_HANDLER;
}

void onAbort(int sig) {
    noteAbort(kWriters, static_cast<int64_t>(std::time(nullptr)));
    // The default again, so that the abort ends the process.
    std::signal(sig, SIG_DFL);
}

} // namespace

void installCrashHandler() {
    diagRefreshUtcOffset();
    // No system error box: the report is written and the process ends.
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(crashFilter);
}

void installAbortHandler() {
    std::signal(SIGABRT, onAbort);
}
