// The ChaCha20-Poly1305 AEAD (RFC 8439) with an explicit nonce and
// additional data, from libgcrypt. The sealed-frame functions in seal.h use
// it with empty additional data; the self-test and the tests drive it
// directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/seal.h"

struct gcry_cipher_handle;

namespace crypto {

struct GcryptTable;

// Largest plaintext one (key, nonce) pair can carry: the 32-bit block counter
// starts at 1 and must not wrap.
inline constexpr uint64_t kAeadMaxPlain = (uint64_t(1) << 32) * 64 - 64;

// AEAD encryption under a 12-byte nonce: `ct` gets `length` bytes (may equal
// `plain`), `tag16` the tag. False when length exceeds kAeadMaxPlain, a
// pointer is missing, or the library fails.
bool aeadSeal(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
              const uint8_t *plain, size_t length, uint8_t *ct, uint8_t *tag16);

// AEAD decryption: true when the tag (compared in constant time) is right,
// with `plain` = `length` bytes of plaintext (`plain` may equal `ct`). On
// failure the `length` bytes at `plain` are zeroed: unauthenticated
// plaintext is never handed out.
bool aeadOpen(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
              const uint8_t *ct, size_t length, const uint8_t *tag16, uint8_t *plain);

// One library handle kept for many messages, keyed again only when the key
// changes: opening a handle makes the library gather fresh input from the
// system (two system calls) each time. The same results as aeadSeal and
// aeadOpen. Not shareable between threads.
class AeadCipher {
public:
    AeadCipher() = default;
    ~AeadCipher();
    AeadCipher(const AeadCipher &) = delete;
    AeadCipher &operator=(const AeadCipher &) = delete;

    bool seal(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
              const uint8_t *plain, size_t length, uint8_t *ct, uint8_t *tag16);
    bool open(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
              const uint8_t *ct, size_t length, const uint8_t *tag16, uint8_t *plain);

private:
    // The handle set to key and nonce with the additional data absorbed.
    bool start(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength);

    const GcryptTable *lib_ = nullptr; // the library's functions, set with h_
    gcry_cipher_handle *h_ = nullptr;
    Key key_{};
    bool keyed_ = false;
};

} // namespace crypto
