/*
 * Turns the command line into a CliResult: options to run with, or an exit status and the text to
 * print. getopt_long walks the arguments using kShortOpts and kLongOpts, and one switch stores
 * each value or returns early through exitWith or usageError, so nothing here prints or ends the
 * process. Its '?' results are sorted into a request for help or a usage error. The options touch
 * the network configuration only in a second step, applyParsedOptions, where a fixed order settles
 * which token wins. The parser keeps global state, so two threads must not parse at once.
 */
#include "app/cli.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "app/net_settings.h"
#include "base/strings.h"
#include "metrics/model.h"

namespace {

// Long-only options carry the codes 1000..1008; -d shares "headless".
enum : int {
    // Codes from 1000 up lie beyond the range of a char, so they cannot clash with the option
    // letters handled in the same switch.
    kOptServe = 1000,
    kOptHeadless = 1001,
    kOptPush = 1002,
    kOptPushToken = 1003,
    kOptPushInterval = 1004,
    kOptSelftest = 1005,
    kOptGenToken = 1006,
    kOptWriteConfig = 1007,
    kOptPublic = 1008,
    kOptNoServe = 1009,
    kOptNoPush = 1010,
    kOptName = 1011,
};

// With a null flag pointer getopt_long returns the last column, so a long option with a letter
// there shares the case of its short form. takesArgument reads this table too, and the all-null
// row ends it for the parser.
const option kLongOpts[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"interval", required_argument, nullptr, 'i'},
    {"fallback", no_argument, nullptr, 'f'},
    {"listen", required_argument, nullptr, 'l'},
    {"remote", required_argument, nullptr, 'r'},
    {"token", required_argument, nullptr, 't'},
    {"bind", required_argument, nullptr, 'b'},
    {"serve", no_argument, nullptr, kOptServe},
    {"headless", no_argument, nullptr, kOptHeadless},
    {"push", required_argument, nullptr, kOptPush},
    {"push-token", required_argument, nullptr, kOptPushToken},
    {"push-interval", required_argument, nullptr, kOptPushInterval},
    {"selftest", no_argument, nullptr, kOptSelftest},
    {"gen-token", no_argument, nullptr, kOptGenToken},
    {"write-config", no_argument, nullptr, kOptWriteConfig},
    {"public", no_argument, nullptr, kOptPublic},
    {"no-serve", no_argument, nullptr, kOptNoServe},
    {"no-push", no_argument, nullptr, kOptNoPush},
    {"name", required_argument, nullptr, kOptName},
    {nullptr, 0, nullptr, 0},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(sizeof(kLongOpts) / sizeof(kLongOpts[0]) == 21, "20 options and the terminator");

// A colon marks an option that takes an argument. The string does not start with a colon, so a
// missing argument comes back as '?', the same result as an unknown option or a literal -?.
const char kShortOpts[] = "h?Vfi:l:r:t:b:d";

// A printf format whose only argument is the version; a literal percent sign added to the text
// must be doubled.
const char kHelpFormat[] =
    "tarn %s - system, GPU, disk and network monitor\n"
    "\n"
    "Usage: tarn [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -h, -?, --help         show this help and exit\n"
    "  -V, --version          print version and exit\n"
    "  -i, --interval SEC     refresh interval in seconds (default 0.25)\n"
    "  -f, --fallback         force nvidia-smi / DRM sysfs GPU source\n"
    "                         instead of NVML\n"
    "  -l, --listen PORT      serve the JSON metrics API on PORT\n"
    "      --serve            serve the JSON metrics API (config port)\n"
    "      --no-serve         do not serve in this run, whatever the\n"
    "                         settings file says\n"
    "  -r, --remote HOST[:PORT][/NAME]\n"
    "                         monitor a remote tarn instance (or the host\n"
    "                         NAME among those that push to it)\n"
    "  -t, --token TOKEN      bearer token for serve, remote and push\n"
    "  -b, --bind ADDR        address to bind the server to (default 0.0.0.0)\n"
    "  -d, --headless         run without a TUI (needs a network role:\n"
    "                         serve/listen, remote and/or push)\n"
    "      --push URL         POST encrypted frames to URL (relay/store)\n"
    "      --push-token TOKEN shared secret for push encryption\n"
    "      --push-interval SEC push cadence (default: the -i sample\n"
    "                         interval)\n"
    "      --public           serve /api and /metrics without a serve token\n"
    "                         off loopback (a relay with only a push token)\n"
    "      --no-push          do not push in this run, whatever the\n"
    "                         settings file says\n"
    "      --name NAME        the host's name in documents, pushes and\n"
    "                         /metrics (default: the machine's name)\n"
    "      --selftest         run crypto/gzip/JSON self-tests and exit\n"
    "      --gen-token        print a random 32-char base64 token and exit\n"
    "      --write-config     with --gen-token, save it as serve_token\n"
    "                         in the settings file\n"
    "\n"
    "Environment:\n"
    "  TARN_FORCE_FALLBACK=1  same as --fallback\n"
    "  TARN_HWMON_PATH=PATH   override sensor root (debug)\n"
#ifdef _WIN32
    "  TARN_DEBUG=1           write startup trace to ./tarn.log (Windows)\n"
#endif
    "\n"
    "Controls:\n"
    "  Tab / Shift+Tab    cycle focus (CPU / Disk / Net)\n"
    "  j/k    scroll / select\n"
    "  space  expand / collapse (disk drive, CPU grid)\n"
    "  +/-    resize focused panel\n"
    "  PgUp/PgDn  move drive / interface up and down\n"
    "  r      reset panel order\n"
    "  c      connect to a remote tarn (prompts for host:port[/NAME]\n"
    "         and a token)\n"
    "  d      disconnect from the remote, back to local\n"
    "  s      toggle the JSON API server\n"
    "  f      fleet table of the hosts that push here (serving);\n"
    "         tarn -r HOST:PORT/ opens a relay's\n"
    "  F10    switch to the next colour theme\n"
    "  F1, h, ?  show the keys and mouse actions\n"
    "  q      quit\n"
    "\n"
    "Full documentation: man tarn\n";

// Builds a result that ends the process. Its options stay at their defaults, so values collected
// before this point are not passed on.
CliResult exitWith(int status, std::string out, std::string err) {
    CliResult r;
    r.exit = true;
    r.status = status;
    r.out = std::move(out);
    r.err = std::move(err);
    return r;
}

// A usage error: the message and where the help is, on standard error.
CliResult usageError(const std::string &message) {
    return exitWith(2, "", message + "Try 'tarn --help'.\n");
}

// A positive number of seconds. NaN is refused too: it would pass every
// comparison and turn into an undefined integer later.
bool parseSeconds(const char *text, double &value) {
    // value is written only on success. Text after the number is ignored, so "1.5s" gives 1.5.
    // Infinity passes as well, and the callers' clamps bring it into range.
    char *end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || std::isnan(v) || v <= 0) return false;
    value = v;
    return true;
}

