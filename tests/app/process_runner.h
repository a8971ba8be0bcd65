// Runs a program as a real child process and collects what it wrote.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when the child did not exit normally
    int signal = 0;  // terminating signal, if any
};

struct ProcessOptions {
    std::string cwd;                        // empty: inherit
    std::map<std::string, std::string> env; // set in the child ("" value: unset)
    std::string stdinText;                  // written to the child's standard input
    // Standard input and output are a pseudo-terminal of 80x24 (the child's
    // controlling terminal) instead of pipes; `out` gets what the child
    // wrote to it. Standard error stays a pipe.
    bool terminal = false;
};

// The master side of a new pseudo-terminal of 80x24, and its slave's path;
// -1 on failure.
inline int openTerminalPair(std::string &slavePath) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return -1;
    const char *name = nullptr;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || !(name = ::ptsname(master))) {
        ::close(master);
        return -1;
    }
    slavePath = name;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ::ioctl(master, TIOCSWINSZ, &ws);
    return master;
}

inline ProcessResult runProcess(const std::string &program, const std::vector<std::string> &args,
                                const ProcessOptions &opts = {}) {
    int outPipe[2], errPipe[2], inPipe[2];
    ProcessResult r;
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0 || ::pipe(inPipe) != 0) return r;
    std::string slavePath;
    const int master = opts.terminal ? openTerminalPair(slavePath) : -1;
    if (opts.terminal && master < 0) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        if (opts.terminal) {
            ::setsid(); // the slave opened next becomes the controlling terminal
            const int slave = ::open(slavePath.c_str(), O_RDWR);
            if (slave < 0) ::_exit(126);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::close(slave);
        } else {
            ::dup2(inPipe[0], 0);
            ::dup2(outPipe[1], 1);
        }
        ::dup2(errPipe[1], 2);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]})
            ::close(fd);
        if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) ::_exit(126);
        for (const auto &[k, v] : opts.env) {
            if (v.empty())
                ::unsetenv(k.c_str());
            else
                ::setenv(k.c_str(), v.c_str(), 1);
        }
        std::vector<char *> argv;
        std::vector<std::string> copies;
        copies.push_back(program);
        copies.insert(copies.end(), args.begin(), args.end());
        for (auto &s : copies) argv.push_back(s.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(inPipe[0]);
    if (!opts.terminal && !opts.stdinText.empty()) {
        ssize_t ignored = ::write(inPipe[1], opts.stdinText.data(), opts.stdinText.size());
        (void)ignored;
    }
    ::close(inPipe[1]);
    if (opts.terminal) {
        ::close(outPipe[0]);
        outPipe[0] = master; // read until the child's side is closed (EIO)
        if (!opts.stdinText.empty()) {
            ssize_t ignored = ::write(master, opts.stdinText.data(), opts.stdinText.size());
            (void)ignored;
        }
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof(buf));
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
    return r;
}

// A fresh empty folder, removed with its content when the object goes.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tarn-test-XXXXXX";
        const char *p = ::mkdtemp(tmpl);
        path_ = p ? p : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A child that keeps running while the test talks to it: its standard error
// is read line by line, then it is signalled and reaped.
class ChildProcess {
public:
    ChildProcess(const std::string &program, const std::vector<std::string> &args,
                 const ProcessOptions &opts = {}) {
        int errPipe[2];
        if (::pipe(errPipe) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(errPipe[1], 2);
            ::close(errPipe[0]);
            ::close(errPipe[1]);
            if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) ::_exit(126);
            for (const auto &[k, v] : opts.env) {
                if (v.empty())
                    ::unsetenv(k.c_str());
                else
                    ::setenv(k.c_str(), v.c_str(), 1);
            }
            std::vector<std::string> copies{program};
            copies.insert(copies.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (auto &s : copies) argv.push_back(s.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(errPipe[1]);
        errFd_ = errPipe[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            int ws;
            ::waitpid(pid_, &ws, 0);
        }
        if (errFd_ >= 0) ::close(errFd_);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Waits up to timeoutMs for standard error to hold a complete line that
    // contains `needle`; true when it does.
    bool waitForErr(const std::string &needle, int timeoutMs) {
        for (int waited = 0; waited <= timeoutMs; waited += 10) {
            size_t pos = err_.find(needle);
            if (pos != std::string::npos && err_.find('\n', pos) != std::string::npos) return true;
            if (!readSome(10)) break;
        }
        return false;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    // Reaps the child (waiting up to timeoutMs, then killing it) and collects
    // the rest of its standard error.
    ProcessResult finish(int timeoutMs) {
        ProcessResult r;
        int ws = 0;
        // Real time, not loop turns: once the child has closed standard error
        // readSome no longer waits, yet the child may take a moment to exit.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (::waitpid(pid_, &ws, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &ws, 0);
                timedOut = true;
                break;
            }
            if (!readSome(10)) ::usleep(10000);
        }
        reaped_ = true;
        while (readSome(0)) {
        }
        if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
        if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
        r.err = err_;
        return r;
    }
    const std::string &err() const { return err_; }
    bool timedOut = false;

private:
    // Reads what is there within waitMs; false at end of file.
    bool readSome(int waitMs) {
        if (errFd_ < 0) return false;
        pollfd p{errFd_, POLLIN, 0};
        int n = ::poll(&p, 1, waitMs);
        if (n <= 0) return n == 0;
        char buf[4096];
        ssize_t got = ::read(errFd_, buf, sizeof(buf));
        if (got <= 0) {
            ::close(errFd_);
            errFd_ = -1;
            return false;
        }
        err_.append(buf, static_cast<size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int errFd_ = -1;
    bool reaped_ = false;
    std::string err_;
};
