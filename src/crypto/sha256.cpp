#include "crypto/sha256.h"

#include <gcrypt.h>

#include <string>

#include "crypto/random.h"

namespace crypto {

Digest sha256(const void *data, size_t length) {
    // The library's set-up only fails when its version is older than the one
    // built against; the hash itself has no failure path.
    std::string ignored;
    libraryReady(ignored);
    Digest out{};
    static const uint8_t kEmpty = 0;
    gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), length > 0 ? data : &kEmpty, length);
    return out;
}

Digest sha256(std::string_view text) {
    return sha256(text.data(), text.size());
}

} // namespace crypto
