// The network part of a run: what the settings file and the command line
// configured (and the user's later key actions changed: what the settings
// file keeps), and the live status of the roles as the loop sees it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct NetConfig {
    int intervalMs = 250; // sample period (headless loop, poll, default push)
    int servePort = 7331; // API server port
    std::string serveBind = "0.0.0.0";
    bool serveOn = false;
    std::string serveToken;
    std::string remoteToken;
    std::string pushToken;
    std::string pushUrl;
    int pushIntervalMs = 0;   // 0: follow intervalMs
    std::string hostName;     // --name or host_name; empty: the machine's name
    std::string remoteConfig; // the settings file's remote target
    // Serving without a serve token off loopback while a push token is set
    // was asked for (--public, serve_public = on).
    bool servePublic = false;
    // Targets a relay's connect may name besides the user's own remote
    // ("host:port, ..."; the relay_connect setting).
    std::string relayConnect;
    // The document carries the busiest processes (setting api_processes;
    // off: command lines can hold secrets).
    bool publishProcesses = false;
};

struct NetStatus {
    std::string remoteTarget; // the target the view is connected to
    std::string remoteHost;
    bool remoteMode = false;
    std::string statusMsg;
    bool remoteGotData = false;
    uint64_t lastFetched = 0; // time stamp of the snapshot last taken from the store
    // When the shown remote data was last new and good (known: since then).
    std::chrono::steady_clock::time_point remoteLastGood{};
    bool remoteLastGoodKnown = false;
};

// The remote target the user gave (settings file, command line or the "c"
// prompt), as host and port.
struct UserTarget {
    std::string host;
    int port = 0;
};
