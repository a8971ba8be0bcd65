// ChaCha20-Poly1305 through libgcrypt: the ChaCha20 cipher in the library's
// Poly1305 mode is the AEAD of RFC 8439 section 2.8.
#include "crypto/aead.h"

#include <cstring>
#include <string>

#include "crypto/library.h"

namespace crypto {
namespace {

// Shared by the four seal and open functions. A null data or output pointer is accepted only with
// length 0, and a null aad only with aadLength 0; the tag is required even for an empty text.
bool argumentsValid(const uint8_t *nonce, const uint8_t *aad, size_t aadLength, const uint8_t *data,
                    const uint8_t *out, const uint8_t *tag16, size_t length) {
    if (!nonce || !tag16 || (aadLength > 0 && !aad)) return false;
    if (length > 0 && (!data || !out)) return false;
    return uint64_t(length) <= kAeadMaxPlain;
}

// A cipher handle set to key and nonce with the additional data absorbed;
// closed when it goes out of scope.
class Cipher {
public:
    // Failure shows only through ok(), which must be checked before handle() or lib() is used.
    // Key, nonce and additional data have to go in, in this order, before any text is processed.
    Cipher(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength) {
        std::string error;
        g_ = gcrypt(error);
        if (!g_) return;
        if (g_->cipherOpen(&h_, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0) != 0) {
            h_ = nullptr;
            return;
        }
        ok_ = g_->cipherSetKey(h_, key.data(), key.size()) == 0 &&
              g_->cipherSetIv(h_, nonce, kNonceSize) == 0 &&
              (aadLength == 0 || g_->cipherAuthenticate(h_, aad, aadLength) == 0);
    }
    ~Cipher() {
        // h_ is non-null only after g_ was set, so g_ needs no check of its own.
        if (h_) g_->cipherClose(h_);
    }
    // A copy would close the same handle twice.
    Cipher(const Cipher &) = delete;
    Cipher &operator=(const Cipher &) = delete;

    bool ok() const { return ok_; }
    gcry_cipher_hd_t handle() const { return h_; }
    // The library's functions; set whenever ok() is.
    const GcryptTable &lib() const { return *g_; }

private:
    const GcryptTable *g_ = nullptr;
    gcry_cipher_hd_t h_ = nullptr;
    bool ok_ = false;
};

} // namespace

// Opens a fresh handle for each message. The caller must never use a nonce twice with one key. On
// false, ct may already have been written and must not be used.
bool aeadSeal(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
              const uint8_t *plain, size_t length, uint8_t *ct, uint8_t *tag16) {
    if (!argumentsValid(nonce, aad, aadLength, plain, ct, tag16, length)) return false;
    Cipher c(key, nonce, aad, aadLength);
    if (!c.ok()) return false;
    if (length > 0 && c.lib().cipherEncrypt(c.handle(), ct, length, plain, length) != 0)
        return false;
    // The tag covers the additional data and the whole ciphertext, so it is read only after
    // encryption.
    return c.lib().cipherGetTag(c.handle(), tag16, kTagSize) == 0;
}

bool aeadOpen(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
              const uint8_t *ct, size_t length, const uint8_t *tag16, uint8_t *plain) {
    if (!argumentsValid(nonce, aad, aadLength, ct, plain, tag16, length)) return false;
    Cipher c(key, nonce, aad, aadLength);
    if (!c.ok()) return false;
    // The library authenticates the ciphertext as it decrypts; a text whose
    // tag does not check is wiped before returning, so unauthenticated
    // plaintext never reaches the caller.
    if (length > 0 && c.lib().cipherDecrypt(c.handle(), plain, length, ct, length) != 0) {
        std::memset(plain, 0, length);
        return false;
    }
    // Also reached when length is 0, so an empty text with a wrong tag is refused as well.
    if (c.lib().cipherCheckTag(c.handle(), tag16, kTagSize) != 0) {
        if (length > 0) std::memset(plain, 0, length);
        return false;
    }
    return true;
}

AeadCipher::~AeadCipher() {
    if (h_) lib_->cipherClose(h_);
}

// Prepares the kept handle for one message, opening it on first use and setting the key again only
// when it differs from the last. The handle holds the state of the message in progress, so one
// object must not serve two threads at once.
bool AeadCipher::start(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength) {
    if (!h_) {
        std::string error;
        lib_ = gcrypt(error);
        if (!lib_ ||
            lib_->cipherOpen(&h_, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0) != 0) {
            h_ = nullptr;
            return false;
        }
        keyed_ = false;
    }
    if (!keyed_ || key != key_) {
        // If setting the key fails, keyed_ stays false, so the next call sets it again even when
        // the key equals key_.
        keyed_ = lib_->cipherSetKey(h_, key.data(), key.size()) == 0;
        if (!keyed_) return false;
        // Copied only after success, so while keyed_ is true key_ is the key the handle holds.
        key_ = key;
    }
    // A new nonce starts a new message (and its one-time Poly1305 key).
    return lib_->cipherSetIv(h_, nonce, kNonceSize) == 0 &&
           (aadLength == 0 || lib_->cipherAuthenticate(h_, aad, aadLength) == 0);
}

// Gives the same result as aeadSeal, but reuses the handle and its key across messages.
bool AeadCipher::seal(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
                      const uint8_t *plain, size_t length, uint8_t *ct, uint8_t *tag16) {
    if (!argumentsValid(nonce, aad, aadLength, plain, ct, tag16, length)) return false;
    if (!start(key, nonce, aad, aadLength)) return false;
    if (length > 0 && lib_->cipherEncrypt(h_, ct, length, plain, length) != 0) return false;
    return lib_->cipherGetTag(h_, tag16, kTagSize) == 0;
}

bool AeadCipher::open(const Key &key, const uint8_t *nonce, const uint8_t *aad, size_t aadLength,
                      const uint8_t *ct, size_t length, const uint8_t *tag16, uint8_t *plain) {
    if (!argumentsValid(nonce, aad, aadLength, ct, plain, tag16, length)) return false;
    if (!start(key, nonce, aad, aadLength)) return false;
    if (length > 0 && lib_->cipherDecrypt(h_, plain, length, ct, length) != 0) {
        // Decryption writes into the caller's buffer before the tag is checked, so both failure
        // paths clear it.
        std::memset(plain, 0, length);
        return false;
    }
    if (lib_->cipherCheckTag(h_, tag16, kTagSize) != 0) {
        if (length > 0) std::memset(plain, 0, length);
        return false;
    }
    return true;
}

} // namespace crypto
