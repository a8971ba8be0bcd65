// ChaCha20 block function and keystream (RFC 8439 sections 2.3 and 2.4).
#include "crypto/aead.h"

#include <cstring>

namespace crypto {
namespace {

// n must lie between 1 and 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit word. The rounds pass 16, 12, 8 and 7.
inline uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Built byte by byte, so neither the alignment of p nor the byte order of the host matters: 65 78
// 70 61 (hex) loads as 0x61707865.
inline uint32_t load32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Four consecutive blocks at once: lane j of every vector belongs to block
// counter + j. The compiler maps the 4 x 32-bit vectors onto SSE2 or NEON.
typedef uint32_t Lanes __attribute__((vector_size(16)));

inline Lanes rotl(Lanes x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The quarter round, for single words and for four blocks' lanes alike.
template <typename Word> inline void quarterRound(Word &a, Word &b, Word &c, Word &d) {
    a += b;
    d = rotl(d ^ a, 16);
    c += d;
    b = rotl(b ^ c, 12);
    a += b;
    d = rotl(d ^ a, 8);
    c += d;
    b = rotl(b ^ c, 7);
}

// Writes the same 256 bytes as four chachaBlock calls with counters in[12] to in[12] + 3. The
// input state is not advanced; the caller adds 4 to the counter.
void chachaBlock4(const ChachaState &in, uint8_t *out256) {
    Lanes x[16], start[16];
    for (int i = 0; i < 16; ++i) x[i] = Lanes{in[i], in[i], in[i], in[i]};
    x[12] += Lanes{0, 1, 2, 3}; // the block counter wraps like the scalar one
    // Copied after the lane offsets are added, so that the final addition gives each block its own
    // counter; adding in[12] instead would spoil lanes 1 to 3.
    for (int i = 0; i < 16; ++i) start[i] = x[i];
    for (int i = 0; i < 10; ++i) {
        // Ten passes of four column and four diagonal quarter rounds make the 20 rounds.
        quarterRound(x[0], x[4], x[8], x[12]);
        quarterRound(x[1], x[5], x[9], x[13]);
        quarterRound(x[2], x[6], x[10], x[14]);
        quarterRound(x[3], x[7], x[11], x[15]);
        quarterRound(x[0], x[5], x[10], x[15]);
        quarterRound(x[1], x[6], x[11], x[12]);
        quarterRound(x[2], x[7], x[8], x[13]);
        quarterRound(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i) x[i] += start[i];
    // Turns the lanes back into consecutive blocks: word 2 of block 1 lands at byte 64 + 8 = 72.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 16; ++i) store32(out256 + 64 * j + 4 * i, x[i][j]);
}

// out = in XOR key, 8 bytes at a time.
inline void xorBytes(uint8_t *out, const uint8_t *in, const uint8_t *key, size_t n) {
    size_t i = 0;
    // memcpy allows unaligned pointers, and both inputs are read before the write, so out may
    // equal in. For 20 bytes this loop runs twice and the next handles the last 4.
    for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, in + i, 8);
        std::memcpy(&b, key + i, 8);
        a ^= b;
        std::memcpy(out + i, &a, 8);
    }
    for (; i < n; ++i) out[i] = in[i] ^ key[i];
}

} // namespace

void chachaInit(ChachaState &state, const Key &key, const uint8_t *nonce, uint32_t counter) {
    // "expand 32-byte k"
    state[0] = 0x61707865;
    state[1] = 0x3320646e;
    state[2] = 0x79622d32;
    state[3] = 0x6b206574;
    for (int i = 0; i < 8; ++i) state[4 + i] = load32(key.data() + 4 * i);
    state[12] = counter;
    for (int i = 0; i < 3; ++i) state[13 + i] = load32(nonce + 4 * i);
}

void chachaBlock(const ChachaState &in, uint8_t *out64) {
    ChachaState x = in;
    for (int i = 0; i < 10; ++i) {
        quarterRound(x[0], x[4], x[8], x[12]);
        quarterRound(x[1], x[5], x[9], x[13]);
        quarterRound(x[2], x[6], x[10], x[14]);
        quarterRound(x[3], x[7], x[11], x[15]);
        quarterRound(x[0], x[5], x[10], x[15]);
        quarterRound(x[1], x[6], x[11], x[12]);
        quarterRound(x[2], x[7], x[8], x[13]);
        quarterRound(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i) store32(out64 + 4 * i, x[i] + in[i]);
}

// Encrypts and decrypts alike. 300 bytes take one four-block step and 44 bytes of a single block;
// the rest of that block is dropped.
void chachaXor(const Key &key, const uint8_t *nonce, uint32_t counter, const uint8_t *in,
               uint8_t *out, size_t length) {
    ChachaState state;
    chachaInit(state, key, nonce, counter);
    uint8_t block[256];
    while (length >= 256) {
        chachaBlock4(state, block);
        // The counter wraps silently at 2^32 and the keystream would then repeat, so callers must
        // bound the length.
        state[12] += 4;
        xorBytes(out, in, block, 256);
        in += 256;
        out += 256;
        length -= 256;
    }
    while (length > 0) {
        chachaBlock(state, block);
        ++state[12];
        const size_t n = length < 64 ? length : 64;
        xorBytes(out, in, block, n);
        in += n;
        out += n;
        length -= n;
    }
}

} // namespace crypto
