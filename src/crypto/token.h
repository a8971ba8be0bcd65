// Random access tokens for sharing between an instance, its relay and viewers.
#pragma once

#include <cstddef>
#include <string>

namespace crypto {

// `n` random bytes from the system random source, as standard base64 with
// padding (4 * ceil(n / 3) characters).
std::string randomToken(size_t n);

// Standard base64 (RFC 4648 section 4) with "=" padding.
std::string base64Encode(const void *data, size_t length);

} // namespace crypto
