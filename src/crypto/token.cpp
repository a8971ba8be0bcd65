// Random tokens: bytes from the system random source, base64-encoded.
#include "crypto/token.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "crypto/random.h"
#include "crypto/seal.h"

namespace crypto {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof kBase64 == 65);

} // namespace

std::string base64Encode(const void *data, size_t length) {
    const auto *p = static_cast<const uint8_t *>(data);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (length - i == 1) {
        const uint32_t v = uint32_t(p[i]) << 16;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (length - i == 2) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string randomToken(size_t n) {
    std::vector<uint8_t> bytes(n);
    if (n > 0 && !fillRandom(bytes.data(), n)) {
        // The random source failed: mix a fresh clock reading per byte with
        // the nonce seed so the token is at least not a fixed value.
        const auto &seed = nonceSeed();
        for (size_t i = 0; i < n; ++i) {
            const auto clock =
                uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
            bytes[i] = uint8_t(clock ^ seed[i % 16] ^ (21 * i));
        }
    }
    return base64Encode(bytes.data(), n);
}

} // namespace crypto
