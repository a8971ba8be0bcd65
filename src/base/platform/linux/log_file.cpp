// The log file and local time on Linux.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "base/log_file.h"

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
    if (dir.back() != '/') dir += '/';
    return dir;
}

} // namespace

FILE *openLogFile(std::string &path) {
    path = "tarn.log";
    if (FILE *f = std::fopen(path.c_str(), "w")) return f;
    path = tempFolder() + "tarn.log";
    return openNoFollow(path);
}

bool localTime(std::time_t t, std::tm &tm, long &utcOffset) {
    tm = std::tm{};
    utcOffset = 0;
    if (!localtime_r(&t, &tm)) return false;
    utcOffset = tm.tm_gmtoff;
    return true;
}
