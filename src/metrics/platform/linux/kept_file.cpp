#include "metrics/platform/linux/kept_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/vfs.h>
#include <unistd.h>

KeptFile::~KeptFile() {
    close();
}

void KeptFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    kernelFs_ = false;
    polled_ = false;
}

bool KeptFile::open(const std::string &path, int *err) {
    if (fd_ >= 0 && path_ == path) return true;
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        if (err) *err = errno;
        return false;
    }
    path_ = path;
    struct statfs st;
    kernelFs_ =
        ::fstatfs(fd_, &st) == 0 && (st.f_type == PROC_SUPER_MAGIC || st.f_type == SYSFS_MAGIC);
    return true;
}

bool kernelReadEnded(KernelRecords records, size_t got, size_t asked) {
    if (got == 0) return true;
    if (got >= asked) return false;
    switch (records) {
    case KernelRecords::One:
        return true;
    case KernelRecords::ShortLines:
        return got + kShortLineBytes <= kPageBytes;
    case KernelRecords::Unknown:
        break;
    }
    return false;
}

namespace {

// One pread as `shape` hands it out (see ReadShape).
ssize_t shapedRead(int fd, char *dst, size_t n, off_t off, ReadShape shape) {
    if (shape == ReadShape::Short && n > kShortReadBytes) n = kShortReadBytes;
    if (shape != ReadShape::OnePage || n < kPageBytes) {
        if (shape == ReadShape::OnePage) n = std::min(n, kPageBytes);
        return ::pread(fd, dst, n, off);
    }
    ssize_t got = ::pread(fd, dst, kPageBytes, off);
    if (got != static_cast<ssize_t>(kPageBytes)) return got;
    // A full page: keep the lines that fit whole (one longer line goes whole).
    const char *end = dst + got;
    while (end > dst && end[-1] != '\n') --end;
    return end > dst ? end - dst : got;
}

} // namespace

bool KeptFile::read(const std::string &path, std::string &buf, ReadShape shape, int *err) {
    if (!open(path, err)) {
        buf.clear();
        return false;
    }
    // Kernel files report size 0: read until a read returns nothing, or
    // until a short read shows the end (kernelReadEnded). The first read
    // asks for what buf held (the file's size last time) and a margin, so a
    // file that did not grow much takes one read, or one with content and
    // one that confirms the end; and since buf keeps that size between
    // reads, only the margin is cleared before each read, not the buffer.
    size_t size = buf.empty() ? kFirstReadBytes : buf.size() + kReadMarginBytes;
    size_t used = 0;
    bool ok = true;
    for (;;) {
        if (size - used < kReadMarginBytes) size = std::max(size * 2, used + kFirstReadBytes);
        buf.resize(size);
        const ReadShape s = kernelFs_ ? ReadShape::Whole : shape;
        const size_t asked = size - used;
        ssize_t got = shapedRead(fd_, buf.data() + used, asked, static_cast<off_t>(used), s);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (err) *err = errno;
            ok = false;
            break;
        }
        used += static_cast<size_t>(got);
        if (got == 0 || (kernelFs_ && kernelReadEnded(records_, static_cast<size_t>(got), asked)))
            break;
    }
    buf.resize(ok ? used : 0);
    if (!ok || !kernelFs_) close();
    return ok;
}

void KeptFile::pollChanges(KeptFile *const *files, size_t count) {
    constexpr size_t kMax = 8;
    struct pollfd p[kMax];
    KeptFile *watched[kMax];
    size_t n = 0;
    for (size_t i = 0; i < count && n < kMax; ++i) {
        if (!files[i]->kept()) continue;
        p[n] = {files[i]->fd_, POLLPRI, 0};
        watched[n++] = files[i];
    }
    if (n == 0) return;
    int r;
    do {
        r = ::poll(p, n, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return; // each file asks again on its own
    for (size_t i = 0; i < n; ++i) {
        if (p[i].revents & POLLNVAL) {
            watched[i]->close();
            continue;
        }
        watched[i]->polled_ = true;
        watched[i]->polledChange_ = (p[i].revents & (POLLPRI | POLLERR)) != 0;
    }
}

bool KeptFile::changed(const std::string &path) {
    const bool wasOpen = fd_ >= 0 && path_ == path;
    if (polled_ && wasOpen) {
        polled_ = false;
        return polledChange_;
    }
    polled_ = false;
    if (!open(path, nullptr) || !wasOpen || !kernelFs_) return true;
    struct pollfd p = {fd_, POLLPRI, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0 || (p.revents & POLLNVAL)) {
        close();
        return true;
    }
    return (p.revents & (POLLPRI | POLLERR)) != 0;
}
