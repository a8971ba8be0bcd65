#include "app/token_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/paths.h"

std::string withServeToken(const std::string &text, const std::string &token) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    bool replaced = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!replaced && trimStr(line.substr(0, line.find('='))) == "serve_token") {
            line = "serve_token = " + token;
            replaced = true;
        }
        out += line;
        out += '\n';
    }
    if (!replaced) out += "serve_token = " + token + "\n";
    return out;
}

std::string readFileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool writeFileAtomic(const std::string &path, const std::string &text, std::string &error) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = dir + "/." + base + ".XXXXXX";
    // mkstemp creates the file with mode 0600, which is what a file that
    // holds tokens needs.
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
        return false;
    }
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("write failed: ") + std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    int synced = ::fsync(fd);
    int syncErr = errno;
    int closed = ::close(fd);
    if (synced != 0 || closed != 0) {
        error = std::string("write failed: ") + std::strerror(synced != 0 ? syncErr : errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}
