// Files on Linux: atomic replacement (mkstemp, fsync, rename), whole-file
// reads, folder creation and listing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/atomic_write.h"
#include "base/files.h"
#include "base/process.h"
#include "base/text_file.h"

namespace {

// The file a chain of symbolic links ends at (path itself when it is none),
// whether or not that file exists; false for a loop or a link that cannot
// be read.
bool linkTarget(const std::string &path, std::string &target, bool &viaLink) {
    target = path;
    viaLink = false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size()) return false;
        std::string next(buf.data(), static_cast<size_t>(n));
        if (next.empty()) return false;
        if (next[0] != '/') {
            const size_t slash = target.rfind('/');
            if (slash != std::string::npos) next = target.substr(0, slash + 1) + next;
        }
        target = next;
        viaLink = true;
    }
    errno = ELOOP;
    return false;
}

} // namespace

bool writeFileAtomic(const std::string &linkPath, const std::string &data, unsigned mode,
                     std::string &error) {
    // Through a symbolic link (a dotfile manager's), the link stays and its
    // target is the file replaced, in the target's folder, keeping its mode.
    std::string path;
    bool viaLink = false;
    if (!linkTarget(linkPath, path, viaLink)) {
        error = "cannot follow " + linkPath + ": " + errorText(errno);
        return false;
    }
    struct stat target {};
    if (viaLink && ::stat(path.c_str(), &target) == 0) mode = target.st_mode & 07777;
    std::string tmpl = path + ".tmpXXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data()); // created with mode 0600, never over an existing file
    if (fd < 0) {
        error = "cannot create a file beside " + path + ": " + errorText(errno);
        return false;
    }
    int err = 0;
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) err = errno;
    size_t done = 0;
    while (!err && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            err = errno;
        else if (n == 0)
            err = EIO;
        else
            done += static_cast<size_t>(n);
    }
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(name.data(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(name.data());
        error = "cannot write " + path + ": " + errorText(err);
        return false;
    }
    return true;
}

ReadStatus readTextFile(const std::string &path, std::string &text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Error;
    text.clear();
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return ReadStatus::Error;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadStatus::Ok;
}

void makeDirs(const std::string &dir) {
    // Create each missing component in turn, like mkdir -p.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            std::string part = dir.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        }
    }
}

bool fileExists(const std::string &path) {
    return ::access(path.c_str(), F_OK) == 0;
}

unsigned fileModeOrDefault(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    mode_t mask = ::umask(022); // reading the umask means setting it: put it back
    ::umask(mask);
    return 0644 & ~mask;
}

std::vector<std::string> listFiles(const std::string &dir, const std::string &suffix) {
    std::vector<std::string> names;
    DIR *d = ::opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent *entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (name.size() < suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        struct stat st {};
        if (::stat((dir + "/" + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        names.push_back(name);
    }
    ::closedir(d);
    return names;
}
