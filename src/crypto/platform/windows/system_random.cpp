// The system random source on Windows: RtlGenRandom, exported by
// advapi32 as SystemFunction036.
#include <windows.h>

#include "crypto/random.h"

extern "C" BOOLEAN NTAPI SystemFunction036(PVOID buffer, ULONG length);

namespace crypto {

bool systemRandom(void *out, size_t length) {
    auto *p = static_cast<unsigned char *>(out);
    while (length > 0) {
        const ULONG chunk = length > 0x10000000u ? 0x10000000u : static_cast<ULONG>(length);
        if (!SystemFunction036(p, chunk)) return false;
        p += chunk;
        length -= chunk;
    }
    return true;
}

} // namespace crypto
