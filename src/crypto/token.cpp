// Random tokens: bytes from a random source, base64-encoded.
#include "crypto/token.h"

#include <cstdint>
#include <vector>

namespace crypto {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Sixty-four symbols and the terminating null: a lost or added character stops the build instead
// of shifting the alphabet.
static_assert(sizeof kBase64 == 65);

} // namespace

std::string base64Encode(const void *data, size_t length) {
    const auto *p = static_cast<const uint8_t *>(data);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes from the top: "Man" is 0x4D616E
        // and gives "TWFu".
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (length - i == 1) {
        // One byte left over: its 8 bits fill two symbols, the second padded with zero bits, so
        // "M" gives "TQ==".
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

bool randomToken(size_t n, std::string &token, std::string &error, RandomSource random) {
    std::vector<uint8_t> bytes(n);
    std::string why;
    if (!random || !random(bytes.data(), n, why)) {
        // A null `random` is not called, so `why` stays empty and the message says "none given".
        error = "no random source: " + (why.empty() ? std::string("none given") : why);
        return false;
    }
    token = base64Encode(bytes.data(), n);
    return true;
}

} // namespace crypto
