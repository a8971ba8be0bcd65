// The Linux random source's fallback, open to the tests.
#pragma once

#include <cstddef>

namespace crypto {

// Fills `length` bytes from /dev/urandom. False when it cannot be read.
bool readUrandom(void *out, size_t length);

} // namespace crypto
