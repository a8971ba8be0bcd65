// Debug log "tarn.log" (current folder, else the temporary folder) and the
// crash and abort handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern FILE *g_diag;

void diagOpen();
void diagClose();
void diag(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Installs the crash report writer for SIGSEGV, SIGBUS, SIGILL and SIGFPE,
// run on an alternate signal stack. Safe to call again.
void diagCrashHandler();
// Installs the SIGABRT handler that marks the log before the process ends.
void diagAbortHandler();

// Path of the open log ("tarn.log" or the temporary-folder one); empty while
// the log is closed.
const char *diagLogPath();

// Writes the crash report name "tarn-crash-YYYYMMDD-HHMMSS.log" for the local
// time `unixSeconds` + `utcOffset` seconds into buf (at most size - 1
// characters). Async-signal-safe.
void timestampName(char *buf, size_t size, int64_t unixSeconds, long utcOffset);
