#include "base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "base/log_file.h"

FILE *g_diag = nullptr;

namespace {

// What the signal handlers need, kept where they can read it without
// calling anything that is not async-signal-safe.
std::atomic<int> g_diagFd{-1};
std::atomic<long> g_utcOffset{0}; // seconds east of UTC, refreshed by diag()
char g_logPath[4096];
char g_folder[4096]; // the log's folder; "" until chosen
std::mutex g_lineMutex; // the network role threads log too

long currentUtcOffset() {
    std::tm tm{};
    long offset = 0;
    localTime(std::time(nullptr), tm, offset);
    return offset;
}

} // namespace

void diagOpen() {
    diagClose();
    std::snprintf(g_folder, sizeof(g_folder), "%s", logFolder().c_str());
    std::string path;
    std::lock_guard<std::mutex> lock(g_lineMutex);
    g_diag = openLogFile(g_folder, path);
    if (g_diag) {
        std::snprintf(g_logPath, sizeof(g_logPath), "%s", path.c_str());
        g_utcOffset.store(currentUtcOffset());
        g_diagFd.store(::fileno(g_diag));
    }
}

void diagClose() {
    std::lock_guard<std::mutex> lock(g_lineMutex);
    if (g_diag) {
        g_diagFd.store(-1);
        g_logPath[0] = '\0';
        std::fclose(g_diag);
        g_diag = nullptr;
    }
}

const char *diagLogPath() {
    return g_logPath;
}

const char *diagFolder() {
    if (!g_folder[0]) std::snprintf(g_folder, sizeof(g_folder), "%s", logFolder().c_str());
    return g_folder;
}

int diagLogFd() {
    return g_diagFd.load();
}

long diagUtcOffset() {
    return g_utcOffset.load();
}

void diagRefreshUtcOffset() {
    g_utcOffset.store(currentUtcOffset());
}

namespace {

void diagLine(const char *fmt, va_list ap) {
    std::lock_guard<std::mutex> lock(g_lineMutex);
    if (!g_diag) return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    long offset = 0;
    localTime(now, tm, offset);
    // Keeps the signal handlers' idea of local time current across DST.
    g_utcOffset.store(offset);
    std::fprintf(g_diag, "[%04d-%02d-%02d %02d:%02d:%02d] ", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::vfprintf(g_diag, fmt, ap);
    std::fflush(g_diag);
}

// Last state written per key of diagOnChange. A handful of readers use it,
// so a small table searched in order is enough.
struct ChangeSlot {
    const char *key = nullptr;
    uint64_t state = 0;
    bool written = false; // state holds what was last written
};
ChangeSlot g_changeSlots[32];

} // namespace

void diag(const char *fmt, ...) {
    if (!g_diag) return;
    va_list ap;
    va_start(ap, fmt);
    diagLine(fmt, ap);
    va_end(ap);
}

void diagOnChange(const char *key, uint64_t state, const char *fmt, ...) {
    ChangeSlot *slot = nullptr;
    for (ChangeSlot &s : g_changeSlots) {
        if (s.key == key || !s.key) {
            slot = &s;
            break;
        }
    }
    if (slot && slot->key == key && slot->written && slot->state == state) return;
    if (slot) {
        slot->key = key;
        slot->state = state;
        slot->written = true;
    }
    if (!g_diag) return;
    va_list ap;
    va_start(ap, fmt);
    diagLine(fmt, ap);
    va_end(ap);
}

void diagForget(const char *key) {
    for (ChangeSlot &s : g_changeSlots)
        if (s.key == key) s.written = false;
}

void diagResetChanges() {
    for (ChangeSlot &s : g_changeSlots) s = ChangeSlot{};
}
