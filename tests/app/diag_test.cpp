// Debug log placement and crash/abort reports, each fault in a child process.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/stat.h>

#include "app/crash.h"
#include "base/log.h"
#include "process_runner.h"
#include "support/test_files.h"

namespace {

using testfiles::fileText;

// True when text matches mask in full: '9' stands for one decimal digit,
// '#' for one or more upper-case hex digits, '*' for any run of characters
// up to the next literal; everything else is literal. (std::regex draws
// false warnings from g++ 12 under the sanitizers.)
bool matches(const std::string &text, const std::string &mask) {
    size_t t = 0;
    for (size_t m = 0; m < mask.size(); ++m) {
        char c = mask[m];
        if (c == '9') {
            if (t >= text.size() || !std::isdigit(static_cast<unsigned char>(text[t])))
                return false;
            ++t;
        } else if (c == '#') {
            size_t start = t;
            while (t < text.size() && std::isxdigit(static_cast<unsigned char>(text[t])) &&
                   !std::islower(static_cast<unsigned char>(text[t])))
                ++t;
            if (t == start) return false;
        } else if (c == '*') {
            char next = m + 1 < mask.size() ? mask[m + 1] : '\0';
            while (t < text.size() && text[t] != next) ++t;
        } else {
            if (t >= text.size() || text[t] != c) return false;
            ++t;
        }
    }
    return t == text.size();
}

const std::string kPrefix = "[9999-99-99 99:99:99] ";

std::vector<std::string> crashReports(const std::string &dir) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir)) return names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.rfind("tarn-crash-", 0) == 0) names.push_back(n);
    }
    return names;
}

TEST(TimestampName, FormatsLocalCalendarTime) {
    struct Case {
        int64_t seconds;
        long offset;
        const char *name;
    } cases[] = {
        {0, 0, "tarn-crash-19700101-000000.log"},
        {951782400, 0, "tarn-crash-20000229-000000.log"}, // leap day of a 400-year leap
        {1709251199, 0, "tarn-crash-20240229-235959.log"},
        {1735689599, 0, "tarn-crash-20241231-235959.log"},
        {1735689599, 1, "tarn-crash-20250101-000000.log"}, // the offset moves the date
        {1735689600, -3600, "tarn-crash-20241231-230000.log"},
        {4107456000, 0, "tarn-crash-21000228-000000.log"}, // 2100 has no leap day:
        {4107542400, 0, "tarn-crash-21000301-000000.log"}, // the next day is March 1
    };
    for (const auto &c : cases) {
        char buf[64];
        timestampName(buf, sizeof(buf), c.seconds, c.offset);
        EXPECT_STREQ(buf, c.name) << c.seconds;
    }
    char small[12];
    timestampName(small, sizeof(small), 0, 0);
    EXPECT_STREQ(small, "tarn-crash-");
}

// What the faulting child wrote to its standard error. Under qemu-user the
// emulator adds a line of its own when the guest dies of a signal ("qemu:
// uncaught target signal 11 (Segmentation fault) - core dumped"), after
// everything the program wrote; that one trailing line is dropped.
std::string childStderr(const std::string &path) {
    std::string text = fileText(path);
#if defined(TARN_EMULATED)
    const std::string note = "qemu: uncaught target signal ";
    size_t at = text.rfind(note);
    if (at != std::string::npos && (at == 0 || text[at - 1] == '\n') &&
        text.find('\n', at) == text.size() - 1) {
        std::printf("emulated run: dropped qemu-user's own line: %s", text.c_str() + at);
        text.erase(at);
    }
#endif
    return text;
}

// The folder a child of inChild(dir, ...) keeps its log and reports in.
std::string stateOf(const TempDir &dir) {
    return dir.file("state/tarn");
}

// Runs `body` in a forked child whose current folder is `dir`, whose state
// folder is dir/state and whose standard error goes to dir/stderr.txt;
// returns the child's wait status.
template <typename F> int inChild(const std::string &dir, F body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(100);
        ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        int fd = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
        body();
        ::_exit(0);
    }
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    return ws;
}

// Writes through an address nothing is mapped at.
void badWrite() {
    volatile uintptr_t where = 16;
    *reinterpret_cast<volatile int *>(where) = 1;
}

struct CrashCase {
    const char *what;
    bool logOpen;
    int sig;
    void (*fault)();
    const char *code;
    const char *addr; // expected addr= text, nullptr: any
};

