// A folder's entries through getdents64 on a descriptor the caller keeps,
// into one reused buffer: no allocation and no library call per entry. The
// process table and the process count list /proc this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

// Calls visit(name, type) for each record of a getdents64 buffer of len
// bytes (type as the kernel's d_type); false when a record runs past the
// buffer or is too short to hold its header.
template <class Visit> bool visitDirents(const char *buf, size_t len, Visit &&visit) {
    // The kernel's record: inode (8), offset (8), record length (2), type
    // (1), then the name, NUL-terminated and padded.
    constexpr size_t kNameAt = 19;
    size_t at = 0;
    while (at < len) {
        if (len - at < kNameAt + 1) return false;
        uint16_t reclen = 0;
        std::memcpy(&reclen, buf + at + 16, sizeof reclen);
        if (reclen < kNameAt + 1 || reclen > len - at) return false;
        const char *name = buf + at + kNameAt;
        const void *end = std::memchr(name, '\0', reclen - kNameAt);
        if (!end) return false;
        visit(std::string_view(name, static_cast<size_t>(static_cast<const char *>(end) - name)),
              static_cast<unsigned char>(buf[at + 18]));
        at += reclen;
    }
    return true;
}

class DirListing {
public:
    // Reads every entry of the folder open on fd, from its start; false with
    // errno set when the folder cannot be read.
    template <class Visit> bool list(int fd, Visit &&visit) {
        if (!rewind(fd)) return false;
        for (;;) {
            const long n = read(fd);
            if (n < 0) return false;
            if (n == 0) return true;
            if (!visitDirents(buf_.get(), static_cast<size_t>(n), visit)) return false;
        }
    }

private:
    // Some hundred records a call: a big folder takes a few calls, and the
    // buffer kept between listings stays small.
    static constexpr size_t kBufBytes = 8192;
    bool rewind(int fd);
    long read(int fd); // one getdents64 call: bytes, 0 at the end, -1 on error
    std::unique_ptr<char[]> buf_;
};

// A process id from an entry name of /proc: decimal digits only, within
// the id range; false for every other name.
bool pidFromName(std::string_view name, int32_t &pid);
