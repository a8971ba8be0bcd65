// The log file and local time on Windows.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <string>

#include "base/log_file.h"
#include "base/paths.h"

namespace {

// Opens path for writing, truncating it, refusing a link (reparse point)
// at the final component.
FILE *openNoFollow(const std::string &path) {
    const DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return nullptr;
    int fd = -1;
    if (_sopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                 _SH_DENYWR, _S_IREAD | _S_IWRITE) != 0) {
        return nullptr;
    }
    FILE *f = _fdopen(fd, "wb");
    if (!f) _close(fd);
    return f;
}

// The user's temporary folder, ending with a backslash.
std::string tempFolder() {
    char buf[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof buf, buf);
    if (n == 0 || n >= sizeof buf) return ".\\";
    return std::string(buf, n);
}

} // namespace

std::string logFolder() {
    // No per-user state folder here yet: the log stays where this build
    // always put it, the current folder (else the temporary folder).
    return stateDir();
}

FILE *openLogFile(const std::string &folder, const std::string &name, std::string &path) {
    // The file is opened denying other writers, so a log another running
    // process writes fails to open: this run then writes NAME-PID.log.
    const std::string file = name + ".log";
    const std::string ownFile = name + "-" + std::to_string(GetCurrentProcessId()) + ".log";
    if (!folder.empty()) {
        path = folder + "\\" + file;
        if (FILE *f = openNoFollow(path)) return f;
        path = folder + "\\" + ownFile;
        return openNoFollow(path);
    }
    for (const std::string &candidate : {file, ownFile}) {
        path = candidate;
        if (FILE *f = openNoFollow(path)) return f;
    }
    path = tempFolder() + file;
    if (FILE *f = openNoFollow(path)) return f;
    path = tempFolder() + ownFile;
    return openNoFollow(path);
}

bool localTime(std::time_t t, std::tm &tm, long &utcOffset) {
    tm = std::tm{};
    utcOffset = 0;
    const __time64_t t64 = t;
    if (_localtime64_s(&tm, &t64) != 0) return false;
    // The local broken-down time read as if it were UTC, less t.
    std::tm asUtc = tm;
    asUtc.tm_isdst = 0;
    utcOffset = static_cast<long>(_mkgmtime64(&asUtc) - t64);
    return true;
}
