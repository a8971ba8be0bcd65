/*
 * Builds the wording of crash and abort notices in fixed Text buffers and hands finished lines to
 * writers supplied by the caller. Each function appends to the buffer it is given, so the order of
 * calls is the order of the output. Times arrive as seconds plus a UTC offset, are split by
 * civilFromSeconds and printed by putCivil, both for log prefixes and for report names. noteCrash
 * and noteAbort join these pieces and ask the debug log for its descriptor, offset and path.
 */
#include "app/crash_text.h"

#include <cstring>

#include "app/crash.h"
#include "base/log.h"

namespace {

struct Civil {
    int year, month, day, hour, minute, second;
};

// Civil date and time of a count of seconds since 1970-01-01 (proleptic
// Gregorian calendar; days-to-date after H. Hinnant's algorithm).
Civil civilFromSeconds(int64_t t) {
    int64_t days = t / 86400;
    int64_t rem = t % 86400;
    // Division truncates toward zero, so t = -1 gives day 0 and rem -1; the correction makes it
    // day -1, 23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Counts days from 1 March of year 0, which puts the leap day at the end of the counted year.
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March = 0, so 10 and 11 are January and February of the next civil
    // year. For t = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1970-01-01.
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

// "0x0000000B": the code in eight upper-case hex digits.
void putCode(Text &t, unsigned long code) {
    t.put("0x");
    t.hex(code, 8, true);
}

// "code=0x0000000B addr=0x...\n".
void putCodeAndAddress(Text &t, unsigned long code, uintptr_t addr) {
    t.put("code=");
    putCode(t, code);
    t.put(" addr=");
    t.pointer(addr);
    t.putChar('\n');
}

// The date as year, month and day joined by `dateSep`, then `middle`, then
// the time as hours, minutes and seconds joined by `timeSep`.
void putCivil(Text &t, const Civil &c, const char *dateSep, const char *middle,
              const char *timeSep) {
    t.dec(static_cast<uint64_t>(c.year), 4);
    t.put(dateSep);
    t.dec(static_cast<uint64_t>(c.month), 2);
    t.put(dateSep);
    t.dec(static_cast<uint64_t>(c.day), 2);
    t.put(middle);
    t.dec(static_cast<uint64_t>(c.hour), 2);
    t.put(timeSep);
    t.dec(static_cast<uint64_t>(c.minute), 2);
    t.put(timeSep);
    t.dec(static_cast<uint64_t>(c.second), 2);
}

} // namespace

void putLogPrefix(Text &t, int64_t unixSeconds, long utcOffset) {
    t.putChar('[');
    putCivil(t, civilFromSeconds(unixSeconds + utcOffset), "-", " ", ":");
    t.put("] ");
}

void crashReportHead(Text &t, unsigned long code, uintptr_t addr) {
    t.put("tarn crashed\n");
    putCodeAndAddress(t, code, addr);
}

void crashLogLine(Text &t, unsigned long code, uintptr_t addr) {
    t.put("=== CRASH === ");
    putCodeAndAddress(t, code, addr);
}

void crashMessage(Text &t, unsigned long code, const char *reportName) {
    t.put("\ntarn crashed (code ");
    putCode(t, code);
    t.put("). See ");
    t.put(reportName);
    t.put(" for details.\n");
}

// Line breaks follow the absolute index, so `first` must be a multiple of four to get full lines.
// With 17 registers the call from 16 writes one, ends the line and returns 17.
size_t registerLine(Text &t, const CrashReg *regs, size_t count, size_t first) {
    size_t i = first;
    for (; i < count; ++i) {
        t.put(regs[i].name);
        t.putChar('=');
        t.hex(regs[i].value, 1, true);
        const bool endOfLine = i % 4 == 3 || i + 1 == count;
        t.putChar(endOfLine ? '\n' : ' ');
        if (endOfLine) return i + 1;
    }
    // Reached only when `first` is already at or past count; nothing was appended.
    return i;
}

void abortLogLine(Text &t) {
    t.put("=== ABORT (assert/abort) ===\n");
}

void abortMessage(Text &t, const char *logPath) {
    if (logPath && *logPath) {
        t.put("tarn aborted. See ");
        t.put(logPath);
        t.put(" for details.\n");
    } else {
        t.put("tarn aborted.\n");
    }
}

void noteCrash(const CrashWriters &w, unsigned long code, uintptr_t addr, int64_t now,
               const char *reportName) {
    const int logFd = diagLogFd();
    if (logFd >= 0) {
        Text t;
        putLogPrefix(t, now, diagUtcOffset());
        crashLogLine(t, code, addr);
        w.toLog(logFd, t);
    }
    // Sent even when no log is open, in a fresh buffer so that the log line is not repeated.
    Text msg;
    crashMessage(msg, code, reportName);
    w.toStderr(msg);
}

void noteAbort(const CrashWriters &w, int64_t now) {
    const int logFd = diagLogFd();
    if (logFd >= 0) {
        Text t;
        putLogPrefix(t, now, diagUtcOffset());
        abortLogLine(t);
        w.toLog(logFd, t);
    }
    Text msg;
    abortMessage(msg, logFd >= 0 ? diagLogPath() : "");
    w.toStderr(msg);
}

void timestampName(char *buf, size_t size, int64_t unixSeconds, long utcOffset) {
    // With size 0, size - 1 would wrap around and there would be no room for the terminator.
    if (size == 0) return;
    Text t;
    t.put("tarn-crash-");
    putCivil(t, civilFromSeconds(unixSeconds + utcOffset), "", "-", "");
    t.put(".log");
    size_t n = t.len < size - 1 ? t.len : size - 1;
    std::memcpy(buf, t.data, n);
    buf[n] = '\0';
}
