// Sealed frames: nonce | ciphertext | tag, ChaCha20-Poly1305 with empty
// additional data. Nonces are the first 12 bytes of SHA-256(seed | counter):
// unique within a process because the counter only increases.
#include "crypto/seal.h"

#include <atomic>
#include <cstring>

#include "crypto/aead.h"
#include "crypto/random.h"
#include "crypto/sha256.h"

namespace crypto {
namespace {

std::atomic<uint64_t> g_sealCounter{0};

void makeNonce(uint64_t counter, uint8_t *nonce) {
    const auto &seed = nonceSeed();
    uint8_t message[24];
    std::memcpy(message, seed.data(), seed.size());
    for (int i = 0; i < 8; ++i) message[16 + i] = uint8_t(counter >> (8 * i));
    const Digest d = sha256(message, sizeof message);
    std::memcpy(nonce, d.data(), kNonceSize);
}

} // namespace

const std::array<uint8_t, 16> &nonceSeed() {
    // Function-local static: initialised once, thread-safe, read-only after.
    static const std::array<uint8_t, 16> seed = [] {
        std::array<uint8_t, 16> s{};
        fillNonceSeed(s);
        return s;
    }();
    return seed;
}

bool seal(const Key &key, const void *data, size_t length, std::string &out) {
    if (!data && length > 0) return false;
    if (uint64_t(length) > kAeadMaxPlain) return false;
    std::string frame(length + kFrameOverhead, '\0');
    auto *f = reinterpret_cast<uint8_t *>(frame.data());
    makeNonce(g_sealCounter.fetch_add(1), f);
    if (!aeadSeal(key, f, nullptr, 0, static_cast<const uint8_t *>(data), length, f + kNonceSize,
                  f + kNonceSize + length))
        return false;
    out = std::move(frame);
    return true;
}

bool open(const Key &key, std::string_view frame, std::string &out) {
    if (frame.size() < kFrameOverhead) return false;
    const auto *f = reinterpret_cast<const uint8_t *>(frame.data());
    const size_t n = frame.size() - kFrameOverhead;
    std::string plain(n, '\0');
    if (!aeadOpen(key, f, nullptr, 0, f + kNonceSize, n, f + kNonceSize + n,
                  reinterpret_cast<uint8_t *>(plain.data())))
        return false;
    out = std::move(plain);
    return true;
}

} // namespace crypto
