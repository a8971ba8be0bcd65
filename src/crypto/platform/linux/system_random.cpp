// The system random source on Linux: getrandom, else /dev/urandom.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "crypto/platform/linux/system_random.h"
#include "crypto/random.h"

namespace crypto {

bool readUrandom(void *out, size_t length) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    auto *p = static_cast<uint8_t *>(out);
    bool ok = true;
    while (length > 0) {
        const ssize_t got = ::read(fd, p, length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = false;
            break;
        }
        p += got;
        length -= size_t(got);
    }
    ::close(fd);
    return ok;
}

bool systemRandom(void *out, size_t length) {
    auto *p = static_cast<uint8_t *>(out);
    while (length > 0) {
        // getrandom returns at most 32 MiB per call and may be interrupted.
        const ssize_t got = getrandom(p, length, 0);
        if (got < 0 && errno == EINTR) continue;
        // No getrandom (ENOSYS: old kernel, or filtered by a sandbox): the
        // same kernel source through its device file.
        if (got < 0 && errno == ENOSYS) return readUrandom(p, length);
        if (got <= 0) return false;
        p += got;
        length -= size_t(got);
    }
    return true;
}

} // namespace crypto
