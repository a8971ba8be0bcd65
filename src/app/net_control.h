// Network mode control: which of the three roles (API server, remote view,
// push client) run with which settings, the keys that switch them, and the
// execution of commands that arrive from a relay. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "crypto/seal.h"
#include "metrics/model_fwd.h"
#include "net/command.h"

class SysMonitor;
struct App;
struct NetConfig;
struct NetRoles;

// The two steps that open sockets on behalf of a command or key: starting
// the API server and starting the poller. Tests and the command fuzz target
// put recorders in their place; realStarters() gives the ones that start `roles`.
struct RoleStarters {
    std::function<bool(const std::string &bind, int port, const std::string &token,
                       std::string &error)>
        startServer;
    std::function<bool(const std::string &host, int port, const std::string &token, int intervalMs,
                       const std::string &path, std::string &error)>
        startPoller;
};
RoleStarters realStarters(NetRoles &roles);

// Lays the command-line network options over the values read from the
// settings file. The command line can switch serving on but never off.
void applyNetConfig(App &app, const std::string &remote, bool serve, bool tokenGiven,
                    const std::string &token, bool bindGiven, const std::string &bind,
                    bool portGiven, int port, bool pushGiven, const std::string &push,
                    bool pushTokenGiven, const std::string &pushToken, bool pushIntervalGiven,
                    int pushIntervalMs);

// The push key: SHA-256 of the first non-empty of the push, serve and remote
// tokens. False when all three are empty (`error` untouched), or with a
// message when a token is set but the crypto library cannot be loaded.
bool resolvePushKey(const NetConfig &config, crypto::Key &key, std::string &error);

// Hands the push key (when a token is set) to the API server, so that it
// accepts pushed frames; done as serving starts, so that a run that never
// serves or pushes does not load the crypto library. False with a message
// when a token is set but the library cannot be loaded: the server then
// refuses pushes and serves the rest.
bool givePushKeyToServer(App &app, std::string &error);

// Whether the API server may serve on `bind` as configured. A process with
// a push token but no serve token would serve /api and /metrics to anyone
// who can reach it: that is refused off loopback unless asked for
// (servePublic), and on loopback allowed with a `warning`.
bool serveAllowed(const NetConfig &config, const std::string &bind, std::string &error,
                  std::string &warning);
// Starts the API server with the current settings (true when it already runs).
bool startServing(App &app, std::string &error);
// Starts the push client with the derived key (true when it already runs).
bool startPusher(App &app, std::string &error);
// Who asked for a connection: the user's own targets get the remote token;
// a relay's target gets it only when it is the user's target or the token
// is the one the relay shares anyway.
enum class ConnectBy { User, Relay };
// Switches the view to the instance at `target` ("host[:port]", the host a
// dotted quad or a plain name). A relay may name only the user's own remote
// target or one that relay_connect lists; anything else is refused.
// token: the bearer token for this connection; empty sends the remote token
// of the settings (or -t).
bool connectRemote(App &app, const std::string &target, std::string &error,
                   ConnectBy by = ConnectBy::User, const std::string &token = {});
// Back to the local view; nothing happens outside remote mode.
void disconnectRemote(App &app, SysMonitor &monitor);

// The actions of the keys "c", "d" and "s", with their prompts and status
// texts. Without a terminal (headless) the prompting keys only set a status.
void keyConnect(App &app);
void keyDisconnect(App &app, SysMonitor &monitor);
void keyServe(App &app);

// Runs one remote command; `sys` is what keys act on.
void execRemoteCommand(App &app, const Command &command, SysMonitor &monitor, SysMetrics &sys);
// Pops and runs the queued commands in arrival order until the queue is
// empty or a quit was asked for; returns how many ran.
int runQueuedCommands(App &app, SysMonitor &monitor, SysMetrics &sys);

// Stops the API server, the poller and the push client, in that order.
void stopNetRoles(NetRoles &roles);
