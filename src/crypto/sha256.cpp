#include "crypto/sha256.h"

#include <string>

#include "crypto/library.h"

namespace crypto {

Digest sha256(const void *data, size_t length) {
    // The hash has no failure path of its own; without the library there
    // is no digest to give (see the header).
    std::string ignored;
    const GcryptTable *g = gcrypt(ignored);
    Digest out{};
    if (!g) return out;
    static const uint8_t kEmpty = 0;
    g->mdHashBuffer(GCRY_MD_SHA256, out.data(), length > 0 ? data : &kEmpty, length);
    return out;
}

Digest sha256(std::string_view text) {
    return sha256(text.data(), text.size());
}

} // namespace crypto