// Finds a short option through the long one with the same letter, so each short option with an
// argument needs such a row in the table. A code without a row, such as 'd', counts as taking
// none.
bool takesArgument(int code) {
    for (const option &o : kLongOpts)
        if (o.name && o.val == code) return o.has_arg == required_argument;
    return false;
}

// The long option's name as written, without any "=value".
std::string longName(const char *element) {
    // For example "--interval=5" becomes "--interval".
    std::string s(element);
    size_t eq = s.find('=');
    return eq == std::string::npos ? s : s.substr(0, eq);
}

// The diagnostic for a '?' from the parser that is not a literal -?.
std::string parserDiagnostic(int code, const char *element, bool isLong) {
    // code is the parser's optopt, which is 0 for a long option it does not know.
    if (code == 0) return "tarn: unrecognized option '" + longName(element) + "'\n";
    // The option is known, so the complaint is about its argument: one that needs it came without,
    // as in a final "--push", or one that takes none was given "=value".
    if (isLong) {
        if (takesArgument(code))
            return "tarn: option '" + longName(element) + "' requires an argument\n";
        return "tarn: option '" + longName(element) + "' doesn't allow an argument\n";
    }
    // A known letter here lacks its argument, as in "tarn -i" with nothing after it; other letters
    // are unknown options.
    if (takesArgument(code))
        return std::string("tarn: option requires an argument -- '") + static_cast<char>(code) +
               "'\n";
    return std::string("tarn: invalid option -- '") + static_cast<char>(code) + "'\n";
}

} // namespace

// The length is in bytes, not characters. Without the cast, bytes from 128 up would be negative
// where char is signed, and UTF-8 names would be refused as control bytes.
bool validHostName(const std::string &name) {
    if (name.empty() || name.size() > 255) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    return true;
}

std::string helpText() {
    // The extra 32 bytes, with the two that "%s" frees, hold a version of up to 34 characters;
    // snprintf would cut off the end of the help for a longer one.
    char buf[sizeof(kHelpFormat) + 32];
    std::snprintf(buf, sizeof(buf), kHelpFormat, kTarnVersion);
    return buf;
}

