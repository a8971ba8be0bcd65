#include "base/log.h"

#include <algorithm>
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
char g_folder[4096];    // the log's folder; "" until chosen
std::mutex g_lineMutex; // the network role threads log too
size_t g_written = 0;   // bytes of the open log
bool g_full = false;    // the log reached kDiagLogLimit

long currentUtcOffset() {
    std::tm tm{};
    long offset = 0;
    localTime(std::time(nullptr), tm, offset);
    return offset;
}

} // namespace

void diagOpen(const char *name) {
    diagClose();
    std::snprintf(g_folder, sizeof(g_folder), "%s", logFolder().c_str());
    std::string path;
    std::lock_guard<std::mutex> lock(g_lineMutex);
    g_diag = openLogFile(g_folder, name, path);
    g_written = 0;
    g_full = false;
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
    if (!g_diag || g_full) return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    long offset = 0;
    localTime(now, tm, offset);
    // Keeps the signal handlers' idea of local time current across DST.
    g_utcOffset.store(offset);
    char prefix[32];
    const int p =
        std::snprintf(prefix, sizeof prefix, "[%04d-%02d-%02d %02d:%02d:%02d] ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    char line[1024];
    const int n = std::vsnprintf(line, sizeof line, fmt, ap);
    const size_t len = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof line - 1);
    if (n >= static_cast<int>(sizeof line)) line[len - 1] = '\n'; // a cut line still ends
    // Whatever writes lines (a peer that finds a way past every other
    // bound included), the log takes at most kDiagLogLimit bytes.
    if (g_written + static_cast<size_t>(p) + len + 128 > kDiagLogLimit) {
        std::fprintf(g_diag, "%sthe log reached %zu bytes; further lines are not written\n", prefix,
                     g_written);
        std::fflush(g_diag);
        g_full = true;
        return;
    }
    std::fwrite(prefix, 1, static_cast<size_t>(p), g_diag);
    std::fwrite(line, 1, len, g_diag);
    g_written += static_cast<size_t>(p) + len;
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

bool LogBudget::allow(Clock::time_point now, uint64_t &heldBack) {
    if (tokens_ < burst_ && period_.count() > 0) {
        const auto earned = (now - refilled_) / period_;
        if (earned > 0) {
            tokens_ = static_cast<int>(std::min<long long>(burst_, tokens_ + earned));
            refilled_ += earned * period_;
        }
    }
    if (tokens_ == 0) {
        ++refused_;
        return false;
    }
    if (tokens_ == burst_) refilled_ = now; // the refill starts with the first line spent
    --tokens_;
    heldBack = refused_;
    refused_ = 0;
    return true;
}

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
