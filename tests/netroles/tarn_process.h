// A tarn process started by a test: argv, standard error captured in a file,
// waited for with a bound and killed (by its own pid) when the test ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

class TarnProcess {
public:
    // `binary` is tarn unless a test runs one of its peers (a scraper);
    // `configHome` is its XDG_CONFIG_HOME (a test that writes settings
    // gives a folder of its own).
    explicit TarnProcess(const std::vector<std::string> &args,
                         const std::string &binary = TARN_BINARY,
                         const std::string &configHome = "/tmp/tarn-netroles-config") {
        char tmpl[] = "/tmp/tarn-netroles-XXXXXX";
        int fd = mkstemp(tmpl);
        errPath_ = tmpl;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fd, 2);
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            // Run in a scratch folder so the debug log and any settings stay
            // out of the source tree and the user's configuration.
            chdir("/tmp");
            setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
            // The debug log goes beside the settings, never to the user's.
            setenv("XDG_STATE_HOME", (configHome + "/state").c_str(), 1);
            std::vector<char *> argv;
            std::string bin = binary;
            argv.push_back(bin.data());
            std::vector<std::string> copy = args;
            for (std::string &a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(bin.c_str(), argv.data());
            _exit(127);
        }
        close(fd);
    }
    ~TarnProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(errPath_.c_str());
    }
    TarnProcess(const TarnProcess &) = delete;
    TarnProcess &operator=(const TarnProcess &) = delete;

    pid_t pid() const { return pid_; }

    // Exit status once the process has ended within `timeoutMs`, else -1.
    int waitExit(int timeoutMs) {
        auto start = std::chrono::steady_clock::now();
        while (!exited_) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                exited_ = true;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    // Sends the interrupt signal and waits for the exit status.
    int interrupt(int timeoutMs = 3000) {
        if (!exited_) kill(pid_, SIGINT);
        return waitExit(timeoutMs);
    }
    std::string stderrText() const {
        std::ifstream f(errPath_);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Waits until standard error holds `text`.
    bool waitForStderr(const std::string &text, int timeoutMs = 5000) const {
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
            if (stderrText().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::string errPath_;
};

} // namespace nettest
