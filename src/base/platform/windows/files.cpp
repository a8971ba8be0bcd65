// Files on Windows: atomic replacement (a new file, _commit, MoveFileEx),
// whole-file reads in binary mode, folder creation and listing.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/atomic_write.h"
#include "base/files.h"
#include "base/process.h"
#include "base/text_file.h"

namespace {

std::string lastErrorText() {
    return "error " + std::to_string(GetLastError());
}

} // namespace

bool writeFileAtomic(const std::string &path, const std::string &data, unsigned /*mode*/,
                     std::string &error) {
    // A name no other writer uses: the process id and a counter. The
    // per-user folder keeps the file private, so no mode bits are needed.
    static LONG counter = 0;
    const std::string tmp = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(InterlockedIncrement(&counter));
    int fd = -1;
    if (_sopen_s(&fd, tmp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _SH_DENYRW, _S_IREAD | _S_IWRITE) != 0) {
        error = "cannot create a file beside " + path + ": " + errorText(errno);
        return false;
    }
    int err = 0;
    size_t done = 0;
    while (!err && done < data.size()) {
        const size_t chunk = data.size() - done > (1u << 30) ? (1u << 30) : data.size() - done;
        const int n = _write(fd, data.data() + done, static_cast<unsigned>(chunk));
        if (n <= 0)
            err = n < 0 ? errno : EIO;
        else
            done += static_cast<size_t>(n);
    }
    if (!err && _commit(fd) != 0) err = errno;
    if (_close(fd) != 0 && !err) err = errno;
    if (err) {
        _unlink(tmp.c_str());
        error = "cannot write " + path + ": " + errorText(err);
        return false;
    }
    if (!MoveFileExA(tmp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = "cannot write " + path + ": " + lastErrorText();
        _unlink(tmp.c_str());
        return false;
    }
    return true;
}

ReadStatus readTextFile(const std::string &path, std::string &text) {
    int fd = -1;
    if (_sopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) != 0) {
        return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Error;
    }
    text.clear();
    char buf[4096];
    for (;;) {
        const int n = _read(fd, buf, sizeof buf);
        if (n < 0) {
            _close(fd);
            return ReadStatus::Error;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    _close(fd);
    return ReadStatus::Ok;
}

void makeDirs(const std::string &dir) {
    // Each missing component in turn, like mkdir -p; either separator.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/' && dir[pos] != '\\') continue;
        const std::string part = dir.substr(0, pos);
        if (part.size() == 2 && part[1] == ':') continue; // a drive ("C:")
        if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return;
    }
}

bool fileExists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Files under the user's profile are private to the user already; the mode
// is not used on this platform.
unsigned fileModeOrDefault(const std::string &) {
    return 0644;
}

std::vector<std::string> listFiles(const std::string &dir, const std::string &suffix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::string name = data.cFileName;
        if (name.size() < suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        names.push_back(std::move(name));
    } while (FindNextFileA(h, &data));
    FindClose(h);
    return names;
}
