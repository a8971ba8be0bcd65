// Poly1305 one-time authenticator (RFC 8439 section 2.5). The accumulator
// and r are held in three limbs of 44, 44 and 42 bits so that every product
// fits a 128-bit integer; reduction uses 2^130 = 5 (mod 2^130 - 5).
#include "crypto/aead.h"

#include <algorithm>
#include <cstring>

namespace crypto {
namespace {

using u128 = unsigned __int128;

constexpr uint64_t kMask44 = (uint64_t(1) << 44) - 1;
constexpr uint64_t kMask42 = (uint64_t(1) << 42) - 1;

inline uint64_t load64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

inline void store64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Products of two numbers in 44/44/42-bit limbs, not yet carried. Limb
// products that cross 2^130 come back multiplied by 5; the extra factor 4
// aligns 2^132 with limb 0, hence s = r * 20.
struct Wide {
    u128 d0, d1, d2;
};

inline Wide mulLimbs(uint64_t h0, uint64_t h1, uint64_t h2, uint64_t r0, uint64_t r1, uint64_t r2) {
    const uint64_t s1 = r1 * 20, s2 = r2 * 20;
    return {u128(h0) * r0 + u128(h1) * s2 + u128(h2) * s1,
            u128(h0) * r1 + u128(h1) * r0 + u128(h2) * s2,
            u128(h0) * r2 + u128(h1) * r1 + u128(h2) * r0};
}

// Carries a product back into limbs, partly reduced (h0 may exceed 44 bits
// by a few units; the next multiplication and the final carry absorb that).
inline void carry(const Wide &w, uint64_t &h0, uint64_t &h1, uint64_t &h2) {
    u128 d1 = w.d1, d2 = w.d2;
    uint64_t c = uint64_t(w.d0 >> 44);
    h0 = uint64_t(w.d0) & kMask44;
    d1 += c;
    c = uint64_t(d1 >> 44);
    h1 = uint64_t(d1) & kMask44;
    d2 += c;
    c = uint64_t(d2 >> 42);
    h2 = uint64_t(d2) & kMask42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += c;
}

} // namespace

Poly1305::Poly1305(const uint8_t *key32) {
    const uint64_t t0 = load64(key32);
    const uint64_t t1 = load64(key32 + 8);
    // r with the clamping of the standard (r &= 0x0ffffffc0ffffffc0ffffffc0fffffff).
    r_[0] = t0 & 0xffc0fffffffULL;
    r_[1] = ((t0 >> 44) | (t1 << 20)) & 0xfffffc0ffffULL;
    r_[2] = (t1 >> 24) & 0x00ffffffc0fULL;
    carry(mulLimbs(r_[0], r_[1], r_[2], r_[0], r_[1], r_[2]), rr_[0], rr_[1], rr_[2]);
    pad_[0] = load64(key32 + 16);
    pad_[1] = load64(key32 + 24);
}

void Poly1305::blocks(const uint8_t *data, size_t length, uint64_t hibit) {
    const uint64_t r0 = r_[0], r1 = r_[1], r2 = r_[2];
    uint64_t h0 = h_[0], h1 = h_[1], h2 = h_[2];
    // Two blocks per step: h = (h + m1) * r^2 + m2 * r, one carry chain.
    for (; length >= 32; data += 32, length -= 32) {
        const uint64_t a0 = load64(data), a1 = load64(data + 8);
        const uint64_t b0 = load64(data + 16), b1 = load64(data + 24);
        h0 += a0 & kMask44;
        h1 += ((a0 >> 44) | (a1 << 20)) & kMask44;
        h2 += ((a1 >> 24) & kMask42) | hibit;
        const uint64_t m0 = b0 & kMask44;
        const uint64_t m1 = ((b0 >> 44) | (b1 << 20)) & kMask44;
        const uint64_t m2 = ((b1 >> 24) & kMask42) | hibit;
        const Wide x = mulLimbs(h0, h1, h2, rr_[0], rr_[1], rr_[2]);
        const Wide y = mulLimbs(m0, m1, m2, r0, r1, r2);
        carry({x.d0 + y.d0, x.d1 + y.d1, x.d2 + y.d2}, h0, h1, h2);
    }
    for (; length >= 16; data += 16, length -= 16) {
        const uint64_t t0 = load64(data);
        const uint64_t t1 = load64(data + 8);
        h0 += t0 & kMask44;
        h1 += ((t0 >> 44) | (t1 << 20)) & kMask44;
        h2 += ((t1 >> 24) & kMask42) | hibit;
        carry(mulLimbs(h0, h1, h2, r0, r1, r2), h0, h1, h2);
    }
    h_[0] = h0;
    h_[1] = h1;
    h_[2] = h2;
}

void Poly1305::update(const uint8_t *data, size_t length) {
    constexpr uint64_t kFullBlockBit = uint64_t(1) << 40; // 2^128 in limb 2
    if (bufLen_ > 0) {
        size_t take = std::min(length, sizeof buf_ - bufLen_);
        std::memcpy(buf_ + bufLen_, data, take);
        bufLen_ += take;
        data += take;
        length -= take;
        if (bufLen_ < sizeof buf_) return;
        blocks(buf_, sizeof buf_, kFullBlockBit);
        bufLen_ = 0;
    }
    const size_t whole = length & ~size_t(15);
    if (whole > 0) blocks(data, whole, kFullBlockBit);
    data += whole;
    length -= whole;
    if (length > 0) {
        std::memcpy(buf_, data, length);
        bufLen_ = length;
    }
}

void Poly1305::finish(uint8_t *tag16) {
    if (bufLen_ > 0) {
        // A short last block gets a 1 byte behind its data instead of 2^128.
        buf_[bufLen_] = 1;
        std::memset(buf_ + bufLen_ + 1, 0, sizeof buf_ - bufLen_ - 1);
        blocks(buf_, sizeof buf_, 0);
        bufLen_ = 0;
    }
    uint64_t h0 = h_[0], h1 = h_[1], h2 = h_[2];

    // Carry fully.
    uint64_t c = h1 >> 44;
    h1 &= kMask44;
    h2 += c;
    c = h2 >> 42;
    h2 &= kMask42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += c;
    c = h1 >> 44;
    h1 &= kMask44;
    h2 += c;
    c = h2 >> 42;
    h2 &= kMask42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += c;

    // g = h + 5 - 2^130; take g when it did not go below zero (h >= p).
    uint64_t g0 = h0 + 5;
    c = g0 >> 44;
    g0 &= kMask44;
    uint64_t g1 = h1 + c;
    c = g1 >> 44;
    g1 &= kMask44;
    uint64_t g2 = h2 + c - (uint64_t(1) << 42);
    const uint64_t useG = (g2 >> 63) - 1; // all ones when g2 did not borrow
    h0 = (h0 & ~useG) | (g0 & useG);
    h1 = (h1 & ~useG) | (g1 & useG);
    h2 = (h2 & ~useG) | (g2 & useG);

    // tag = (h + s) mod 2^128
    const uint64_t s0 = pad_[0], s1 = pad_[1];
    h0 += s0 & kMask44;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += (((s0 >> 44) | (s1 << 20)) & kMask44) + c;
    c = h1 >> 44;
    h1 &= kMask44;
    h2 += ((s1 >> 24) & kMask42) + c;
    h2 &= kMask42;

    store64(tag16, h0 | (h1 << 44));
    store64(tag16 + 8, (h1 >> 20) | (h2 << 24));

    // The object holds key material; clear it.
    std::memset(r_, 0, sizeof r_);
    std::memset(rr_, 0, sizeof rr_);
    std::memset(h_, 0, sizeof h_);
    std::memset(pad_, 0, sizeof pad_);
}

void poly1305Auth(uint8_t *tag16, const uint8_t *data, size_t length, const uint8_t *key32) {
    Poly1305 mac(key32);
    if (length > 0) mac.update(data, length);
    mac.finish(tag16);
}

} // namespace crypto