TEST(CrashHandler, WritesReportLogMarkerAndMessage) {
    const CrashCase cases[] = {
        {"segfault, log open", true, SIGSEGV, badWrite, "0x0000000B", "0x10"},
        {"segfault, log closed", false, SIGSEGV, badWrite, "0x0000000B", "0x10"},
        // A raised signal has no fault address.
        {"raised SIGFPE", true, SIGFPE, [] { ::raise(SIGFPE); }, "0x00000008", "0x0"},
        {"raised SIGBUS", false, SIGBUS, [] { ::raise(SIGBUS); }, "0x00000007", "0x0"},
    };
    for (const CrashCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        int ws = inChild(dir.path(), [&] {
            if (c.logOpen) diagOpen();
            installCrashHandler();
            c.fault();
        });
        ASSERT_TRUE(WIFSIGNALED(ws)) << "child status " << ws;
        EXPECT_EQ(WTERMSIG(ws), c.sig);

        // The report goes beside the log, also when the log is closed, and
        // never into the current folder.
        EXPECT_TRUE(crashReports(dir.path()).empty());
        std::vector<std::string> reports = crashReports(stateOf(dir));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(matches(reports[0], "tarn-crash-99999999-999999.log")) << reports[0];
        const std::string reportPath = stateOf(dir) + "/" + reports[0];

        // The message names exactly the report that was written.
        EXPECT_EQ(childStderr(dir.file("stderr.txt")), std::string("\ntarn crashed (code ") +
                                                           c.code + "). See " + reportPath +
                                                           " for details.\n");

        std::string report = fileText(reportPath);
        std::string head = std::string("tarn crashed\ncode=") + c.code + " addr=" + c.addr + "\n";
        EXPECT_EQ(report.substr(0, head.size()), head);
#if defined(__x86_64__)
        EXPECT_TRUE(matches(report.substr(head.size()), "RAX=# RBX=# RCX=# RDX=#\n"
                                                        "RSI=# RDI=# RBP=# RSP=#\n"
                                                        "R8 =# R9 =# R10=# R11=#\n"
                                                        "R12=# R13=# R14=# R15=#\n"
                                                        "RIP=#\n"))
            << report;
#elif defined(__aarch64__)
        // The general registers four to a line, then SP, PC and PSTATE.
        EXPECT_TRUE(matches(report.substr(head.size()), "X0 =# X1 =# X2 =# X3 =#\n"
                                                        "X4 =# X5 =# X6 =# X7 =#\n"
                                                        "X8 =# X9 =# X10=# X11=#\n"
                                                        "X12=# X13=# X14=# X15=#\n"
                                                        "X16=# X17=# X18=# X19=#\n"
                                                        "X20=# X21=# X22=# X23=#\n"
                                                        "X24=# X25=# X26=# X27=#\n"
                                                        "X28=# X29=# X30=#\n"
                                                        "SP =# PC =# PSTATE=#\n"))
            << report;
        EXPECT_NE(report.find(" PC ="), std::string::npos) << report;
#endif
        struct stat st {};
        ASSERT_EQ(::stat(reportPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        std::string log = fileText(stateOf(dir) + "/tarn.log");
        if (c.logOpen) {
            EXPECT_TRUE(
                matches(log, kPrefix + "=== CRASH === code=" + c.code + " addr=" + c.addr + "\n"))
                << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

TEST(AbortHandler, MarksTheLogAndNamesIt) {
    for (bool logOpen : {true, false}) {
        SCOPED_TRACE(logOpen ? "log open" : "log closed");
        TempDir dir;
        int ws = inChild(dir.path(), [&] {
            if (logOpen) diagOpen();
            installAbortHandler();
            std::abort();
        });
        ASSERT_TRUE(WIFSIGNALED(ws));
        EXPECT_EQ(WTERMSIG(ws), SIGABRT);
        if (logOpen) {
            const std::string log = stateOf(dir) + "/tarn.log";
            EXPECT_EQ(childStderr(dir.file("stderr.txt")),
                      "tarn aborted. See " + log + " for details.\n");
            EXPECT_TRUE(matches(fileText(log), kPrefix + "=== ABORT (assert/abort) ===\n"));
        } else {
            EXPECT_EQ(childStderr(dir.file("stderr.txt")), "tarn aborted.\n");
        }
        EXPECT_TRUE(crashReports(dir.path()).empty());
        EXPECT_TRUE(crashReports(stateOf(dir)).empty());
    }
}

TEST(AbortHandler, SignalFromOutsideStillEndsTheProcess) {
    TempDir dir;
    int ws = inChild(dir.path(), [] {
        installAbortHandler();
        ::kill(::getpid(), SIGABRT);
        ::_exit(0); // reached only if the signal did not end the process
    });
    ASSERT_TRUE(WIFSIGNALED(ws));
    EXPECT_EQ(WTERMSIG(ws), SIGABRT);
}

TEST(DiagLog, LinesCarryTheTimePrefixAndCloseStopsLogging) {
    TempDir dir;
    int ws = inChild(dir.path(), [] {
        diagOpen();
        diag("first %d\n", 1);
        diag("second %s\n", "line");
        diagClose();
        diag("after close\n");
    });
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_TRUE(matches(fileText(stateOf(dir) + "/tarn.log"),
                        kPrefix + "first 1\n" + kPrefix + "second line\n"));
}

TEST(DiagLog, PerTickLinesAreWrittenOnlyWhenTheirStateChanges) {
    TempDir dir;
    int ws = inChild(dir.path(), [] {
        static const char kA[] = "a", kB[] = "b";
        diagOpen();
        for (int tick = 0; tick < 3; ++tick) diagOnChange(kA, 2, "a: %d items\n", 2);
        diagOnChange(kB, 2, "b: %d items\n", 2); // keys are separate
        diagOnChange(kA, 3, "a: %d items\n", 3);
        diagOnChange(kA, 3, "a: %d items\n", 3);
        diagOnChange(kA, 1, "a: failed\n");
        diagOnChange(kA, 1, "a: failed\n");
        diagForget(kA); // recovered: the next failure is worth a line again
        diagOnChange(kA, 1, "a: failed\n");
        diagResetChanges();
        diagOnChange(kB, 2, "b: %d items\n", 2);
        diagClose();
    });
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_TRUE(matches(fileText(stateOf(dir) + "/tarn.log"),
                        kPrefix + "a: 2 items\n" + kPrefix + "b: 2 items\n" + kPrefix +
                            "a: 3 items\n" + kPrefix + "a: failed\n" + kPrefix + "a: failed\n" +
                            kPrefix + "b: 2 items\n"))
        << fileText(stateOf(dir) + "/tarn.log");
}

// The real program: `-d` alone gets through the shared start-up (log and
// trace) and then stops with status 2. `env` adds to (or, with "", removes
// from) the environment.
ProcessResult runStartupOnly(const std::string &cwd, const std::string &tmp,
                             const std::map<std::string, std::string> &env = {}) {
    ProcessOptions opts;
    opts.cwd = cwd;
    opts.env["TMPDIR"] = tmp;
    opts.env["XDG_CONFIG_HOME"] = tmp + "/config";
    opts.env["XDG_STATE_HOME"] = tmp + "/state";
    for (const auto &[k, v] : env) opts.env[k] = v;
    return runProcess(TARN_BINARY, {"-d"}, opts);
}

// The start-up trace of a run in `cwd`.
std::string startTrace(const std::string &cwd) {
    return kPrefix + "cwd: " + cwd + "\n" + kPrefix + "tarn start (pid *)\n";
}

unsigned modeOf(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

struct PlacementCase {
    const char *what;
    std::map<std::string, std::string> env; // {} for a value: the scratch folder's path + it
    const char *logDir;                     // below the scratch folder
    std::vector<const char *> privateDirs;  // made by tarn, mode 0700
};

TEST(DiagLog, GoesToTheStateFolderElseTheTemporaryFolder) {
    const PlacementCase cases[] = {
        {"XDG_STATE_HOME set",
         {{"XDG_STATE_HOME", "/xdg"}, {"HOME", "/home"}},
         "xdg/tarn",
         {"xdg", "xdg/tarn"}},
        {"XDG_STATE_HOME unset",
         {{"XDG_STATE_HOME", ""}, {"HOME", "/home"}},
         "home/.local/state/tarn",
         {"home/.local", "home/.local/state", "home/.local/state/tarn"}},
        {"XDG_STATE_HOME relative: ignored",
         {{"XDG_STATE_HOME", "rel"}, {"HOME", "/home"}},
         "home/.local/state/tarn",
         {"home/.local/state/tarn"}},
        {"state folder cannot be made", {{"XDG_STATE_HOME", "!/proc/tarn-test"}}, "", {}},
        {"no usable variable", {{"XDG_STATE_HOME", ""}, {"HOME", "!/proc"}}, "", {}},
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        ASSERT_EQ(::mkdir(tmp.file("cwd").c_str(), 0755), 0);
        std::map<std::string, std::string> env;
        for (const auto &[k, v] : c.env) {
            if (v.empty() || v == "rel")
                env[k] = v;
            else if (v[0] == '!')
                env[k] = v.substr(1); // used as it is
            else
                env[k] = tmp.path() + v;
        }
        ProcessResult r = runStartupOnly(tmp.file("cwd"), tmp.path(), env);
        EXPECT_EQ(r.status, 2);
        const std::string dir = *c.logDir ? tmp.file(c.logDir) : tmp.path();
        const std::string log = fileText(dir + "/tarn-agent.log");
        EXPECT_TRUE(matches(log, startTrace(tmp.file("cwd")))) << dir << ": " << log;
        EXPECT_EQ(modeOf(dir + "/tarn-agent.log"), 0600u);
        for (const char *d : c.privateDirs) EXPECT_EQ(modeOf(tmp.file(d)), 0700u) << d;
        EXPECT_TRUE(std::filesystem::is_empty(tmp.file("cwd"))) << "nothing in the current folder";
    }
}

TEST(DiagLog, SymlinkAtTheTemporaryLogIsNotFollowed) {
    TempDir tmp;
    std::string victim = tmp.file("victim.txt");
    { std::ofstream(victim) << "keep me\n"; }
    ASSERT_EQ(::symlink(victim.c_str(), tmp.file("tarn-agent.log").c_str()), 0);
    // No state folder can be made: the log falls back to the temporary one.
    ProcessResult r = runStartupOnly(tmp.path(), tmp.path(), {{"XDG_STATE_HOME", "/proc/x"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(fileText(victim), "keep me\n");
    struct stat st {};
    ASSERT_EQ(::lstat(tmp.file("tarn-agent.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("tarn-agent.log.1"))) << "the link is not moved";
}

// One log per kind of process: a start never takes the log of another run
// that is still writing it (its lock says so), and writes one of its own.
TEST(DiagLog, ARunningProcesssLogIsNeverTaken) {
    TempDir tmp;
    ASSERT_EQ(::mkdir(tmp.file("a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.file("b").c_str(), 0755), 0);
    const std::string state = tmp.file("state/tarn");
    ProcessOptions opts;
    opts.cwd = tmp.file("a");
    opts.env["TMPDIR"] = tmp.path();
    opts.env["XDG_CONFIG_HOME"] = tmp.path() + "/config";
    opts.env["XDG_STATE_HOME"] = tmp.path() + "/state";
    // A remote alone keeps an agent running (nobody answers at port 9).
    ChildProcess running(TARN_BINARY, {"-d", "-r", "127.0.0.1:9"}, opts);
    ASSERT_TRUE(running.waitForErr("remote", 5000)) << running.err();
    ProcessResult other = runStartupOnly(tmp.file("b"), tmp.path());
    EXPECT_EQ(other.status, 2);
    EXPECT_TRUE(matches(fileText(state + "/tarn-agent.log"), startTrace(tmp.file("a")) + "*"));
    EXPECT_FALSE(std::filesystem::exists(state + "/tarn-agent.log.1"));
    size_t own = 0;
    for (const auto &e : std::filesystem::directory_iterator(state)) {
        const std::string name = e.path().filename();
        if (name.rfind("tarn-agent-", 0) == 0 && name.size() > 15 &&
            name.compare(name.size() - 4, 4, ".log") == 0) {
            ++own;
            EXPECT_TRUE(matches(fileText(e.path()), startTrace(tmp.file("b")))) << name;
        }
    }
    EXPECT_EQ(own, 1u);
    running.signal(SIGTERM);
    EXPECT_EQ(running.finish(5000).status, 0);
    // Once it has ended, the next run of the kind keeps its log as the
    // previous one.
    EXPECT_EQ(runStartupOnly(tmp.file("b"), tmp.path()).status, 2);
    EXPECT_TRUE(matches(fileText(state + "/tarn-agent.log.1"), startTrace(tmp.file("a")) + "*"));
}

TEST(DiagLog, EachRunHasItsOwnLogAndThePreviousOneIsKept) {
    TempDir tmp;
    for (const char *cwd : {"a", "b", "c"}) {
        ASSERT_EQ(::mkdir(tmp.file(cwd).c_str(), 0755), 0);
        EXPECT_EQ(runStartupOnly(tmp.file(cwd), tmp.path()).status, 2);
    }
    // The runs are told apart by the folder each was started in.
    const std::string state = tmp.file("state/tarn");
    EXPECT_TRUE(matches(fileText(state + "/tarn-agent.log"), startTrace(tmp.file("c"))));
    EXPECT_TRUE(matches(fileText(state + "/tarn-agent.log.1"), startTrace(tmp.file("b"))));
    EXPECT_FALSE(std::filesystem::exists(state + "/tarn-agent.log.2"));
}

} // namespace
