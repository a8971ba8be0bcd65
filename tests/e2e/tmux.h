// Drives a real terminal for end-to-end runs: a tmux server of its own
// (private socket, no user configuration, no status line) with one pane of
// a fixed size running /bin/sh in a scratch folder. Tests type into the
// shell, read the pane back and wait for what they expect.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

class Tmux {
public:
    using Screen = std::vector<std::string>;

    Tmux(int width, int height) {
        static int serial = 0;
        socket_ = "tarn-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        dir_ = std::filesystem::temp_directory_path() / socket_;
        std::filesystem::create_directories(dir_ / "config");
        std::ofstream(dir_ / "tmux.conf") << "set -g status off\n"
                                             "set -g default-terminal screen-256color\n"
                                             "set -g remain-on-exit off\n";
        // A plain shell whose settings and logs stay in the scratch folder.
        const std::string shell = "env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=" + dir_.string() +
                                  " XDG_CONFIG_HOME=" + (dir_ / "config").string() +
                                  " TERM=screen-256color LANG=C.UTF-8 PS1='$ ' /bin/sh";
        ok_ = run("-f " + quote((dir_ / "tmux.conf").string()) + " new-session -d -s main -x " +
                  std::to_string(width) + " -y " + std::to_string(height) + " -c " +
                  quote(dir_.string()) + " " + quote(shell)) == 0;
        // Text typed before the shell is up is echoed by the terminal ahead
        // of the first prompt, so the screen would never show "$ " before a
        // command line; start only once the shell has prompted.
        ok_ = ok_ && waitFor([this](const Screen &) { return promptShown(); }, 30000);
    }
    ~Tmux() {
        run("kill-server");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Tmux(const Tmux &) = delete;
    Tmux &operator=(const Tmux &) = delete;

    bool ok() const { return ok_; }
    const std::filesystem::path &dir() const { return dir_; }

    // Types text literally.
    void type(const std::string &text) { run("send-keys -t main -l " + quote(text)); }
    // Types text literally, then presses Enter.
    void line(const std::string &text) {
        type(text);
        key("Enter");
    }
    // Presses named keys ("q", "Enter", "Tab", "C-c").
    void key(const std::string &name) { run("send-keys -t main " + quote(name)); }

    void resize(int width, int height) {
        run("resize-window -t main -x " + std::to_string(width) + " -y " + std::to_string(height));
    }

    // The visible rows of the pane; with colours, the SGR sequences too.
    Screen screen(bool colours = false) const {
        const std::string text =
            output(std::string("capture-pane -p -t main") + (colours ? " -e" : ""));
        Screen rows;
        std::istringstream in(text);
        for (std::string row; std::getline(in, row);) rows.push_back(row);
        return rows;
    }
    std::string text() const {
        std::string all;
        for (const std::string &r : screen()) all += r + "\n";
        return all;
    }
    // A pane format value, such as "cursor_flag" or "alternate_on".
    std::string format(const std::string &name) const {
        std::string v = output("display-message -p -t main '#{" + name + "}'");
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
        return v;
    }

    // Polls the pane until pred holds; false after timeoutMs.
    bool waitFor(const std::function<bool(const Screen &)> &pred, int timeoutMs = 10000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            if (pred(screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    bool waitForText(const std::string &needle, int timeoutMs = 10000) const {
        return waitFor(
            [&](const Screen &s) {
                for (const std::string &r : s)
                    if (r.find(needle) != std::string::npos) return true;
                return false;
            },
            timeoutMs);
    }

    // True when the shell is waiting at a fresh prompt: the main screen is
    // shown and the cursor stands right after a "$ " that starts its row
    // (the capture drops the trailing blank, so that row reads "$").
    bool promptShown() const {
        if (format("alternate_on") != "0" || format("cursor_x") != "2") return false;
        const Screen s = screen();
        const std::string y = format("cursor_y");
        if (y.empty() || y.find_first_not_of("0123456789") != std::string::npos) return false;
        const size_t row = std::stoul(y);
        return row < s.size() && s[row] == "$";
    }

    static std::string quote(const std::string &s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

private:
    int run(const std::string &args) const {
        return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
    }
    std::string output(const std::string &args) const {
        std::string out;
        FILE *p = ::popen(("tmux -L " + socket_ + " " + args + " 2>/dev/null").c_str(), "r");
        if (!p) return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
        return out;
    }

    std::string socket_;
    std::filesystem::path dir_;
    bool ok_ = false;
};

// True when the pane shows one whole tarn frame of this size: the header on
// the first row, the footer on the last, nothing beyond.
inline bool isTarnFrame(const Tmux::Screen &s, int width, int height) {
    if (static_cast<int>(s.size()) != height) return false;
    const std::string footer = std::string("  tarn | focus: ").substr(0, width - 1);
    return s.front().rfind("tarn@", 0) == 0 && s.back().rfind(footer, 0) == 0 &&
           static_cast<int>(s.front().size()) <= width;
}

// Row `row` of the pane holds `text`.
inline bool rowHas(const Tmux::Screen &s, size_t row, const std::string &text) {
    return row < s.size() && s[row].find(text) != std::string::npos;
}

// The pid of the program the pane's shell runs in the foreground; 0 when
// there is none.
inline pid_t paneChildPid(const Tmux &t) {
    const std::string shell = t.format("pane_pid");
    std::ifstream in("/proc/" + shell + "/task/" + shell + "/children");
    pid_t pid = 0;
    in >> pid;
    return pid;
}
