// Known-answer self-test of the crypto code, run by --selftest.
#pragma once

#include <array>
#include <cstdint>

namespace crypto {

// Expected answers the self-test compares against.
struct SelftestVectors {
    std::array<uint8_t, 32> sha256Abc;   // SHA-256("abc")
    std::array<uint8_t, 114> aeadCipher; // RFC 8439 section 2.8.2 ciphertext
    std::array<uint8_t, 16> aeadTag;     // and its tag
};

// The stored expected answers.
const SelftestVectors &selftestVectors();

// True when SHA-256, the AEAD known answer, a seal/open round trip and a
// wrong-key refusal all pass.
bool selftest();

// The same checks against the given expected answers.
bool selftest(const SelftestVectors &expected);

} // namespace crypto
