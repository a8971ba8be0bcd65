// Random bytes for nonces and tokens, from libgcrypt, and the library's
// one-time set-up that every crypto function runs first.
#pragma once

#include <cstddef>
#include <string>

namespace crypto {

// Loads libgcrypt and sets it up once per process (version check, no secure
// memory, initialisation finished); later calls only report the outcome.
// False with a message when the library cannot be loaded or used.
bool libraryReady(std::string &error);

// A source of random bytes: fills `length` bytes at `out`, or returns false
// with a short message when it cannot. Callers that need random bytes take
// one, so that tests can hand in a failing source.
using RandomSource = bool (*)(void *out, size_t length, std::string &error);

// libgcrypt's nonce generator: unpredictable, public values (frame nonces).
bool nonceRandom(void *out, size_t length, std::string &error);

// libgcrypt's strong random source: secret values (tokens).
bool strongRandom(void *out, size_t length, std::string &error);

} // namespace crypto
