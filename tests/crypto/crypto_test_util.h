// Helpers shared by the crypto tests: hex, random inputs, and OpenSSL's
// ChaCha20-Poly1305 as an independent implementation.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "crypto/seal.h"

namespace cryptotest {

using Bytes = std::vector<uint8_t>;

// Turns each pair of digits into a byte; an odd last digit is dropped, so "abc" gives the single
// byte 0xAB. A pair that does not start with a number makes std::stoul throw.
inline Bytes fromHex(const std::string &hex) {
    Bytes out;
    // Written as i + 1 because size() - 1 would wrap round on an empty string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes the high half of each byte first, in lowercase: 0x3F becomes "3f". Tests compare this
// with the vectors' text, so the case matters.
inline std::string toHex(const uint8_t *p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

// Keeps the low byte of each draw. The generator is taken by reference, so its state advances and
// the next call gives other bytes.
inline crypto::Key randomKey(std::mt19937_64 &rng) {
    crypto::Key k;
    for (auto &b : k) b = uint8_t(rng());
    return k;
}

inline std::string randomBytes(std::mt19937_64 &rng, size_t n) {
    std::string s(n, '\0');
    for (auto &c : s) c = char(rng());
    return s;
}

// OpenSSL ChaCha20-Poly1305 with a 12-byte nonce: ciphertext and 16-byte tag.
inline bool opensslSeal(const crypto::Key &key, const uint8_t *nonce, const std::string &aad,
                        const std::string &plain, std::string &ct, uint8_t *tag) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // The order matters: the cipher first, then the nonce length, then key and nonce. Once a step
    // fails the later ones are skipped, but the context is still freed.
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce);
    int len = 0;
    // A null output marks the input as additional data, which has to come before the plaintext.
    if (ok && !aad.empty())
        ok = EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const uint8_t *>(aad.data()),
                               int(aad.size()));
    // Some spare room for OpenSSL's writes; the string is cut to the real length at the end.
    ct.assign(plain.size() + 16, '\0');
    int total = 0;
    if (ok && !plain.empty()) {
        ok = EVP_EncryptUpdate(ctx, reinterpret_cast<uint8_t *>(ct.data()), &len,
                               reinterpret_cast<const uint8_t *>(plain.data()), int(plain.size()));
        total = len;
    }
    if (ok) {
        ok = EVP_EncryptFinal_ex(ctx, reinterpret_cast<uint8_t *>(ct.data()) + total, &len);
        total += len;
    }
    // The tag exists only after the final step.
    if (ok) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
    ct.resize(size_t(total));
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// OpenSSL open: true when the tag verifies; `plain` gets the plaintext.
inline bool opensslOpen(const crypto::Key &key, const uint8_t *nonce, const std::string &ct,
                        const uint8_t *tag, std::string &plain) {
    // Takes no additional data, so only messages sealed without any will verify.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce);
    plain.assign(ct.size() + 16, '\0');
    int len = 0, total = 0;
    if (ok && !ct.empty()) {
        ok = EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t *>(plain.data()), &len,
                               reinterpret_cast<const uint8_t *>(ct.data()), int(ct.size()));
        total = len;
    }
    // The final step compares against this tag, so it must be set before.
    if (ok) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<uint8_t *>(tag));
    if (ok) {
        ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<uint8_t *>(plain.data()) + total, &len) > 0;
        total += len;
    }
    // The plaintext is written before the tag is checked, so use it only when the result is true.
    plain.resize(size_t(total));
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

} // namespace cryptotest
