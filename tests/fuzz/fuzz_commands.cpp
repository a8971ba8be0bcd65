// Fuzz target for what a relay's reply makes this instance do: the input is
// the opened plaintext of a sealed reply; its commands are queued and run as
// the main loop runs them. The steps that would open sockets (the API
// server, the poller) are recorders here, which check the rules a relay is
// held to: no server without a token off loopback, no remote token sent to
// a target the user did not name. Afterwards the values the settings file
// would be written with are the user's, unchanged by anything the relay did.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/net_control.h"
#include "app/remote_changes.h"
#include "app/signals.h"
#include "fuzz_check.h"
#include "metrics/sys_monitor.h"
#include "net/command.h"
#include "net/roles.h"
#include "net/store.h"
#include "net/url.h"
#include "ui/theme.h"
#include "ui/view_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static SysMonitor monitor;
    App app;
    app.config.remoteToken = "REMOTE-SECRET";
    app.config.pushToken = "PUSH";
    app.starters.startServer = [](const std::string &bind, int, const std::string &token,
                                  std::string &) {
        check(!token.empty() || isLoopbackAddress(bind));
        return false; // nothing is opened
    };
    app.starters.startPoller = [](const std::string &host, int, const std::string &token, int,
                                  const std::string &, std::string &) {
        check(isPlainHost(host));
        check(token.empty());
        return true;
    };
    const std::vector<ManagedValue> before = userManagedValues(app);

    const std::string plain(reinterpret_cast<const char *>(data), size);
    const std::vector<Command> commands = commandsFromJson(plain);
    check(commands.size() <= kMaxCommandsPerReply);
    long long steps = 0;
    for (const Command &c : commands)
        if (c.cmd == "resize") steps += std::llabs(resizeDelta(c));
    check(steps <= kMaxResizeStepsPerReply);
    for (Command c : commands) app.roles.cmdQueue.push(std::move(c));
    SysMetrics sys;
    sys.net = {{"eth0", 0, 0, 0, 0}, {"eth1", 0, 0, 0, 0}};
    runQueuedCommands(app, monitor, sys);

    check(userManagedValues(app) == before);
    g_quit = 0;
    return 0;
}
