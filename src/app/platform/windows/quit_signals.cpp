// Quit requests on Windows: Ctrl+C, Ctrl+Break and closing the console
// window reach the console control handler, which sets g_quit and wakes the
// loop waiting on the command queue.
#include <windows.h>

#include "app/globals.h"
#include "app/signals.h"
#include "net/roles.h"

namespace {

// Runs on a thread of its own that the console starts. After a close event
// the process has a few seconds before the system ends it; the loops poll
// the flag far more often.
BOOL WINAPI onConsoleControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        g_quit = 1;
        netRoles().cmdQueue.wake();
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void installQuitSignals() {
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}
