// SHA-256 (FIPS 180-4), from libgcrypt. Used for the push key derived from
// a token text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace crypto {

using Digest = std::array<uint8_t, 32>;

// Digest of `length` bytes at `data` (`data` may be null when length is 0).
// Needs the library: while libraryReady() fails the digest is all zero
// bytes. A key derived from a token checks libraryReady first; a zero key
// would open nothing anyway, since sealing and opening fail then too.
Digest sha256(const void *data, size_t length);
// Digest of the text's bytes exactly as stored.
Digest sha256(std::string_view text);

} // namespace crypto
