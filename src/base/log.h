// Debug log "tarn.log" (current folder, else the temporary folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// printf-style checking. On mingw the C99 formats the program uses (%zu,
// %lld) come from its own stdio, which the C++ runtime selects: GNU rules.
#if defined(__MINGW32__)
#define TARN_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define TARN_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

extern FILE *g_diag;

void diagOpen();
void diagClose();
void diag(const char *fmt, ...) TARN_PRINTF(1, 2);
// Like diag, for lines that a reader would otherwise write on every sampling
// tick: the line is written only when `state` differs from the state last
// written under the same key (the first call always writes). Keys are
// compared by address; main thread only.
void diagOnChange(const char *key, uint64_t state, const char *fmt, ...) TARN_PRINTF(3, 4);
// Forgets the state under key, so that its next line is written again (a
// failure line after the source has recovered).
void diagForget(const char *key);
// Forgets the states of diagOnChange (tests).
void diagResetChanges();
// Path of the open log ("tarn.log" or the temporary-folder one); empty while
// the log is closed.
const char *diagLogPath();

// For the signal handlers (async-signal-safe): the log's descriptor (-1
// while closed) and the local time's offset from UTC in seconds, refreshed
// by every log line and by diagRefreshUtcOffset.
int diagLogFd();
long diagUtcOffset();
void diagRefreshUtcOffset();
