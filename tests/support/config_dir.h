// A private per-user folder for one test: XDG_CONFIG_HOME points into a
// fresh temporary folder while the object lives, so the settings and theme
// files land in <root>/tarn.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ScopedConfigDir {
public:
    ScopedConfigDir() {
        const char *tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X's in place, so
        // the template has to be a writable string.
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarn-test-XXXXXX";
        if (char *made = ::mkdtemp(tmpl.data())) root_ = made;
        const char *old = std::getenv("XDG_CONFIG_HOME");
        // Tells an unset variable from one set to an empty value, so the destructor can put back
        // either state.
        hadOld_ = old != nullptr;
        // Copied before setenv, which may invalidate the pointer getenv returned.
        if (old) old_ = old;
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ~ScopedConfigDir() {
        if (hadOld_)
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A copy would restore the variable and delete the folder a second time.
    ScopedConfigDir(const ScopedConfigDir &) = delete;
    ScopedConfigDir &operator=(const ScopedConfigDir &) = delete;

    const std::string &root() const { return root_; }
    std::string tarnDir() const { return root_ + "/tarn"; }
    std::string themeDir() const { return root_ + "/tarn/themes"; }

private:
    std::string root_;
    std::string old_;
    bool hadOld_ = false;
};

// A file that cannot be opened reads as an empty string.
inline std::string readWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeWholeFile(const std::string &path, const std::string &text) {
    // Lets a test write straight into themeDir() before that folder exists.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
