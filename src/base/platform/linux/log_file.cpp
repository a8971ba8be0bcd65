// The log file and local time on Linux.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/files.h"
#include "base/log_file.h"
#include "base/paths.h"

namespace {

std::string tempFolder() {
    const char *t = std::getenv("TMPDIR");
    std::string dir = (t && *t) ? t : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// A folder of this user's that can be written.
bool ownFolder(const std::string &dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           ::access(dir.c_str(), W_OK | X_OK) == 0;
}

} // namespace

std::string logFolder() {
    const std::string state = stateDir();
    if (!state.empty()) {
        makeDirs(state);
        if (ownFolder(state)) return state;
    }
    return tempFolder();
}

namespace {

// Opens path for writing (created 0600, never through a symlink) and takes
// its lock, which a running process holds for as long as it writes there.
// Null when it cannot be opened, or when another process holds it.
FILE *openLocked(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE *f = ::fdopen(fd, "w");
    if (!f) ::close(fd);
    return f;
}

} // namespace

FILE *openLogFile(const std::string &folder, const std::string &name, std::string &path) {
    path = folder + "/" + name + ".log";
    // Only a file of ours that no running process holds is the previous run
    // of this kind, and is kept as NAME.log.1. One another process holds is
    // left alone: this run writes NAME-PID.log instead. Anything else at
    // that name is left for the no-follow open to refuse.
    bool held = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            if (!held) ::rename(path.c_str(), (path + ".1").c_str());
        }
        ::close(fd);
    }
    if (!held) {
        if (FILE *f = openLocked(path)) return f;
    }
    path = folder + "/" + name + "-" + std::to_string(::getpid()) + ".log";
    return openLocked(path);
}

bool localTime(std::time_t t, std::tm &tm, long &utcOffset) {
    tm = std::tm{};
    utcOffset = 0;
    if (!localtime_r(&t, &tm)) return false;
    utcOffset = tm.tm_gmtoff;
    return true;
}
