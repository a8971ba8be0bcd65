// The command line, run as the real program, and the values parsing collects.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "app/cli.h"
#include "app/net_settings.h"
#include "process_runner.h"
#include "support/test_files.h"

namespace {

using testfiles::fileText;

// The help text exactly as users see it.
const char kHelp[] = "tarn 0.10.2 - system, GPU, disk and network monitor\n"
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

// Compared byte for byte with the program's whole standard output, so a changed space or line in
// the help text fails the six cases below that expect it. It is a std::string so that it fits
// CliCase::out directly.
const std::string kHelpText = kHelp;
// What follows the one line of a usage error.
const std::string kTryHelp = "Try 'tarn --help'.\n";
// Unlike the usage errors, this message comes without kTryHelp. It also serves as proof that
// parsing got through: when `-i 0.3x -d` ends here instead of with "invalid interval", the value
// 0.3x was accepted.
const std::string kHeadlessNeedsRole =
    "tarn: --headless requires --serve (or --listen), --remote and/or --push\n";

// Runs the program in a private folder with a private settings folder, so
// that no run reads the developer's settings or leaves a log behind.
ProcessResult runTarnIn(const TempDir &dir, const std::vector<std::string> &args) {
    // The folders config and state are only named here, not created. A test can therefore tell
    // from their existence whether the program wrote anything, and the settings path it expects is
    // config/tarn/tarn.conf below the first of them.
    ProcessOptions opts;
    opts.cwd = dir.path();
    opts.env["XDG_CONFIG_HOME"] = dir.file("config");
    opts.env["XDG_STATE_HOME"] = dir.file("state");
    opts.env["TMPDIR"] = dir.path();
    return runProcess(TARN_BINARY, args, opts);
}

// One run of the program and everything it must produce. The rows fill the members by position,
// and out and err have the same type, so swapping the two texts in a row still compiles and only
// shows up as a failing case.
struct CliCase {
    // The arguments after the program's name, one element each; an empty string is a real, empty
    // argument.
    std::vector<std::string> args;
    std::string out;
    std::string err;
    // In this table 0 is a run that did what was asked, and 2 is a refused command line, a missing
    // network role included.
    int status;
};

// Runs the built program once per row and compares both output streams and the exit status
// exactly. Arguments are handled from left to right and the first one that exits or fails decides
// the outcome: `-V -i 0` prints the version with status 0, while `-i 0 -V` complains about the
// interval with status 2.
TEST(CommandLine, OutputAndStatusOfTheRealProgram) {
    // Some rows differ only in a detail that matters. `--se` is not completed to a longer option,
    // `--nope=3` is reported without its value, and `--interval=` counts as given but empty. After
    // `--`, `-V` is a plain argument. `--selftest` exits as soon as it is met, while `--gen-token`
    // lets parsing go on, so a bad interval after it is still an error.
    const CliCase cases[] = {
        {{"-h"}, kHelpText, "", 0},
        {{"--help"}, kHelpText, "", 0},
        {{"-?"}, kHelpText, "", 0},
        {{"-V"}, "tarn 0.10.2\n", "", 0},
        {{"--version"}, "tarn 0.10.2\n", "", 0},
        // An exiting option exits when met, before later arguments count.
        {{"-V", "--bogus"}, "tarn 0.10.2\n", "", 0},
        {{"--bogus", "-V"}, "", "tarn: unrecognized option '--bogus'\n" + kTryHelp, 2},
        {{"-V", "-i", "0"}, "tarn 0.10.2\n", "", 0},
        {{"-i", "0", "-V"}, "", "tarn: invalid interval: '0'\n" + kTryHelp, 2},
        {{"-?", "-x"}, kHelpText, "", 0},
        // A literal ? inside a group of short options, also right after a
        // long option.
        {{"-f?"}, kHelpText, "", 0},
        {{"--serve", "-?f"}, kHelpText, "", 0},
        // The parser's own complaints.
        {{"-x"}, "", "tarn: invalid option -- 'x'\n" + kTryHelp, 2},
        {{"-i"}, "", "tarn: option requires an argument -- 'i'\n" + kTryHelp, 2},
        {{"--interval"}, "", "tarn: option '--interval' requires an argument\n" + kTryHelp, 2},
        {{"--push"}, "", "tarn: option '--push' requires an argument\n" + kTryHelp, 2},
        {{"--help=1"}, "", "tarn: option '--help' doesn't allow an argument\n" + kTryHelp, 2},
        {{"--se"}, "", "tarn: unrecognized option '--se'\n" + kTryHelp, 2},
        {{"--nope=3"}, "", "tarn: unrecognized option '--nope'\n" + kTryHelp, 2},
        // Bad values.
        {{"-i", "0"}, "", "tarn: invalid interval: '0'\n" + kTryHelp, 2},
        {{"-i", "-1"}, "", "tarn: invalid interval: '-1'\n" + kTryHelp, 2},
        {{"-i", "abc"}, "", "tarn: invalid interval: 'abc'\n" + kTryHelp, 2},
        {{"-i", "nan"}, "", "tarn: invalid interval: 'nan'\n" + kTryHelp, 2},
        {{"--interval=", "-d"}, "", "tarn: invalid interval: ''\n" + kTryHelp, 2},
        {{"-l", "0"}, "", "tarn: invalid port: '0'\n" + kTryHelp, 2},
        {{"-l", "65536"}, "", "tarn: invalid port: '65536'\n" + kTryHelp, 2},
        {{"-l", "80x"}, "", "tarn: invalid port: '80x'\n" + kTryHelp, 2},
        {{"-l", ""}, "", "tarn: invalid port: ''\n" + kTryHelp, 2},
        {{"--listen", "99999999999999999999"},
         "",
         "tarn: invalid port: '99999999999999999999'\n" + kTryHelp,
         2},
        {{"--push-interval", "0"}, "", "tarn: invalid push interval: '0'\n" + kTryHelp, 2},
        {{"--push-interval", "soon"}, "", "tarn: invalid push interval: 'soon'\n" + kTryHelp, 2},
        {{"stray"}, "", "tarn: unexpected argument 'stray'\n" + kTryHelp, 2},
        {{"-d", "one", "two"}, "", "tarn: unexpected argument 'one'\n" + kTryHelp, 2},
        {{"--", "-V"}, "", "tarn: unexpected argument '-V'\n" + kTryHelp, 2},
        // Headless without a network role; no help text here.
        {{"-d"}, "", kHeadlessNeedsRole, 2},
        {{"--headless", "-i", "1"}, "", kHeadlessNeedsRole, 2},
        // Trailing text after a valid interval is ignored.
        {{"-i", "0.3x", "-d"}, "", kHeadlessNeedsRole, 2},
        {{"-i", "inf", "-d"}, "", kHeadlessNeedsRole, 2},
        // Tokens and a bind address are no role.
        {{"-d", "-t", "secret", "-b", "127.0.0.1"}, "", kHeadlessNeedsRole, 2},
        {{"--selftest"}, "tarn selftest: OK\n", "", 0},
        {{"--selftest", "--bogus"}, "tarn selftest: OK\n", "", 0},
        {{"--gen-token", "-i", "0"}, "", "tarn: invalid interval: '0'\n" + kTryHelp, 2},
        // --write-config without --gen-token changes nothing.
        {{"--write-config", "-d"}, "", kHeadlessNeedsRole, 2},
    };
    for (const CliCase &c : cases) {
        // A new folder for each row, so nothing one run writes can change what the next one reads.
        TempDir dir;
        ProcessResult r = runTarnIn(dir, c.args);
        // Each argument is bracketed so that empty ones stay visible in a failure: `-l` with an
        // empty value shows as " [-l] []".
        std::string shown;
        for (const auto &a : c.args) shown += " [" + a + "]";
        // EXPECT rather than ASSERT: a wrong status still lets the two texts be compared, which
        // usually tells why it was wrong, and the remaining rows still run.
        EXPECT_EQ(r.status, c.status) << "args:" << shown;
        EXPECT_EQ(r.out, c.out) << "args:" << shown;
        EXPECT_EQ(r.err, c.err) << "args:" << shown;
    }
}

// The table above checks what this command line prints; here the same arguments are run for their
// effect on the disk. `-d` without a network role makes the program end by itself instead of
// starting its interface.
TEST(CommandLine, WriteConfigAloneLeavesTheSettingsAlone) {
    TempDir dir;
    runTarnIn(dir, {"--write-config", "-d"});
    // The word struct is required, because the function stat hides the type of the same name. The
    // contents of st are not looked at; only the call's result counts.
    struct stat st {};
    // stat returns 0 when the path exists, so a nonzero result is what shows that no settings file
    // was made.
    EXPECT_NE(::stat(dir.file("config/tarn/tarn.conf").c_str(), &st), 0);
}

// Accepts exactly 32 characters of the standard base64 alphabet. No '=' is allowed for: 32
// characters of 6 bits are 192 bits, or 24 whole bytes, which need no padding.
bool isBase64Token(const std::string &t) {
    if (t.size() != 32) return false;
    // The cast to unsigned char matters where char is signed: passing a negative value other than
    // EOF to isalnum is undefined behaviour.
    for (char c : t)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
    return true;
}

// The second run adds options that would otherwise ask for a headless server on port 9. It must
// still print a token and end, which shows that generating a token takes precedence over the
// network roles.
TEST(CommandLine, GenTokenPrintsAFreshTokenAndNothingElse) {
    TempDir dir;
    // Empty at first, so the comparison below only means something in the second round, where it
    // catches a token that is the same in both runs.
    std::string previous;
    for (const auto &args : {std::vector<std::string>{"--gen-token"},
                             std::vector<std::string>{"-d", "--gen-token", "-l", "9"}}) {
        ProcessResult r = runTarnIn(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // rfind with position 0 tests for a prefix. This check and the next one are ASSERTs
        // because the substr below relies on them: together they guarantee at least 8 characters,
        // so size() - 8 cannot wrap around.
        ASSERT_EQ(r.out.rfind("token: ", 0), 0u) << r.out;
        ASSERT_EQ(r.out.back(), '\n');
        // Cuts off the 7 characters of "token: " and the final newline: 40 characters of output
        // leave a token of 32.
        std::string token = r.out.substr(7, r.out.size() - 8);
        EXPECT_TRUE(isBase64Token(token)) << token;
        EXPECT_NE(token, previous);
        previous = token;
    }
    // No debug log and no settings file.
    struct stat st {};
    // Both runs shared this folder, so these checks cover the two together. The state and config
    // folders themselves must be absent, not merely empty.
    EXPECT_NE(::stat(dir.file("tarn.log").c_str(), &st), 0);
    EXPECT_NE(::stat(dir.file("state").c_str(), &st), 0);
    EXPECT_NE(::stat(dir.file("config").c_str(), &st), 0);
}

TEST(CommandLine, GenTokenWritesItAsServeToken) {
    TempDir dir;
    // Neither this file nor its parent folders exist yet, so the program has to create the whole
    // path.
    std::string path = dir.file("config/tarn/tarn.conf");
    // `--write-config` stands before `--gen-token` here and after it in the next test: the order
    // of the two makes no difference.
    ProcessResult r = runTarnIn(dir, {"--write-config", "--gen-token", "--headless"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The token line alone is 7 + 32 + 1 = 40 characters, so more than 40 means that something
    // follows it. It also ensures that the substr below yields all 32 characters.
    ASSERT_GT(r.out.size(), 40u);
    std::string token = r.out.substr(7, 32);
    EXPECT_TRUE(isBase64Token(token)) << r.out;
    EXPECT_EQ(r.out, "token: " + token + "\nwritten to " + path + "\n");
    EXPECT_EQ(fileText(path), "serve_token = " + token + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. A new settings file must be
    // readable and writable by its owner alone, since it holds the bearer token.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Covers a settings file that is really a link into another folder. Saving the token must change
// the target's contents while leaving the link, the target's other lines and its permissions as
// they were.
TEST(CommandLine, GenTokenWritesThroughASymlinkedSettingsFile) {
    TempDir dir;
    const std::string target = dir.file("dotfiles/tarn.conf");
    std::filesystem::create_directories(dir.file("dotfiles"));
    std::filesystem::create_directories(dir.file("config/tarn"));
    { std::ofstream(target) << "theme = nord\n"; }
    // Set explicitly so that the umask has no say, and chosen to differ from the 0600 of a newly
    // created file: if the target were replaced by a new file with that mode, the last check would
    // notice.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string path = dir.file("config/tarn/tarn.conf");
    std::filesystem::create_symlink(target, path);
    ProcessResult r = runTarnIn(dir, {"--gen-token", "--write-config"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string token = r.out.substr(7, 32);
    // is_symlink looks at the path itself without following it. Writing a new file and renaming it
    // over the path would leave a regular file here and fail.
    EXPECT_TRUE(std::filesystem::is_symlink(path)) << "the link is kept";
    // The line that was there stays first and the token is added after it.
    EXPECT_EQ(fileText(target), "theme = nord\nserve_token = " + token + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the target keeps its mode";
}

// In-process parsing: the values the options collect.

CliResult parse(std::vector<std::string> args, const std::function<bool()> &selftest = {}) {
    // parseCommandLine expects the program's name as the first element, as in argv. The vector is
    // taken by value so that inserting the name does not touch the caller's list.
    args.insert(args.begin(), "tarn");
    return parseCommandLine(args, selftest);
}

TEST(CommandLine, IntervalClampsAndDerivedPeriods) {
    struct Case {
        std::vector<std::string> args;
        double interval;
        int intervalMs, terminalMs;
    } cases[] = {
        {{}, 0.25, 250, 250},
        {{"-i", "0.01"}, 0.05, 100, 50},
        {{"-i", "0.05"}, 0.05, 100, 50},
        {{"-i", "0.099"}, 0.099, 100, 99},
        {{"-i", "0.3abc"}, 0.3, 300, 300},
        {{"--interval", "2"}, 2, 2000, 2000},
        {{"--interval=1.5"}, 1.5, 1500, 1500},
        {{"-i", "120"}, 60, 60000, 60000},
        {{"-i", "inf"}, 60, 60000, 60000},
        {{"-i1", "-i", "3"}, 3, 3000, 3000}, // the last one wins
    };
    for (const auto &c : cases) {
        CliResult r = parse(c.args);
        // Stops at the first rejected value, because the options of a failed parse say nothing
        // about clamping.
        ASSERT_FALSE(r.exit) << r.err;
        EXPECT_DOUBLE_EQ(r.options.interval, c.interval);
        EXPECT_EQ(intervalToMs(r.options.interval), c.intervalMs);
        EXPECT_EQ(terminalPeriodMs(r.options.interval), c.terminalMs);
    }
}

// The push interval is stored as whole milliseconds between 50 and 3600000 (one hour). Fractions
// are cut off, not rounded: 0.2509 seconds are 250.9 ms and give 250. Huge and infinite values end
// at the upper limit instead of overflowing the int, and trailing text is ignored as for `-i`.
TEST(CommandLine, PushIntervalInMilliseconds) {
    struct Case {
        const char *arg;
        int ms;
    } cases[] = {
        {"0.01", 50},      {"0.05", 50},       {"1.5", 1500},    {"0.2509", 250},
        {"7200", 3600000}, {"1e300", 3600000}, {"inf", 3600000}, {"2s", 2000},
    };
    for (const auto &c : cases) {
        CliResult r = parse({"--push-interval", c.arg});
        ASSERT_FALSE(r.exit) << c.arg << ": " << r.err;
        EXPECT_TRUE(r.options.pushIntervalGiven);
        EXPECT_EQ(r.options.pushIntervalMs, c.ms) << c.arg;
    }
}

// Takes both ends of the valid range, 1 and 65535; the values just outside, 0 and 65536, are
// refused in the table of the first test.
TEST(CommandLine, ListenPortTurnsServingOn) {
    for (const char *arg : {"1", "7331", "65535"}) {
        CliResult r = parse({"-l", arg});
        ASSERT_FALSE(r.exit) << arg;
        EXPECT_EQ(r.options.port, std::stoi(arg));
        EXPECT_TRUE(r.options.portGiven);
        EXPECT_TRUE(r.options.serveGiven);
    }
    // `--serve` asks for serving without naming a port, so portGiven must stay false; otherwise a
    // port from the settings could be overridden by a value nobody typed.
    CliResult serveOnly = parse({"--serve"});
    EXPECT_TRUE(serveOnly.options.serveGiven);
    EXPECT_FALSE(serveOnly.options.portGiven);
}

TEST(CommandLine, CollectsEveryNetworkOption) {
    CliResult r =
        parse({"-r", "box:7000", "-t", "tok", "-b", "127.0.0.1", "--push", "http://relay/x",
               "--push-token", "ptok", "-f", "--headless", "--gen-token", "--write-config"});
    // Parsing only records `--headless`, `--gen-token` and `--write-config`; none of them ends it,
    // so options standing after them are collected too.
    ASSERT_FALSE(r.exit) << r.err;
    const CliOptions &o = r.options;
    EXPECT_TRUE(o.remoteGiven);
    EXPECT_EQ(o.remote, "box:7000");
    EXPECT_TRUE(o.tokenGiven);
    EXPECT_EQ(o.token, "tok");
    EXPECT_TRUE(o.bindGiven);
    EXPECT_EQ(o.bind, "127.0.0.1");
    EXPECT_TRUE(o.pushGiven);
    EXPECT_EQ(o.push, "http://relay/x");
    EXPECT_TRUE(o.pushTokenGiven);
    EXPECT_EQ(o.pushToken, "ptok");
    EXPECT_TRUE(o.fallback);
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.genToken);
    EXPECT_TRUE(o.writeConfig);
    // None of the options above may switch serving on as a side effect, not even `--bind`, which
    // only concerns the server's address.
    EXPECT_FALSE(o.serveGiven);
}

// `-t` supplies the serve and remote tokens, and `--push-token` the one for pushing. With `-t`
// last, a parser that simply let it overwrite the push token would leave "A" there, so both orders
// are tried.
TEST(CommandLine, PushTokenBeatsTokenInEitherOrder) {
    for (const auto &args : {std::vector<std::string>{"-t", "A", "--push-token", "B"},
                             std::vector<std::string>{"--push-token", "B", "-t", "A"}}) {
        // A new configuration for each order, so the second round cannot pass on values left by
        // the first.
        NetConfig config;
        CliResult r = parse(args);
        ASSERT_FALSE(r.exit);
        applyParsedOptions(config, r.options);
        EXPECT_EQ(config.pushToken, "B");
        EXPECT_EQ(config.serveToken, "A");
        EXPECT_EQ(config.remoteToken, "A");
    }
}

TEST(CommandLine, ParsedOptionsSetServingButNeverClearIt) {
    NetConfig config;
    // Stands for serving already being on before the command line is applied. `-b` alone does not
    // ask for serving, and that must not be taken as a request to turn it off.
    config.serveOn = true;
    applyParsedOptions(config, parse({"-b", "::1"}).options);
    EXPECT_TRUE(config.serveOn);
    EXPECT_EQ(config.serveBind, "::1");
    // No port was given, so the configuration's default stays in place.
    EXPECT_EQ(config.servePort, 7331);

    NetConfig fresh;
    applyParsedOptions(fresh, parse({"-l", "8080"}).options);
    EXPECT_TRUE(fresh.serveOn);
    EXPECT_EQ(fresh.servePort, 8080);
}

TEST(CommandLine, SelftestRunsWhenMetAndReportsItsOutcome) {
    // Shared by both lambdas and never reset, so the expected counts below add up over the whole
    // test: 1, then 2, then still 2.
    int calls = 0;
    auto passing = [&] {
        ++calls;
        return true;
    };
    auto failing = [&] {
        ++calls;
        return false;
    };

    // `-x` is an invalid option, but the self-test exits before it is reached, so the status is 0
    // and there is no complaint.
    CliResult ok = parse({"--selftest", "-x"}, passing);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "tarn selftest: OK\n");
    EXPECT_EQ(ok.err, "");
    EXPECT_EQ(calls, 1);

    CliResult bad = parse({"--selftest"}, failing);
    EXPECT_TRUE(bad.exit);
    // A failed self-test has its own status, 1, distinct from the 2 of a usage error.
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "tarn selftest: FAIL\n");
    EXPECT_EQ(calls, 2);

    // An earlier usage error ends parsing before the self-test would run.
    CliResult early = parse({"-l", "0", "--selftest"}, passing);
    EXPECT_EQ(early.status, 2);
    // The count has not moved, which proves that the callback was not called; the status alone
    // would not show that.
    EXPECT_EQ(calls, 2);
}

// Guards against parser state that outlives a call, such as the scan position getopt keeps in a
// global. The first parse stops at an error, and the second must still read its arguments from the
// beginning.
TEST(CommandLine, ParsingTwiceStartsAfresh) {
    EXPECT_EQ(parse({"-x"}).status, 2);
    CliResult again = parse({"-i", "2"});
    EXPECT_FALSE(again.exit) << again.err;
    EXPECT_DOUBLE_EQ(again.options.interval, 2);
}

} // namespace