CliResult parseCommandLine(int argc, char *const argv[], const std::function<bool()> &selftest) {
    CliResult result;
    CliOptions &o = result.options;

    optind = 0; // 0 makes the parser start afresh, also after an earlier run
    opterr = 0; // diagnostics are ours
    for (;;) {
        // Kept for the '?' case, which compares it with the new optind to see whether the parser
        // finished an argument.
        int before = optind;
        // Parsed on the main thread at start-up, before any other thread runs.
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        int c = getopt_long(argc, argv, kShortOpts, kLongOpts, nullptr);
        if (c == -1) break;
        switch (c) {
        case 'h':
            return exitWith(0, helpText(), "");
        case 'V':
            return exitWith(0, std::string("tarn ") + kTarnVersion + "\n", "");
        case 'i': {
            double v = 0;
            if (!parseSeconds(optarg, v))
                return usageError(std::string("tarn: invalid interval: '") + optarg + "'\n");
            // Values out of range are adjusted, not refused: 0.01 becomes 0.05 and 600 becomes 60.
            o.interval = std::clamp(v, 0.05, 60.0);
            break;
        }
        case 'f':
            o.fallback = true;
            break;
        case 'l':
            if (!parsePort(optarg, o.port))
                return usageError(std::string("tarn: invalid port: '") + optarg + "'\n");
            o.portGiven = true;
            // Giving a port implies serving, so -l needs no --serve beside it.
            o.serveGiven = true;
            break;
        case 'r':
            o.remoteGiven = true;
            o.remote = optarg;
            break;
        case 't':
            o.tokenGiven = true;
            o.token = optarg;
            break;
        case 'b':
            o.bindGiven = true;
            o.bind = optarg;
            break;
        case kOptServe:
            o.serveGiven = true;
            break;
        case 'd':
        case kOptHeadless:
            o.headless = true;
            break;
        case kOptPush:
            o.pushGiven = true;
            o.push = optarg;
            break;
        case kOptPushToken:
            o.pushTokenGiven = true;
            o.pushToken = optarg;
            break;
        case kOptPushInterval: {
            double v = 0;
            if (!parseSeconds(optarg, v))
                return usageError(std::string("tarn: invalid push interval: '") + optarg + "'\n");
            // Clamp before converting so that huge values cannot overflow int.
            double ms = std::clamp(std::trunc(v * 1000.0), 50.0, 3600000.0);
            // The fraction of a millisecond is dropped before the clamp: 0.0756 s gives 75 ms,
            // while 0.01 s gives 10 and is raised to 50.
            o.pushIntervalMs = static_cast<int>(ms);
            o.pushIntervalGiven = true;
            break;
        }
        case kOptName:
            if (!validHostName(optarg))
                return usageError(std::string("tarn: invalid host name: '") + optarg + "'\n");
            o.nameGiven = true;
            o.name = optarg;
            break;
        case kOptSelftest: {
            // An empty function counts as a failed self-test, with status 1.
            bool ok = selftest && selftest();
            return exitWith(ok ? 0 : 1,
                            std::string("tarn selftest: ") + (ok ? "OK" : "FAIL") + "\n", "");
        }
        case kOptGenToken:
            o.genToken = true;
            break;
        case kOptWriteConfig:
            o.writeConfig = true;
            break;
        case kOptPublic:
            o.publicGiven = true;
            break;
        case kOptNoServe:
            // Only recorded: applyParsedOptions does not look at noServe or noPush, so serveOn can
            // still be set by -l or --serve, and whoever starts the roles has to check these
            // flags.
            o.noServe = true;
            break;
        case kOptNoPush:
            o.noPush = true;
            break;
        case '?': {
            // The parser reports a literal -? like an error. A literal -? is a
            // short option, so it sets no optopt; an unknown long option also
            // leaves optopt 0 but always finishes its own argument, which
            // starts with "--".
            bool finished = optind != before && optind > 0;
            const char *element = finished ? argv[optind - 1] : "";
            bool isLong = finished && std::strncmp(element, "--", 2) == 0;
            // Only a literal -? gets here with no optopt and no long option, so it prints the help
            // with status 0 as -h does.
            if (optopt == 0 && !isLong) return exitWith(0, helpText(), "");
            return usageError(parserDiagnostic(optopt, element, isLong));
        }
        // Reached when an option is added to the tables without a case in this switch.
        default:
            return usageError("tarn: unexpected option result\n");
        }
    }
    // The parser has moved arguments that are not options to the end, so optind now points at the
    // first of them. The program takes none.
    if (optind < argc)
        return usageError(std::string("tarn: unexpected argument '") + argv[optind] + "'\n");
    return result;
}

// args must begin with the program name, as the parser starts at index 1.
CliResult parseCommandLine(const std::vector<std::string> &args,
                           const std::function<bool()> &selftest) {
    // The parser permutes its argument array, so give it private copies.
    std::vector<std::string> copies = args;
    // These pointers lead into copies, which must not change while parsing runs. The result
    // outlives both vectors because the options store their values as strings of their own.
    std::vector<char *> argv;
    for (std::string &s : copies) argv.push_back(s.data());
    // The closing null follows the argv convention and is not part of the count passed on.
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(copies.size()), argv.data(), selftest);
}

void applyParsedOptions(NetConfig &config, const CliOptions &o) {
    if (o.portGiven) {
        config.servePort = o.port;
        config.serveOn = true;
    }
    // Must come before the push token below: with "--push-token A -t B" the serve and remote
    // tokens become B and the push token ends as A.
    if (o.tokenGiven) {
        config.serveToken = o.token;
        config.remoteToken = o.token;
        config.pushToken = o.token;
    }
    if (o.bindGiven) config.serveBind = o.bind;
    if (o.serveGiven) config.serveOn = true;
    if (o.pushTokenGiven) config.pushToken = o.pushToken;
}

// For an interval clamped by the parser the result lies within 50..60000, so the conversion fits
// an int.
int terminalPeriodMs(double intervalSec) {
    return static_cast<int>(std::trunc(intervalSec * 1000.0));
}

// An interval of 0.05 s gives 100 here but 50 from terminalPeriodMs; from 0.1 s up the two agree.
int intervalToMs(double intervalSec) {
    return std::max(100, terminalPeriodMs(intervalSec));
}
