/*
 * Reads folder entries with raw getdents64 calls, retried when a signal interrupts them, into a
 * buffer that rewind allocates on first use and that must exist before read.
 */
#include "metrics/platform/linux/dir_listing.h"

#include <cerrno>
#include <climits>
#include <sys/syscall.h>
#include <unistd.h>

bool DirListing::rewind(int fd) {
    if (!buf_) buf_ = std::make_unique<char[]>(kBufBytes);
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

long DirListing::read(int fd) {
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buf_.get(), kBufBytes);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool pidFromName(std::string_view name, int32_t &pid) {
    if (name.empty() || name.size() > 10) return false;
    int64_t v = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // Ten digits fit int64_t but can still exceed INT32_MAX.
    if (v > INT32_MAX) return false;
    pid = static_cast<int32_t>(v);
    return true;
}
