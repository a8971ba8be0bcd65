// Texts of the crash and abort reports, built without allocating or calling
// anything that is not async-signal-safe, so the platform's handler can use
// them while the process is failing.
#pragma once

#include <cstddef>
#include <cstdint>

// A fixed buffer of text; what does not fit is dropped.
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

// One register of the report: its name (padded to the same width, "R8 ")
// and value.
struct CrashReg {
    const char *name;
    uint64_t value;
};

// "[YYYY-MM-DD HH:MM:SS] ", the prefix of every log line, for the local time
// unixSeconds + utcOffset.
void putLogPrefix(Text &t, int64_t unixSeconds, long utcOffset);
// The first lines of the report file: "tarn crashed", then
// "code=0x0000000B addr=0x...".
void crashReportHead(Text &t, unsigned long code, uintptr_t addr);
// The log line "=== CRASH === code=... addr=..." (after the prefix).
void crashLogLine(Text &t, unsigned long code, uintptr_t addr);
// The standard-error message naming the report file.
void crashMessage(Text &t, unsigned long code, const char *reportName);
// One line of the register dump: four registers from index first on, "\n"
// at the end. Returns the index after the last one written.
size_t registerLine(Text &t, const CrashReg *regs, size_t count, size_t first);
// The whole dump, four registers to a line, each line handed to `write`.
template <typename Write> void writeRegisterLines(const CrashReg *regs, size_t count, Write write) {
    for (size_t i = 0; i < count;) {
        Text line;
        i = registerLine(line, regs, count, i);
        write(line);
    }
}
// The abort marker of the log (after the prefix) and the standard-error
// message (logPath empty: no log is open).
void abortLogLine(Text &t);
void abortMessage(Text &t, const char *logPath);

// The platform's async-signal-safe writers of the texts below.
struct CrashWriters {
    void (*toLog)(int fd, const Text &t); // fd: the open debug log's descriptor
    void (*toStderr)(const Text &t);
};
// What a crash at `now` tells besides its report file: the marked line in
// the debug log (when one is open) and the message naming the report.
void noteCrash(const CrashWriters &w, unsigned long code, uintptr_t addr, int64_t now,
               const char *reportName);
// The same for an abort: the log line, and the message naming the log.
void noteAbort(const CrashWriters &w, int64_t now);
