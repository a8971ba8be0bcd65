// The system random source behind nonce seeds and tokens, with a hook that
// lets tests simulate its failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crypto {

// The platform seam (crypto/platform/<os>/): fills `length` bytes from the
// system random source (on Linux getrandom, or /dev/urandom where getrandom
// does not exist). False when the source fails; the buffer content is then
// unspecified.
bool systemRandom(void *out, size_t length);

// Fills with the current random source (systemRandom unless a test replaced it).
bool fillRandom(void *out, size_t length);

using RandomSource = bool (*)(void *out, size_t length);

// Replaces the random source; nullptr restores systemRandom.
void setRandomSource(RandomSource source);

// Fills a nonce seed: random bytes, or when the source fails the 8 bytes of
// (system-clock count XOR the seed's address), least significant first, twice.
void fillNonceSeed(std::array<uint8_t, 16> &seed);

// Resets the crypto subsystem's replaceable state for tests (the random
// source). The nonce seed and seal counter are never reset: that could repeat
// a nonce within the process.
void resetCryptoForTests();

} // namespace crypto
