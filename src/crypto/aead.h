// Building blocks of the ChaCha20-Poly1305 AEAD (RFC 8439). The sealed-frame
// functions in seal.h use them with empty additional data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crypto/seal.h"

namespace crypto {

using ChachaState = std::array<uint32_t, 16>;

// Largest plaintext one (key, nonce) pair can carry: the 32-bit block counter
// starts at 1 and must not wrap.
inline constexpr uint64_t kAeadMaxPlain = (uint64_t(1) << 32) * 64 - 64;

// State from key, 96-bit nonce and 32-bit block counter: four constant words,
// eight key words, the counter, three nonce words.
void chachaInit(ChachaState &state, const Key &key, const uint8_t *nonce, uint32_t counter);

// 20 rounds (10 double rounds) over `in`, plus `in`, serialised little-endian.
void chachaBlock(const ChachaState &in, uint8_t *out64);

// out = in XOR the keystream of (key, nonce) from block `counter` on; `out`
// may equal `in`.
void chachaXor(const Key &key, const uint8_t *nonce, uint32_t counter, const uint8_t *in,
               uint8_t *out, size_t length);

// Incremental Poly1305 under a 32-byte one-time key.
class Poly1305 {
public:
    explicit Poly1305(const uint8_t *key32);
    void update(const uint8_t *data, size_t length);
    void finish(uint8_t *tag16);

private:
    void blocks(const uint8_t *data, size_t length, uint64_t hibit);
    uint64_t r_[3];
    uint64_t rr_[3]; // r^2 mod 2^130 - 5, for two blocks per step
    uint64_t h_[3] = {0, 0, 0};
    uint64_t pad_[2];
    uint8_t buf_[16];
    size_t bufLen_ = 0;
};

// One-shot Poly1305 tag of `length` bytes.
void poly1305Auth(uint8_t *tag16, const uint8_t *data, size_t length, const uint8_t *key32);

// AEAD encryption: `ct` gets `length` bytes (may equal `plain`), `tag16` the
// tag. False when length exceeds kAeadMaxPlain or a pointer is missing.
bool aeadSeal(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
              const uint8_t *plain, size_t length, uint8_t *ct, uint8_t *tag16);

// AEAD decryption: checks the tag in constant time first; on success `plain`
// gets `length` bytes (may equal `ct`). On failure nothing is written.
bool aeadOpen(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
              const uint8_t *ct, size_t length, const uint8_t *tag16, uint8_t *plain);

// Compares two byte strings of equal length without an early exit.
bool equalConstantTime(const uint8_t *a, const uint8_t *b, size_t length);

} // namespace crypto
