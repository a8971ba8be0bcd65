// Start-up of both run modes, run as the real program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "app/cli.h"
#include "app/startup.h"
#include "process_runner.h"
#include "support/env_override.h"
#include "support/test_files.h"

namespace {

using testfiles::fileText;

ProcessOptions isolated(const TempDir &dir) {
    ProcessOptions opts;
    opts.cwd = dir.path();
    opts.env["XDG_CONFIG_HOME"] = dir.file("config");
    opts.env["XDG_STATE_HOME"] = dir.file("state");
    opts.env["TMPDIR"] = dir.path();
    opts.env["TERM"] = "xterm";
    return opts;
}

// The same, with standard input and output on a pseudo-terminal.
ProcessOptions onTerminal(const TempDir &dir) {
    ProcessOptions opts = isolated(dir);
    opts.terminal = true;
    return opts;
}

// Replaces the whole file, so a second call drops the keys of the first. The unnamed stream closes
// at the end of its statement, which puts the text on disk before any program is started. The
// folder must stay in step with XDG_CONFIG_HOME in isolated().
void writeSettings(const TempDir &dir, const std::string &text) {
    std::filesystem::create_directories(dir.file("config/tarn"));
    std::ofstream(dir.file("config/tarn/tarn.conf")) << text;
}

// A loopback socket that holds a port; listening unless asked otherwise.
class PortHolder {
public:
    // Binds to port 0, left by the zeroed address, so that the kernel picks an unused port;
    // getsockname then reads back which one it was.
    explicit PortHolder(bool listen = true) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
        // Once the socket listens, the kernel completes connections by itself, so a client
        // connects even if accept is never called. A socket that is only bound refuses clients but
        // still keeps the port taken.
        if (listen) ::listen(fd_, 4);
        socklen_t len = sizeof(a);
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        // The address holds the port in network byte order; port_ keeps it in host order, ready
        // for to_string.
        port_ = ntohs(a.sin_port);
    }
    ~PortHolder() { release(); }
    // Setting fd_ to -1 makes a repeated call harmless, so the destructor can follow an explicit
    // release. port_ is kept, and port() still answers afterwards.
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::string port() const { return std::to_string(port_); }
    // A client connected within timeoutMs (the connection is accepted and
    // closed).
    bool connectedWithin(int timeoutMs) {
        // A waiting connection makes a listening socket readable. A timeout gives 0 and an error
        // gives -1, and both count as no connection; accept is tried only after the poll has
        // reported something.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) ::close(c);
        return c >= 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port that was free a moment ago.
std::string freePort() {
    // The string is built before the holder's destructor closes the socket, so the port is unbound
    // once the caller has it. It never listened, so no old connection can keep the port busy for
    // the program that binds it next.
    PortHolder p(false);
    return p.port();
}

// Holds the complete line with its newline, because the tests compare the whole of standard error
// with it, alone or after a serving line.
const std::string kNoPushToken =
    "tarn: push failed: no token configured for push (set push_token, serve_token or --token)\n";

// One bad role option per case, each ending the run with a single line on standard error. That
// text is compared whole, so a "serving on" line or a second message would fail the case too.
TEST(HeadlessStartup, RoleFailuresEndWithStatusOne) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-d", "-r", "box:0"}, "tarn: bad remote 'box:0'\n"},
        {{"-d", "-r", ":7000"}, "tarn: bad remote ':7000'\n"},
        {{"-d", "--push", "http://127.0.0.1:9/in"}, kNoPushToken},
        {{"-d", "--push", "https://relay.example/in", "-t", "tok"},
         "tarn: push failed: invalid push URL 'https://relay.example/in' (http:// only in this "
         "build)\n"},
        {{"-d", "-b", "not-an-address", "-l", "7999"},
         "tarn: serve failed: invalid bind address: not-an-address\n"},
    };
    // Each case gets a new folder, so no settings or logs carry over. The third argument labels a
    // failure because it holds the value that differs, such as 'box:0'.
    for (const auto &c : cases) {
        TempDir dir;
        ProcessResult r = runProcess(TARN_BINARY, c.args, isolated(dir));
        EXPECT_EQ(r.status, 1) << c.args[2];
        EXPECT_EQ(r.out, "") << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[2];
    }
}

