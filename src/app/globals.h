// Process-wide network, timing and status settings, in one record owned by
// the application. Touched by the main thread only, except g_quit, which
// the quit-signal handler also sets.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

struct NetSettings {
    int intervalMs = 250; // sample period (headless loop, poll, default push)
    int servePort = 7331; // API server port
    std::string serveBind = "0.0.0.0";
    bool serveOn = false;
    std::string serveToken;
    std::string remoteToken;
    std::string pushToken;
    std::string pushUrl;
    int pushIntervalMs = 0; // 0: follow intervalMs
    std::string remoteConfig;
    std::string remoteTarget;
    std::string remoteHost;
    bool remoteMode = false;
    std::string statusMsg;
    bool remoteGotData = false;
    uint64_t lastFetched = 0;
};

NetSettings &netSettings();

// Set by the quit-signal handler (and the "quit" command); both loops poll it.
extern volatile std::sig_atomic_t g_quit;

// Restores the settings above and g_quit to their static defaults (tests).
void resetAppGlobals();
