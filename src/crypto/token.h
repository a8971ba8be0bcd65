// Random access tokens for sharing between an instance, its relay and viewers.
#pragma once

#include <cstddef>
#include <string>

#include "crypto/random.h"

namespace crypto {

// `n` bytes from `random` as standard base64 with padding (4 * ceil(n / 3)
// characters) in `token`. False with a message, `token` untouched, when the
// random source fails: a token is a secret, so there is no fallback.
bool randomToken(size_t n, std::string &token, std::string &error,
                 RandomSource random = strongRandom);

// Standard base64 (RFC 4648 section 4) with "=" padding.
std::string base64Encode(const void *data, size_t length);

} // namespace crypto
