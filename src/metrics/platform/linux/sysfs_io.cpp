/*
 * Reads small kernel files and folders through plain system calls into buffers the caller owns.
 * readU64File builds on readFileInto and parses the text it left in the buffer. Results come back
 * as a bool, with an errno where the caller asks for one, and strings keep their capacity for the
 * next call.
 */
#include "metrics/platform/linux/sysfs_io.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool readFileInto(const char *path, std::string &buf, int *err) {
    buf.clear();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = errno;
        return false;
    }
    // /proc files report size 0, so read until end of file, growing as needed.
    if (buf.capacity() < 4096) buf.reserve(4096);
    size_t used = 0;
    bool ok = true;
    for (;;) {
        // With 4096 bytes of capacity and 3500 used, 596 are left, so capacity at least doubles to
        // 8192.
        if (buf.capacity() - used < 1024) buf.reserve(buf.capacity() * 2);
        buf.resize(buf.capacity());
        ssize_t got = ::read(fd, buf.data() + used, buf.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may overwrite errno.
            if (err) *err = errno;
            ok = false;
            break;
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    buf.resize(ok ? used : 0);
    return ok;
}

bool readU64File(const std::string &path, std::string &buf, uint64_t &value, int *err) {
    if (!readFileInto(path, buf, err)) return false;
    if (!parseU64(buf, value)) {
        // The read worked but the text is no number; buf still holds it.
        if (err) *err = EINVAL;
        return false;
    }
    return true;
}

bool pathExists(const std::string &path) {
    struct stat st;
    // stat follows links, so a dangling link counts as missing.
    return ::stat(path.c_str(), &st) == 0;
}

bool listDir(const std::string &path, std::vector<std::string> &names) {
    size_t n = 0;
    DIR *dir = ::opendir(path.c_str());
    if (!dir) {
        names.clear();
        return false;
    }
    while (struct dirent *e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        reuseSlot(names, n).assign(name);
    }
    ::closedir(dir);
    // Drops names left from a longer earlier listing.
    names.resize(n);
    return true;
}

std::string &joinPath(std::string &buf, std::string_view a, std::string_view b, std::string_view c,
                      std::string_view d) {
    // No separator is added, and b, c and d must not point into buf, which is overwritten first.
    buf.assign(a);
    buf.append(b);
    buf.append(c);
    buf.append(d);
    return buf;
}
