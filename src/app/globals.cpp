/*
 * Keeps one settings record, reset in place so references handed out stay valid.
 */
#include "app/globals.h"

namespace {
NetSettings g_netSettings;
} // namespace

volatile std::sig_atomic_t g_quit = 0;

NetSettings &netSettings() {
    return g_netSettings;
}

void resetAppGlobals() {
    g_netSettings = NetSettings{};
    g_quit = 0;
}
