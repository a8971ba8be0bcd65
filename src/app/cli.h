// Command-line parsing: the option table, the help text and the values the
// options collect. Parsing is a function of the arguments alone so that the
// whole command line can be checked without starting the program.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct NetConfig;

// Values collected from the command line, in the order of the option table.
struct CliOptions {
    double interval = 0.25; // seconds, already clamped to 0.05..60
    bool headless = false;
    bool fallback = false;
    bool genToken = false;
    bool writeConfig = false;

    bool remoteGiven = false;
    std::string remote;
    bool serveGiven = false;
    bool tokenGiven = false;
    std::string token;
    bool bindGiven = false;
    std::string bind;
    bool portGiven = false;
    int port = 0;
    bool pushGiven = false;
    std::string push;
    bool pushTokenGiven = false;
    std::string pushToken;
    bool pushIntervalGiven = false;
    int pushIntervalMs = 0;   // already clamped to 50..3600000
    bool publicGiven = false; // --public: serve without a token off loopback
    // Roles switched off for this run (the settings file keeps them).
    bool noServe = false;
    bool noPush = false;
    bool nameGiven = false;
    std::string name;
};

// A name a host may be given (--name, host_name): 1 to 255 bytes, no
// control bytes, so that it fits a relay's host list and prints as it is.
bool validHostName(const std::string &name);

// What parsing decided: either run with `options`, or end the process at once
// with `status` after writing `out` to standard output and `err` to standard
// error.
struct CliResult {
    bool exit = false;
    int status = 0;
    std::string out;
    std::string err;
    CliOptions options;
};

// The help text with the version filled in.
std::string helpText();

// Parses argv in order with the long-option parser. An option that ends the
// process (help, version, self-test, a bad value) does so when it is met,
// before later arguments are looked at. `selftest` runs the self-tests for
// --selftest and reports whether all passed. Uses and resets the parser's
// global state (optind), so it can be called more than once.
CliResult parseCommandLine(int argc, char *const argv[], const std::function<bool()> &selftest);
CliResult parseCommandLine(const std::vector<std::string> &args,
                           const std::function<bool()> &selftest);

// The effects the options have on the network configuration when they are
// met: -l sets serving and the port, -t the three tokens, -b the bind
// address, --serve serving, --push-token the push token (after -t, whatever
// the order on the command line).
void applyParsedOptions(NetConfig &config, const CliOptions &options);

// Periods derived from the interval: the configured intervalMs is floored at 100 ms, the
// terminal period is not.
int intervalToMs(double intervalSec);     // max(100, truncate(sec * 1000))
int terminalPeriodMs(double intervalSec); // truncate(sec * 1000)
