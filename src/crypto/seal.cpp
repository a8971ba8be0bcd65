// Sealed frames: nonce | ciphertext | tag, ChaCha20-Poly1305 with empty
// additional data. Every nonce is 12 fresh bytes from the library's nonce
// generator, so no counter or seed is kept between frames; a failing source
// fails the seal instead of falling back to anything predictable.
#include "crypto/seal.h"

#include "crypto/aead.h"

namespace crypto {

bool seal(const Key &key, const void *data, size_t length, std::string &out, std::string &error,
          RandomSource random) {
    if (!data && length > 0) {
        error = "nothing to seal";
        return false;
    }
    if (uint64_t(length) > kAeadMaxPlain) {
        error = "too large to seal under one nonce";
        return false;
    }
    std::string frame(length + kFrameOverhead, '\0');
    auto *f = reinterpret_cast<uint8_t *>(frame.data());
    std::string why;
    if (!random || !random(f, kNonceSize, why)) {
        error = "no random nonce: " + (why.empty() ? std::string("no random source") : why);
        return false;
    }
    if (!aeadSeal(key, f, nullptr, 0, static_cast<const uint8_t *>(data), length, f + kNonceSize,
                  f + kNonceSize + length)) {
        error = "the cipher failed";
        return false;
    }
    out = std::move(frame);
    return true;
}

bool seal(const Key &key, const void *data, size_t length, std::string &out) {
    std::string ignored;
    return seal(key, data, length, out, ignored);
}

bool openInto(const Key &key, std::string_view frame, std::string &out) {
    if (frame.size() < kFrameOverhead) return false;
    const auto *f = reinterpret_cast<const uint8_t *>(frame.data());
    const size_t n = frame.size() - kFrameOverhead;
    out.resize(n);
    if (aeadOpen(key, f, nullptr, 0, f + kNonceSize, n, f + kNonceSize + n,
                 reinterpret_cast<uint8_t *>(out.data())))
        return true;
    out.clear();
    return false;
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
