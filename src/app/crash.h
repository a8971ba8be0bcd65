// Crash reports: a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) writes
// "tarn-crash-YYYYMMDD-HHMMSS.log" with the signal, the fault address and the
// registers, marks the debug log and tells standard error; an abort marks the
// log. Both then end the process with the signal's default action.
#pragma once

#include <cstddef>
#include <cstdint>

// Installs the crash report writer, run on an alternate signal stack. Safe to
// call again.
void installCrashHandler();
// Installs the SIGABRT handler that marks the log before the process ends.
void installAbortHandler();

// Writes the crash report name "tarn-crash-YYYYMMDD-HHMMSS.log" for the local
// time `unixSeconds` + `utcOffset` seconds into buf (at most size - 1
// characters). Async-signal-safe.
void timestampName(char *buf, size_t size, int64_t unixSeconds, long utcOffset);
