#include "app/startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/atomic_write.h"
#include "app/diag.h"
#include "app/globals.h"
#include "app/paths.h"
#include "app/settings.h"
#include "app/token_file.h"
#include "crypto/selftest.h"
#include "crypto/token.h"
#include "net/api_selftest.h"
#include "ui/terminal.h"

namespace {

// --selftest: the crypto checks first, the API document only when they pass.
bool runSelftests() {
    return crypto::selftest() && apiSelftest();
}

void installQuitSignals() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

// The terminal UI and the network roles are wired in as they land.
int runTerminalMode(const CliOptions &, int) {
    std::fputs("tarn: the terminal interface is not part of this build yet\n", stderr);
    return 1;
}

int runHeadlessMode(const CliOptions &o) {
    loadConfig();
    applyParsedOptions(o);
    if (o.remoteGiven && !o.remote.empty()) g_remoteTarget = o.remote;
    if (o.pushGiven) g_pushUrl = o.push;
    g_remoteHost = g_remoteTarget.substr(0, g_remoteTarget.find(':'));
    if (!g_serveOn && g_remoteTarget.empty() && g_pushUrl.empty()) {
        std::fputs("tarn: --headless requires --serve (or --listen), --remote and/or --push\n",
                   stderr);
        return 2;
    }
    std::fputs("tarn: headless mode is not part of this build yet\n", stderr);
    return 1;
}

} // namespace

void onSignal(int) {
    g_quit = 1;
}

void onExit() {
    ui::closeTerminal();
}

int generateToken(const CliOptions &o, const std::function<std::string()> &makeToken,
                  std::string &out, std::string &err) {
    std::string token = makeToken();
    if (!o.writeConfig) {
        out = "token: " + token + "\n";
        return 0;
    }
    std::string path = configPath();
    ensureConfigDir();
    std::string text = withServeToken(readFileText(path), token);
    std::string why;
    if (!writeFileAtomic(path, text, 0600, why)) {
        err = "tarn: could not write " + path + "\n";
        return 1;
    }
    out = "token: " + token + "\nwritten to " + path + "\n";
    return 0;
}

int sharedStartup(const CliOptions &o) {
    if (o.fallback) ::setenv("TARN_FORCE_FALLBACK", "1", 1);
    g_intervalMs = intervalToMs(o.interval);
    int periodMs = terminalPeriodMs(o.interval);

    diagOpen();
    diagAbortHandler();
    diagCrashHandler();
    char cwd[260];
    if (::getcwd(cwd, sizeof(cwd))) diag("cwd: %s\n", cwd);
    diag("tarn start (pid %lu)\n", static_cast<unsigned long>(::getpid()));

    installQuitSignals();
    std::atexit(onExit);
    return periodMs;
}

int runTarn(int argc, char **argv) {
    CliResult parsed = parseCommandLine(argc, argv, runSelftests);
    if (parsed.exit) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.status;
    }
    const CliOptions &o = parsed.options;
    applyParsedOptions(o);

    if (o.genToken) {
        std::string out, err;
        int status = generateToken(
            o, [] { return crypto::randomToken(24); }, out, err);
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        return status;
    }

    int periodMs = sharedStartup(o);
    return o.headless ? runHeadlessMode(o) : runTerminalMode(o, periodMs);
}