TEST(HeadlessStartup, BusyPortFailsToServe) {
    TempDir dir;
    // Listens until the test ends, so the port is certain to be taken while the program tries to
    // bind it.
    PortHolder busy;
    ProcessResult r =
        runProcess(TARN_BINARY, {"-d", "-b", "127.0.0.1", "-l", busy.port()}, isolated(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarn: serve failed: bind(127.0.0.1:" + busy.port() +
                         ") failed: Address already in use\n");
}

// Roles start in order, serving before push. No token is given in any form, so push fails after
// the server has announced itself, and the run still ends with status 1. Comparing the whole text
// checks the order of the two lines.
TEST(HeadlessStartup, ServerRunsBeforeThePushFailureStopsIt) {
    TempDir dir;
    std::string port = freePort();
    ProcessResult r = runProcess(
        TARN_BINARY, {"-d", "-b", "127.0.0.1", "-l", port, "--push", "http://127.0.0.1:9/in"},
        isolated(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarn 0.10.2 serving on 127.0.0.1:" + port + "\n" + kNoPushToken);
}

// Three runs over two settings files. The missing or unusable push setting makes each run end by
// itself, so runProcess returns and the lines printed up to then show which settings were in
// effect.
TEST(HeadlessStartup, SettingsFileCountsAndTheCommandLineWins) {
    TempDir dir;
    std::string filePort = freePort();
    std::string cliPort = freePort();
    writeSettings(dir, "serve = on\nserve_port = " + filePort + "\nserve_bind = 127.0.0.1\n");

    // The file alone switches serving on, so -d needs no role option.
    ProcessResult fromFile =
        runProcess(TARN_BINARY, {"-d", "--push", "http://127.0.0.1:9/in"}, isolated(dir));
    EXPECT_EQ(fromFile.err, "tarn 0.10.2 serving on 127.0.0.1:" + filePort + "\n" + kNoPushToken);

    ProcessResult fromCli = runProcess(
        TARN_BINARY, {"-d", "-l", cliPort, "--push", "http://127.0.0.1:9/in"}, isolated(dir));
    EXPECT_EQ(fromCli.err, "tarn 0.10.2 serving on 127.0.0.1:" + cliPort + "\n" + kNoPushToken);

    // A token from the file gives the push key; the push URL then fails on
    // its scheme instead.
    writeSettings(dir, "serve_token = file-token\n");
    // The new file has no "serve = on", so no serving line comes before the error. With
    // serve_token standing in for a push token, the message is about the URL and not about a
    // missing token.
    ProcessResult withToken =
        runProcess(TARN_BINARY, {"-d", "--push", "ftp://relay/in"}, isolated(dir));
    EXPECT_EQ(
        withToken.err,
        "tarn: push failed: invalid push URL 'ftp://relay/in' (http:// only in this build)\n");

    // A headless run never rewrites the settings file.
    EXPECT_EQ(fileText(dir.file("config/tarn/tarn.conf")), "serve_token = file-token\n");
}

// One GET on 127.0.0.1:port; the whole response, or "" when it fails.
std::string httpGet(const std::string &port, const std::string &path) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    // Limits each recv to five seconds. A timeout returns -1 and ends the read loop, so a silent
    // server cannot hang the test; the text received so far is returned.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0) {
        // "Connection: close" asks the server to hang up after its answer. The read loop depends
        // on that: it runs until recv returns 0 and does not look at any content length.
        std::string req =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // A request sent only in part counts as a failure and leaves the response empty.
        if (::send(fd, req.data(), req.size(), 0) == static_cast<ssize_t>(req.size())) {
            char buf[65536];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0)
                response.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return response;
}

TEST(HeadlessRun, ServesUntilAQuitSignalThenExitsZero) {
    // A separate run for each signal, in its own folder and on its own port, because the signal
    // ends the process.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        std::string port = freePort();
        ChildProcess tarn(TARN_BINARY, {"-d", "-b", "127.0.0.1", "-l", port, "-i", "0.1"},
                          isolated(dir));
        // The signal and the request must wait for this line: before it the server may not be
        // listening yet.
        ASSERT_TRUE(tarn.waitForErr("serving on", 5000)) << tarn.err();
        EXPECT_EQ(tarn.err(), "tarn 0.10.2 serving on 127.0.0.1:" + port + "\n");
        std::string reply = httpGet(port, "/api");
        // rfind with position 0 can only match at the start, so this checks that the reply begins
        // with a 200 status line.
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 200);
        tarn.signal(sig);
        ProcessResult r = tarn.finish(5000);
        EXPECT_FALSE(tarn.timedOut);
        // The default action of all three signals is to kill the process, which would show up here
        // as a signal number. Zero for both values means that the program caught the signal and
        // returned normally.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(HeadlessRun, PushPeriodFollowsTheFlooredIntervalOrItsOwnOption) {
    // Without --push-interval the period follows -i, held between 0.1 and 60 seconds: 0.01 becomes
    // 0.1 and 120 becomes 60. The option's own value has wider limits, 0.05 to 3600 seconds, and
    // wins over -i: 1.5 with "-i 3" stays 1.5.
    struct Case {
        std::vector<std::string> extra;
        const char *every;
    } cases[] = {
        {{}, "0.25s"},
        {{"-i", "0.01"}, "0.1s"}, // the interval is floored at 100 ms
        {{"-i", "2"}, "2s"},
        {{"-i", "120"}, "60s"},
        {{"--push-interval", "0.01"}, "0.05s"},
        {{"--push-interval", "1.5", "-i", "3"}, "1.5s"},
        {{"--push-interval", "7200"}, "3600s"},
    };
    PortHolder relay; // accepts connections and never answers
    std::string url = "http://127.0.0.1:" + relay.port() + "/in";
    for (const auto &c : cases) {
        TempDir dir;
        std::vector<std::string> args = {"-d", "--push", url, "-t", "tok"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ChildProcess tarn(TARN_BINARY, args, isolated(dir));
        ASSERT_TRUE(tarn.waitForErr("tarn pushing to", 5000)) << tarn.err();
        // Only the first line is compared, since later lines about the push may follow it. Without
        // a newline, npos + 1 wraps to 0 and the comparison is made with an empty string, which
        // fails.
        EXPECT_EQ(tarn.err().substr(0, tarn.err().find('\n') + 1),
                  "tarn pushing to " + url + " every " + c.every + "\n");
        tarn.signal(SIGINT);
        ProcessResult r = tarn.finish(5000);
        EXPECT_EQ(r.status, 0) << c.every;
    }
}

TEST(HeadlessRun, RemoteAloneIsAValidRole) {
    TempDir dir;
    // Nothing listens on this port, so the remote stays unreachable for the whole run, and the
    // status 0 below shows that this does not end it.
    const std::string port = freePort();
    ChildProcess tarn(TARN_BINARY, {"-d", "-r", "127.0.0.1:" + port}, isolated(dir));
    // Give start-up time to fail if it were going to; the unreachable
    // remote is reported, and the run goes on.
    EXPECT_FALSE(tarn.waitForErr("tarn: remote failed", 500)) << tarn.err();
    tarn.signal(SIGTERM);
    ProcessResult r = tarn.finish(5000);
    EXPECT_FALSE(tarn.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("tarn: bad remote"), std::string::npos) << r.err;
}

// The user's own remote target is handed to the resolver as before, in any
// form it takes ("127.1" is 127.0.0.1); only targets a relay names are held
// to plain names and dotted quads.
TEST(HeadlessRun, TheUsersOwnNumericTargetsReachTheResolver) {
    for (const bool fromFile : {false, true}) {
        TempDir dir;
        PortHolder remote;
        // The short address form reaches the same loopback listener only if it gets as far as
        // address resolution unchanged.
        const std::string target = "127.1:" + remote.port();
        std::vector<std::string> args = {"-d"};
        if (fromFile)
            writeSettings(dir, "remote = " + target + "\n");
        else
            args.insert(args.end(), {"-r", target});
        ChildProcess tarn(TARN_BINARY, args, isolated(dir));
        // The arriving connection is the proof that the target was accepted and resolved; the
        // missing "bad remote" message below only supports it.
        EXPECT_TRUE(remote.connectedWithin(5000)) << (fromFile ? "file " : "-r ") << tarn.err();
        tarn.signal(SIGTERM);
        ProcessResult r = tarn.finish(5000);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("bad remote"), std::string::npos) << r.err;
    }
}

// Roles the settings file holds can be switched off for one run: an agent
// on a machine whose terminal run saved serving on a port in use starts.
TEST(HeadlessRun, NoServeAndNoPushSwitchOffSavedRoles) {
    {
        TempDir dir;
        PortHolder busy, remote;
        // The saved port is in use, so a serve role that was still active would try to bind it and
        // fail. The run gets a remote as well, because -d needs at least one role.
        writeSettings(dir, "serve = on\nserve_port = " + busy.port() + "\n");
        ChildProcess tarn(TARN_BINARY, {"-d", "--no-serve", "-r", "127.0.0.1:" + remote.port()},
                          isolated(dir));
        EXPECT_TRUE(remote.connectedWithin(5000)) << tarn.err();
        tarn.signal(SIGTERM);
        ProcessResult r = tarn.finish(5000);
        EXPECT_EQ(r.status, 0) << r.err;
        // Matches the "serve failed" message that a bind to the busy port would print.
        EXPECT_EQ(r.err.find("serve"), std::string::npos) << r.err;
    }
    {
        TempDir dir;
        PortHolder relay;
        // URL and token are both complete, so a push left switched on would start and print its
        // line. Its absence can then only come from --no-push.
        writeSettings(dir, "push = http://127.0.0.1:" + relay.port() + "/push\npush_token = t\n");
        ChildProcess tarn(TARN_BINARY, {"-d", "--no-push", "-l", freePort(), "-b", "127.0.0.1"},
                          isolated(dir));
        EXPECT_TRUE(tarn.waitForErr("serving on", 5000)) << tarn.err();
        tarn.signal(SIGTERM);
        ProcessResult r = tarn.finish(5000);
        EXPECT_EQ(r.status, 0) << r.err;
        // The push line would follow the serving line during start-up.
        EXPECT_EQ(r.err.find("pushing"), std::string::npos) << r.err;
    }
}

// A viewer shows another machine's data; a push URL in its settings must
// not send that data out under this machine's name.
TEST(HeadlessRun, AViewerDoesNotPushTheRemotesSnapshots) {
    TempDir dir;
    PortHolder relay, remote;
    // The push settings are usable as they stand, which leaves the remote view as the reason for
    // not pushing.
    writeSettings(dir, "push = http://127.0.0.1:" + relay.port() + "/push\npush_token = t\n");
    ChildProcess tarn(TARN_BINARY, {"-d", "-r", "127.0.0.1:" + remote.port()}, isolated(dir));
    EXPECT_TRUE(remote.connectedWithin(5000)) << tarn.err();
    tarn.signal(SIGTERM);
    ProcessResult r = tarn.finish(5000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tarn: not pushing: this view shows a remote"), std::string::npos)
        << r.err;
    // Searches for "pushing to" and not just "pushing", because the expected notice itself
    // contains "not pushing:".
    EXPECT_EQ(r.err.find("pushing to"), std::string::npos) << r.err;
}

// Typos in the settings file are not silent: one log line each, with its
// number, and a hint at start-up.
TEST(HeadlessRun, IgnoredSettingsLinesAreLoggedAndCounted) {
    TempDir dir;
    PortHolder remote;
    writeSettings(dir, "usage_crit = banana\n# a comment\ntheem = nord\nserve_port = 8080\n"
                       "push_tokn = do-not-log-me\n");
    ChildProcess tarn(TARN_BINARY, {"-d", "-r", "127.0.0.1:" + remote.port()}, isolated(dir));
    EXPECT_TRUE(tarn.waitForErr("tarn: tarn.conf: 3 lines ignored, see the log", 5000))
        << tarn.err();
    EXPECT_TRUE(remote.connectedWithin(5000));
    tarn.signal(SIGTERM);
    EXPECT_EQ(tarn.finish(5000).status, 0);
    // An agent that serves no port logs to tarn-agent.log, without a port in the name. The file is
    // read after finish(), when the program has ended and writes no more.
    const std::string log = fileText(dir.file("state/tarn/tarn-agent.log"));
    // For a known key the rejected value is quoted, while the messages for unknown keys below name
    // the key alone.
    EXPECT_NE(log.find("] tarn.conf:1: usage_crit: unreadable value 'banana'\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("] tarn.conf:3: unknown key 'theem' ignored\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] tarn.conf:5: unknown key 'push_tokn' ignored\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("do-not-log-me"), std::string::npos)
        << "a mistyped key's value may be a secret";
    EXPECT_EQ(log.find("tarn.conf:4"), std::string::npos) << log;
}

TEST(HeadlessRun, PollerReportsEachDistinctFailureOnce) {
    // Poller and server run at the same time, so each has its own settings and state folder.
    TempDir dir, serverDir;
    const std::string port = freePort();
    const std::string target = "127.0.0.1:" + port;
    ChildProcess poller(TARN_BINARY, {"-d", "-r", target}, isolated(dir));
    // The refusal must be reported before the server starts on the same port; otherwise the first
    // of the two expected failures would never happen.
    ASSERT_TRUE(poller.waitForErr("failed: connection refused", 5000)) << poller.err();
    // A server that wants a token the poller does not have: a new failure.
    ChildProcess server(TARN_BINARY, {"-d", "-b", "127.0.0.1", "-l", port, "-t", "secret"},
                        isolated(serverDir));
    ASSERT_TRUE(server.waitForErr("serving on", 5000)) << server.err();
    ASSERT_TRUE(poller.waitForErr("401", 5000)) << poller.err();
    // Several more polls (one every 500 ms) fail the same way.
    EXPECT_FALSE(poller.waitForErr("no such line", 1600));
    // The poller stops first, so the server going away cannot give it one more failure to report
    // before its output is compared.
    poller.signal(SIGTERM);
    ProcessResult r = poller.finish(5000);
    EXPECT_EQ(r.status, 0);
    // Comparing the whole text proves both the order and the count: a repeated line for any of the
    // later polls would make it differ.
    EXPECT_EQ(r.err, "tarn: remote " + target + " failed: connection refused to " + target +
                         "\ntarn: remote " + target + " failed: HTTP/1.1 401 Unauthorized\n");
    server.signal(SIGTERM);
    EXPECT_EQ(server.finish(5000).status, 0);
}

TEST(HeadlessRun, TheLogRecordsTheRolesOncePerDistinctEventAndNoToken) {
    TempDir dir;
    const std::string port = freePort();
    const std::string refused = freePort();
    ChildProcess tarn(TARN_BINARY,
                      {"-d", "-b", "127.0.0.1", "-l", port, "-t", "sekrit-token-value", "-r",
                       "127.0.0.1:" + refused},
                      isolated(dir));
    ASSERT_TRUE(tarn.waitForErr("serving on", 5000)) << tarn.err();
    ASSERT_TRUE(tarn.waitForErr("failed: connection refused", 5000)) << tarn.err();
    // Two reads without the token: refused twice, logged once.
    for (int i = 0; i < 2; ++i) {
        // The body is thrown away and -w prints the status code alone, so the output is exactly
        // "401".
        ProcessResult c = runProcess("/bin/sh", {"-c", "curl -s -o /dev/null -w '%{http_code}' "
                                                       "http://127.0.0.1:" +
                                                           port + "/api"});
        EXPECT_EQ(c.out, "401");
    }
    // A few more failed polls (one every 500 ms) go by.
    EXPECT_FALSE(tarn.waitForErr("no such line", 1600));
    tarn.signal(SIGTERM);
    EXPECT_EQ(tarn.finish(5000).status, 0);

    // An agent's log is named by its kind and port.
    const std::string log = fileText(dir.file("state/tarn/tarn-agent-" + port + ".log"));
    // Counts how often a text occurs in the log, moving on one character after each hit. Together
    // with the expected 1, it catches a missing entry as well as a repeated one.
    auto count = [&](const std::string &needle) {
        size_t n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("] server: listening on 127.0.0.1:" + port + " (token required)\n"), 1u) << log;
    EXPECT_EQ(count("] server: refused a client: read without the right token"), 1u) << log;
    EXPECT_EQ(count("] remote: 127.0.0.1:" + refused + " failed: connection refused"), 1u) << log;
    // The two "stopped" entries are written during shutdown, so the log may only be read after
    // finish() has returned.
    EXPECT_EQ(count("] server: stopped\n"), 1u) << log;
    EXPECT_EQ(count("] remote: stopped polling 127.0.0.1:" + refused + "\n"), 1u) << log;
    EXPECT_EQ(log.find("sekrit-token-value"), std::string::npos) << "no token in the log";
}

TEST(TerminalStartup, UnusableTerminalFails) {
    TempDir dir;
    ProcessOptions opts = onTerminal(dir);
    opts.env["TERM"] = "no-such-terminal-type";
    // The terminfo library keeps what it read for the failed start; not a
    // leak of ours.
    opts.env["LSAN_OPTIONS"] =
        "suppressions=" TARN_SOURCE_DIR "/scripts/lsan.supp:print_suppressions=0";
    ProcessResult r = runProcess(TARN_BINARY, {}, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarn: initscr() failed\n");
    std::string log = fileText(dir.file("state/tarn/tarn.log"));
    EXPECT_NE(log.find("] initscr() returned NULL\n"), std::string::npos) << log;
    // The settings save was registered before the display was tried.
    struct stat st {};
    // A result of 0 means that the settings file exists, so it was written even though the display
    // never started.
    EXPECT_EQ(::stat(dir.file("config/tarn/tarn.conf").c_str(), &st), 0);
}

// The busy port serves as a stopping point: serving is tried after the traced steps, so the run
// ends by itself with all of them in the log.
TEST(TerminalStartup, TraceInOrderUpToAServeFailure) {
    TempDir dir;
    PortHolder busy;
    ProcessResult r =
        runProcess(TARN_BINARY, {"-b", "127.0.0.1", "-l", busy.port()}, onTerminal(dir));
    EXPECT_EQ(r.status, 1);
    std::string prefix = "tarn: serve failed: bind(127.0.0.1:" + busy.port() + ")";
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;

    std::string log = fileText(dir.file("state/tarn/tarn.log"));
    // Each search begins where the previous line was found, so a line that is present but too
    // early counts as missing. The list must therefore stay in start-up order.
    size_t at = 0;
    for (const char *line :
         {"] cwd: ", "] tarn start (pid ", "] initscr ok\n", "] initColors ok\n",
          "] SysMonitor constructed\n", "] gpu.init ok (status=", "] first sys.update ok\n"}) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found;
    }
}

TEST(TerminalStartup, FallbackOptionReachesTheGpuMonitor) {
    for (const char *flag : {"-f", "--fallback"}) {
        TempDir dir;
        PortHolder busy; // ends the run right after the GPU start-up
        ProcessOptions opts = onTerminal(dir);
        opts.env["TARN_FORCE_FALLBACK"] = "";
        ProcessResult r =
            runProcess(TARN_BINARY, {flag, "-b", "127.0.0.1", "-l", busy.port()}, opts);
        EXPECT_EQ(r.status, 1);
        std::string log = fileText(dir.file("state/tarn/tarn.log"));
        // The source that was chosen can be seen from outside only through this status text, which
        // must be the same for both spellings of the option.
        EXPECT_NE(log.find("] gpu.init ok (status=nvidia-smi (TARN_FORCE_FALLBACK set))\n"),
                  std::string::npos)
            << log;
    }
}

TEST(GpuFallback, TheOptionOrTheVariableInAnyValueForcesTheToolSource) {
    CliOptions withFlag;
    withFlag.fallback = true;
    {
        EnvOverride none("TARN_FORCE_FALLBACK", nullptr);
        EXPECT_FALSE(gpuFallbackForced(CliOptions{}));
        EXPECT_TRUE(gpuFallbackForced(withFlag));
    }
    // Being set is what counts, not the value: an empty string and "no" force the tool source just
    // as "1" does.
    for (const char *value : {"", "1", "no"}) {
        SCOPED_TRACE(value);
        EnvOverride force("TARN_FORCE_FALLBACK", value);
        EXPECT_TRUE(gpuFallbackForced(CliOptions{}));
    }
}

// One way of starting the program that must be refused. The reason is only the middle of the
// message; the test adds the fixed start and end.
struct RefusalCase {
    const char *what;
    std::string shell; // how the program is started from /bin/sh
    const char *term;
    std::string reason;
};

TEST(TerminalStartup, RefusedWithoutAUsableTerminal) {
    const std::string tarn = "'" TARN_BINARY "'";
    // Each case spoils one thing and leaves the rest on the pseudo-terminal. With exec the shell's
    // status is the program's own. A pipeline would give the status of cat instead, so that case
    // saves $? in a file and exits with it.
    const RefusalCase cases[] = {
        {"output into a file", "exec " + tarn + " >out.txt", "xterm",
         "standard output is not a terminal"},
        {"output into a pipe",
         "{ " + tarn + "; echo $? >status; } | cat >out.txt; exit $(cat status)", "xterm",
         "standard output is not a terminal"},
        {"input from /dev/null", "exec " + tarn + " </dev/null", "xterm",
         "standard input is not a terminal"},
        {"a terminal that cannot place the cursor", "exec " + tarn, "dumb",
         "terminal type 'dumb' cannot place the cursor"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ProcessOptions opts = onTerminal(dir);
        opts.env["TERM"] = c.term;
        opts.stdinText = "q"; // a run that wrongly starts the display ends at once
        ProcessResult r = runProcess("/bin/sh", {"-c", c.shell}, opts);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tarn: " + c.reason +
                             "; the monitor needs a terminal that can place the cursor (use -d "
                             "with --serve, --remote or --push to run without one)\n");
        // Escape codes could go to the redirected file or to the terminal, depending on the case,
        // so both are searched together.
        const std::string written = fileText(dir.file("out.txt")) + r.out;
        EXPECT_EQ(written.find('\x1b'), std::string::npos) << "escape codes written";
        // The refusal comes before the settings save is registered, unlike a failed initscr(),
        // which does leave a settings file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("config/tarn/tarn.conf")))
            << "a refused run saves no settings";
    }
}

} // namespace
