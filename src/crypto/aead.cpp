// The ChaCha20-Poly1305 AEAD construction of RFC 8439 section 2.8.
#include "crypto/aead.h"

#include <cstring>

namespace crypto {
namespace {

// One-time Poly1305 key: the first 32 bytes of the block with counter 0.
void oneTimeKey(const Key &key, const uint8_t *nonce, uint8_t *out32) {
    ChachaState state;
    uint8_t block[64];
    chachaInit(state, key, nonce, 0);
    chachaBlock(state, block);
    std::memcpy(out32, block, 32);
    std::memset(block, 0, sizeof block);
}

// Tag over aad | pad16 | ct | pad16 | len(aad) LE64 | len(ct) LE64.
void computeTag(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
                const uint8_t *ct, size_t length, uint8_t *tag16) {
    static const uint8_t kZeros[16] = {};
    uint8_t polyKey[32];
    oneTimeKey(key, nonce, polyKey);
    Poly1305 mac(polyKey);
    std::memset(polyKey, 0, sizeof polyKey);
    if (aadLength > 0) {
        mac.update(aad, aadLength);
        if (aadLength % 16) mac.update(kZeros, 16 - aadLength % 16);
    }
    if (length > 0) {
        mac.update(ct, length);
        if (length % 16) mac.update(kZeros, 16 - length % 16);
    }
    uint8_t lengths[16];
    for (int i = 0; i < 8; ++i) {
        lengths[i] = uint8_t(uint64_t(aadLength) >> (8 * i));
        lengths[8 + i] = uint8_t(uint64_t(length) >> (8 * i));
    }
    mac.update(lengths, sizeof lengths);
    mac.finish(tag16);
}

bool argumentsValid(const uint8_t *nonce, const uint8_t *aad, size_t aadLength, const uint8_t *data,
                    const uint8_t *out, size_t length) {
    if (!nonce || (aadLength > 0 && !aad)) return false;
    if (length > 0 && (!data || !out)) return false;
    return uint64_t(length) <= kAeadMaxPlain;
}

} // namespace

bool equalConstantTime(const uint8_t *a, const uint8_t *b, size_t length) {
    // volatile keeps the compiler from turning the loop into an early exit.
    volatile uint8_t diff = 0;
    for (size_t i = 0; i < length; ++i) diff = diff | (a[i] ^ b[i]);
    return diff == 0;
}

bool aeadSeal(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
              const uint8_t *plain, size_t length, uint8_t *ct, uint8_t *tag16) {
    if (!argumentsValid(nonce, aad, aadLength, plain, ct, length) || !tag16) return false;
    if (length > 0) chachaXor(key, nonce, 1, plain, ct, length);
    computeTag(key, nonce, aad, aadLength, ct, length, tag16);
    return true;
}

bool aeadOpen(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
              const uint8_t *ct, size_t length, const uint8_t *tag16, uint8_t *plain) {
    if (!argumentsValid(nonce, aad, aadLength, ct, plain, length) || !tag16) return false;
    uint8_t expected[16];
    computeTag(key, nonce, aad, aadLength, ct, length, expected);
    if (!equalConstantTime(expected, tag16, sizeof expected)) return false;
    if (length > 0) chachaXor(key, nonce, 1, ct, plain, length);
    return true;
}

} // namespace crypto
