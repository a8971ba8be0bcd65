// SHA-256 (FIPS 180-4). Used for the push key derived from a token text and
// for the per-frame nonces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace crypto {

using Digest = std::array<uint8_t, 32>;

// Digest of `length` bytes at `data` (`data` may be null when length is 0).
Digest sha256(const void *data, size_t length);
// Digest of the text's bytes exactly as stored.
Digest sha256(std::string_view text);

// Incremental form, for callers that hash several pieces.
class Sha256 {
public:
    Sha256();
    void update(const void *data, size_t length);
    Digest finish();

private:
    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> buf_;
    size_t bufLen_ = 0;
    uint64_t total_ = 0;
};

// One compression of a 64-byte block into the eight state words.
void sha256Block(std::array<uint32_t, 8> &h, const uint8_t *block);

} // namespace crypto
