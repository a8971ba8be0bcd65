// Sealed frames: nonce (12 bytes) | ciphertext (n bytes) | Poly1305 tag (16 bytes),
// ChaCha20-Poly1305 with empty additional data under a 32-byte key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// Opens a frame. True with `out` = the plaintext when the frame is authentic
// under `key`; false otherwise with `out` untouched. `frame` may view `out`.
bool open(const Key &key, std::string_view frame, std::string &out);
// The same, deciphering straight into `out`'s storage (so that a kept
// buffer is reused); `out` holds nothing of use after a failure.
bool openInto(const Key &key, std::string_view frame, std::string &out);

} // namespace crypto
