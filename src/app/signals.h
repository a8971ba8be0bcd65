// Quit signals (on Linux SIGINT, SIGTERM and SIGHUP): each only sets
// g_quit, which both loops poll, and wakes the command queue's waiter. The
// handler is the platform's (app/platform/<os>/).
#pragma once

#include <csignal>

class CommandQueue;

// Set by the quit-signal handler (and the "quit" command); both loops poll it.
// The one flag a signal handler must reach, hence process-wide.
extern volatile std::sig_atomic_t g_quit;

// Installs the handler; `wake` is woken on each quit request.
void installQuitSignals(CommandQueue &wake);
// The handler stops waking the queue (it is about to go away); g_quit is
// still set.
void releaseQuitSignals();

// Installs the handler for the lifetime of the guard.
class QuitSignals {
public:
    explicit QuitSignals(CommandQueue &wake) { installQuitSignals(wake); }
    ~QuitSignals() { releaseQuitSignals(); }
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;
};
