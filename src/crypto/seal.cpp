// Sealed frames: nonce | ciphertext | tag, ChaCha20-Poly1305 with empty
// additional data. A nonce is 12 fresh bytes from the library's nonce
// generator, or the next of a NonceSequence; a failing source fails the
// seal instead of falling back to anything predictable.
#include "crypto/seal.h"

#include <cstring>

#include "crypto/aead.h"
#include "crypto/sha256.h"

namespace crypto {
namespace {

// The frame of `length` bytes at `data` under the nonce `fill` writes,
// encrypted by `cipher`.
template <class Fill, class Cipher>
bool sealWith(const void *data, size_t length, std::string &out, std::string &error, Fill fill,
              Cipher cipher) {
    // Null data with length 0 is accepted and gives a frame of just nonce and tag, 28 bytes.
    if (!data && length > 0) {
        error = "nothing to seal";
        return false;
    }
    // Tested before the allocation, so an oversized length neither reserves memory nor uses up a
    // nonce.
    if (uint64_t(length) > kAeadMaxPlain) {
        error = "too large to seal under one nonce";
        return false;
    }
    // The frame is built in its own string: data may point into out, and out keeps its content on
    // every failure. 100 bytes of plaintext make a frame of 128.
    std::string frame(length + kFrameOverhead, '\0');
    auto *f = reinterpret_cast<uint8_t *>(frame.data());
    std::string why;
    // The nonce goes straight into the first 12 bytes of the frame, where the cipher then reads
    // it, so fill must run first.
    if (!fill(f, why)) {
        error = "no random nonce: " + (why.empty() ? std::string("no random source") : why);
        return false;
    }
    if (!cipher(f, static_cast<const uint8_t *>(data), length, f + kNonceSize,
                f + kNonceSize + length)) {
        error = "the cipher failed";
        return false;
    }
    out = std::move(frame);
    return true;
}

} // namespace

bool seal(const Key &key, const void *data, size_t length, std::string &out, std::string &error,
          RandomSource random) {
    return sealWith(
        data, length, out, error,
        [random](uint8_t *nonce, std::string &why) {
            // A null source counts as a failure and leaves why empty; sealWith then supplies the
            // text.
            return random && random(nonce, kNonceSize, why);
        },
        [&key](const uint8_t *nonce, const uint8_t *plain, size_t n, uint8_t *ct, uint8_t *tag) {
            return aeadSeal(key, nonce, nullptr, 0, plain, n, ct, tag);
        });
}

bool NonceSequence::next(uint8_t *nonce, std::string &error) {
    if (!seeded_) {
        // seeded_ is set only after the source succeeds, so a failed draw uses no counter value
        // and the next call tries again.
        if (!random_ || !random_(seed_.data(), seed_.size(), error)) return false;
        seeded_ = true;
    }
    uint8_t block[24];
    std::memcpy(block, seed_.data(), seed_.size());
    // The counter follows the 16 seed bytes, lowest byte first: 258 is written as 2, 1 and six
    // zeros.
    for (int i = 0; i < 8; ++i) block[16 + i] = static_cast<uint8_t>(counter_ >> (8 * i));
    // Advanced before the frame is encrypted and never set back, so a cipher failure skips a nonce
    // instead of using it twice.
    ++counter_;
    const Digest d = sha256(block, sizeof block);
    std::memcpy(nonce, d.data(), kNonceSize);
    return true;
}

Sealer::Sealer(RandomSource random) : nonces_(random), cipher_(std::make_unique<AeadCipher>()) {}

// Defined here because destroying the unique_ptr needs the complete AeadCipher, which seal.h only
// declares.
Sealer::~Sealer() = default;

bool Sealer::seal(const Key &key, const void *data, size_t length, std::string &out,
                  std::string &error) {
    return sealWith(
        data, length, out, error,
        [this](uint8_t *nonce, std::string &why) { return nonces_.next(nonce, why); },
        [&](const uint8_t *nonce, const uint8_t *plain, size_t n, uint8_t *ct, uint8_t *tag) {
            return cipher_->seal(key, nonce, nullptr, 0, plain, n, ct, tag);
        });
}

bool seal(const Key &key, const void *data, size_t length, std::string &out) {
    std::string ignored;
    return seal(key, data, length, out, ignored);
}

// Unlike open(), this resizes and overwrites out while the frame is still being read, so frame
// must not view out.
bool openInto(const Key &key, std::string_view frame, std::string &out) {
    if (frame.size() < kFrameOverhead) return false;
    const auto *f = reinterpret_cast<const uint8_t *>(frame.data());
    // Cannot underflow after the size check; a 28-byte frame gives n = 0, an empty plaintext whose
    // tag is still checked.
    const size_t n = frame.size() - kFrameOverhead;
    out.resize(n);
    if (aeadOpen(key, f, nullptr, 0, f + kNonceSize, n, f + kNonceSize + n,
                 reinterpret_cast<uint8_t *>(out.data())))
        return true;
    out.clear();
    return false;
}

namespace {

template <class Cipher> bool openWith(std::string_view frame, std::string &out, Cipher cipher) {
    if (frame.size() < kFrameOverhead) return false;
    const auto *f = reinterpret_cast<const uint8_t *>(frame.data());
    const size_t n = frame.size() - kFrameOverhead;
    // Deciphered into a separate string, moved to out only on success; this is what lets frame
    // view out and leaves out untouched on failure.
    std::string plain(n, '\0');
    if (!cipher(f, f + kNonceSize, n, f + kNonceSize + n,
                reinterpret_cast<uint8_t *>(plain.data())))
        return false;
    out = std::move(plain);
    return true;
}

} // namespace

bool open(const Key &key, std::string_view frame, std::string &out) {
    return openWith(
        frame, out,
        [&key](const uint8_t *nonce, const uint8_t *ct, size_t n, const uint8_t *tag,
               uint8_t *plain) { return aeadOpen(key, nonce, nullptr, 0, ct, n, tag, plain); });
}

// The nonce comes from the frame, so opening does not advance nonces_; only the cipher handle is
// shared with seal().
bool Sealer::open(const Key &key, std::string_view frame, std::string &out) {
    return openWith(
        frame, out,
        [&](const uint8_t *nonce, const uint8_t *ct, size_t n, const uint8_t *tag, uint8_t *plain) {
            return cipher_->open(key, nonce, nullptr, 0, ct, n, tag, plain);
        });
}

} // namespace crypto
