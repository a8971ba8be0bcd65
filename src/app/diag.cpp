/*
 * Keeps the process's single debug log stream and appends time-stamped messages to it, dropping
 * them while it is closed.
 */
#include "app/diag.h"

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

FILE *g_diag = nullptr;

namespace {

// Opens path for writing, truncating it, without following a symlink at the
// final component (the temporary folder is shared with other users).
FILE *openNoFollow(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE *f = ::fdopen(fd, "w");
    // fdopen takes over the descriptor only on success, so a failure must close it here.
    if (!f) ::close(fd);
    return f;
}

std::string tempFolder() {
    const char *t = std::getenv("TMPDIR");
    // An unset or empty TMPDIR becomes "/tmp", so back() never sees an empty string.
    std::string dir = (t && *t) ? t : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

} // namespace

void diagOpen() {
    // Closing first keeps a second call from leaking the stream.
    diagClose();
    g_diag = std::fopen("tarn.log", "w");
    if (!g_diag) g_diag = openNoFollow(tempFolder() + "tarn.log");
}

void diagClose() {
    if (g_diag) {
        std::fclose(g_diag);
        g_diag = nullptr;
    }
}

void diag(const char *fmt, ...) {
    if (!g_diag) return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::fprintf(g_diag, "[%04d-%02d-%02d %02d:%02d:%02d] ", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(g_diag, fmt, ap);
    va_end(ap);
    // Flushed per message so that a later crash does not lose it in the stdio buffer.
    std::fflush(g_diag);
}
