// Quit requests on Windows: Ctrl+C, Ctrl+Break and closing the console
// window reach the console control handler, which sets g_quit and wakes the
// loop waiting on the command queue.
#include <windows.h>

#include <atomic>

#include "app/signals.h"
#include "net/command.h"

volatile std::sig_atomic_t g_quit = 0;

namespace {

// The queue the handler wakes; the handler can reach nothing else.
std::atomic<CommandQueue *> g_wake{nullptr};

// Runs on a thread of its own that the console starts. After a close event
// the process has a few seconds before the system ends it; the loops poll
// the flag far more often.
BOOL WINAPI onConsoleControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        g_quit = 1;
        if (CommandQueue *queue = g_wake.load()) queue->wake();
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void installQuitSignals(CommandQueue &wake) {
    g_wake.store(&wake);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void releaseQuitSignals() {
    g_wake.store(nullptr);
}
