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
    buf.clear();
    if (!open(path, err)) return false;
    // Kernel files report size 0: read until a read returns nothing. The
    // buffer keeps the size the file had last time, so a file that did not
    // grow takes one read with content and one that confirms the end.
    if (buf.capacity() < 4096) buf.reserve(4096);
    size_t used = 0;
    bool ok = true;
    for (;;) {
        if (buf.capacity() - used < 1024) buf.reserve(buf.capacity() * 2);
        buf.resize(buf.capacity());
        const ReadShape s = kernelFs_ ? ReadShape::Whole : shape;
        ssize_t got =
            shapedRead(fd_, buf.data() + used, buf.size() - used, static_cast<off_t>(used), s);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (err) *err = errno;
            ok = false;
            break;
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    buf.resize(ok ? used : 0);
    if (!ok || !kernelFs_) close();
    return ok;
}

bool KeptFile::changed(const std::string &path) {
    const bool wasOpen = fd_ >= 0 && path_ == path;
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
