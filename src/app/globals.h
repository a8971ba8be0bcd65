// Process-wide network, timing and status settings. Touched by the main
// thread only, except g_quit, which the quit-signal handler also sets.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

extern int g_intervalMs;    // sample period (headless loop, poll, default push)
extern int g_servePort;     // API server port
extern std::string g_serveBind;
extern bool g_serveOn;
extern std::string g_serveToken;
extern std::string g_remoteToken;
extern std::string g_pushToken;
extern std::string g_pushUrl;
extern int g_pushIntervalMs; // 0: follow g_intervalMs
extern std::string g_remoteConfig;
extern std::string g_remoteTarget;
extern std::string g_remoteHost;
extern bool g_remoteMode;
extern std::string g_statusMsg;
extern bool g_remoteGotData;
extern uint64_t g_lastFetched;

extern volatile std::sig_atomic_t g_quit;

// Restores every global above to its static default (tests).
void resetAppGlobals();
