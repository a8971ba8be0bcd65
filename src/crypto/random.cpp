// The replaceable random source and the nonce seed built from it.
#include "crypto/random.h"

#include <atomic>
#include <chrono>

namespace crypto {
namespace {

std::atomic<RandomSource> g_randomSource{nullptr};

} // namespace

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
