// Sealed frames: nonce (12 bytes) | ciphertext (n bytes) | Poly1305 tag (16 bytes),
// ChaCha20-Poly1305 with empty additional data under a 32-byte key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/random.h"

namespace crypto {

using Key = std::array<uint8_t, 32>;

inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kFrameOverhead = kNonceSize + kTagSize;

// Seals `length` bytes at `data` into `out` (previous content replaced) under
// a fresh random nonce from `random`; `data` may point into `out`. False with
// a message, `out` untouched, when data is null while length is non-zero,
// when length exceeds what one nonce may encrypt (about 256 GiB), or when no
// random nonce can be had: a frame is never sealed under a guessable nonce.
bool seal(const Key &key, const void *data, size_t length, std::string &out, std::string &error,
          RandomSource random = nonceRandom);

// The same without the message.
bool seal(const Key &key, const void *data, size_t length, std::string &out);

// The nonces of one sealer that seals often (a pusher): the first 12 bytes
// of SHA-256(seed || counter), the 16-byte seed drawn once from `random`, the
// counter written as 8 bytes little-endian and growing by one per nonce. No
// two nonces of a sequence are the same, and none can be guessed while the
// seed stays unknown; after the seed only a hash is computed per frame (the
// library's nonce generator asks the system for fresh input on every call).
// Not shareable between threads.
class NonceSequence {
public:
    explicit NonceSequence(RandomSource random = nonceRandom) : random_(random) {}
    // Writes the next kNonceSize bytes to `nonce`. False with a message while
    // no seed can be had (asked again on the next call).
    bool next(uint8_t *nonce, std::string &error);

private:
    RandomSource random_;
    std::array<uint8_t, 16> seed_{};
    bool seeded_ = false;
    uint64_t counter_ = 0;
};

class AeadCipher;

// Seals and opens the frames of one party that exchanges many (a pusher):
// the nonces of its NonceSequence, and one cipher handle kept between
// frames. The same frames as seal() and open(). Not shareable between
// threads.
class Sealer {
public:
    explicit Sealer(RandomSource random = nonceRandom);
    ~Sealer();
    Sealer(const Sealer &) = delete;
    Sealer &operator=(const Sealer &) = delete;

    // As seal() above, under the next nonce of the sequence.
    bool seal(const Key &key, const void *data, size_t length, std::string &out,
              std::string &error);
    // As open() above.
    bool open(const Key &key, std::string_view frame, std::string &out);

private:
    NonceSequence nonces_;
    std::unique_ptr<AeadCipher> cipher_; // never null
};

// Opens a frame. True with `out` = the plaintext when the frame is authentic
// under `key`; false otherwise with `out` untouched. `frame` may view `out`.
bool open(const Key &key, std::string_view frame, std::string &out);
// The same, deciphering straight into `out`'s storage (so that a kept
// buffer is reused); `out` holds nothing of use after a failure.
bool openInto(const Key &key, std::string_view frame, std::string &out);

} // namespace crypto
