// Quit signals on Linux: SIGINT, SIGTERM and SIGHUP set g_quit and wake the
// loop waiting on the command queue.
#include <atomic>
#include <csignal>

#include "app/signals.h"
#include "net/command.h"

volatile std::sig_atomic_t g_quit = 0;

namespace {

// The queue the handler wakes; the handler can reach nothing else.
std::atomic<CommandQueue *> g_wake{nullptr};
static_assert(std::atomic<CommandQueue *>::is_always_lock_free);

void onQuitSignal(int) {
    g_quit = 1;
    // The headless loop may be asleep until its next sample.
    if (CommandQueue *queue = g_wake.load()) queue->wake();
}

} // namespace

void installQuitSignals(CommandQueue &wake) {
    g_wake.store(&wake);
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

void releaseQuitSignals() {
    g_wake.store(nullptr);
}
