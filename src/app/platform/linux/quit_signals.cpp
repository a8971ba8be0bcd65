// Quit signals on Linux: SIGINT, SIGTERM and SIGHUP set g_quit and wake the
// loop waiting on the command queue.
#include <csignal>

#include "app/globals.h"
#include "app/signals.h"
#include "net/roles.h"

namespace {

void onQuitSignal(int) {
    g_quit = 1;
    // The headless loop may be asleep until its next sample.
    netRoles().cmdQueue.wake();
}

} // namespace

void installQuitSignals() {
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}
