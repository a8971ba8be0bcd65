// System random source (getrandom) and the nonce seed built from it.
#include "crypto/random.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace crypto {
namespace {

std::atomic<RandomSource> g_randomSource{nullptr};

} // namespace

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

bool fillRandom(void *out, size_t length) {
    RandomSource source = g_randomSource.load();
    return source ? source(out, length) : systemRandom(out, length);
}

void setRandomSource(RandomSource source) {
    g_randomSource.store(source);
}

void resetCryptoForTests() {
    setRandomSource(nullptr);
}

void fillNonceSeed(std::array<uint8_t, 16> &seed) {
    if (fillRandom(seed.data(), seed.size())) return;
    const uint64_t clock = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    const uint64_t mixed = clock ^ uint64_t(reinterpret_cast<uintptr_t>(&seed));
    for (size_t i = 0; i < 8; ++i) {
        seed[i] = uint8_t(mixed >> (8 * i));
        seed[8 + i] = seed[i];
    }
}

} // namespace crypto
