#include "app/globals.h"

int g_intervalMs = 250;
int g_servePort = 7331;
std::string g_serveBind = "0.0.0.0";
bool g_serveOn = false;
std::string g_serveToken;
std::string g_remoteToken;
std::string g_pushToken;
std::string g_pushUrl;
int g_pushIntervalMs = 0;
std::string g_remoteConfig;
std::string g_remoteTarget;
std::string g_remoteHost;
bool g_remoteMode = false;
std::string g_statusMsg;
bool g_remoteGotData = false;
uint64_t g_lastFetched = 0;

volatile std::sig_atomic_t g_quit = 0;

void resetAppGlobals() {
    g_intervalMs = 250;
    g_servePort = 7331;
    g_serveBind = "0.0.0.0";
    g_serveOn = false;
    g_serveToken.clear();
    g_remoteToken.clear();
    g_pushToken.clear();
    g_pushUrl.clear();
    g_pushIntervalMs = 0;
    g_remoteConfig.clear();
    g_remoteTarget.clear();
    g_remoteHost.clear();
    g_remoteMode = false;
    g_statusMsg.clear();
    g_remoteGotData = false;
    g_lastFetched = 0;
    g_quit = 0;
}
