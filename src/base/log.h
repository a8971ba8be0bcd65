// Debug log in the per-user state folder ($XDG_STATE_HOME/tarn, else
// ~/.local/state/tarn), else in the temporary folder, one per kind of
// process: "tarn.log" for the terminal, "tarn-agent.log" or
// "tarn-agent-PORT.log" for headless runs. Each run writes its own log; the
// previous run of the same kind is kept as NAME.log.1, and a log another
// running process writes is never touched (this run then writes
// NAME-PID.log). Lines may come from any thread.
#pragma once

#include <chrono>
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

// The log stops growing at this size; its last line says so.
inline constexpr size_t kDiagLogLimit = 8u << 20;

// How many lines something a peer controls may make one owner write: a
// burst of `burst` lines, then one per `period`. The lines held back are
// counted, so the next line let through can say how many there were.
class LogBudget {
public:
    using Clock = std::chrono::steady_clock;
    LogBudget() : LogBudget(20, std::chrono::seconds(6)) {}
    LogBudget(int burst, Clock::duration period) : burst_(burst), period_(period), tokens_(burst) {}
    // True when a line may be written now; `heldBack` then gets the number
    // of lines refused since the last one allowed.
    bool allow(Clock::time_point now, uint64_t &heldBack);

private:
    int burst_;
    Clock::duration period_;
    int tokens_;
    Clock::time_point refilled_{};
    uint64_t refused_ = 0;
};

// Opens NAME.log as above (NAME without ".log").
void diagOpen(const char *name = "tarn");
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
// Path of the open log; empty while the log is closed.
const char *diagLogPath();
// The folder of the log and the crash reports, without a final "/": the one
// the last diagOpen chose, else chosen now. It stays set after diagClose,
// so that a crash report has a place.
const char *diagFolder();

// For the signal handlers (async-signal-safe): the log's descriptor (-1
// while closed) and the local time's offset from UTC in seconds, refreshed
// by every log line and by diagRefreshUtcOffset.
int diagLogFd();
long diagUtcOffset();
void diagRefreshUtcOffset();
