// The log file and local time on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/files.h"
#include "base/log_file.h"
#include "base/paths.h"

namespace {

// Opens path for writing, truncating it, without following a symlink at the
// final component.
FILE *openNoFollow(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE *f = ::fdopen(fd, "w");
    if (!f) ::close(fd);
    return f;
}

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

FILE *openLogFile(const std::string &folder, std::string &path) {
    path = folder + "/tarn.log";
    // Only a file of ours is moved aside: anything else at that name is left
    // for the no-follow open to refuse.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        ::rename(path.c_str(), (path + ".1").c_str());
    return openNoFollow(path);
}

bool localTime(std::time_t t, std::tm &tm, long &utcOffset) {
    tm = std::tm{};
    utcOffset = 0;
    if (!localtime_r(&t, &tm)) return false;
    utcOffset = tm.tm_gmtoff;
    return true;
}
