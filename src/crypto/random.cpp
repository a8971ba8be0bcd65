// libgcrypt's set-up and random sources. The library seeds itself from the
// operating system (getrandom on Linux, the system's generator on Windows);
// it ends the process rather than hand out bytes when that fails.
#include "crypto/random.h"

#include <gcrypt.h>

namespace crypto {

bool libraryReady(std::string &error) {
    // Runs once; the function-local static makes the set-up thread-safe, as
    // the library asks of its first call.
    static const bool ready = [] {
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return true;
        if (!gcry_check_version(GCRYPT_VERSION)) return false;
        // tarn keeps no long-lived secrets worth locked pages; without
        // secure memory the library needs no mlock and no extra privilege.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    if (!ready) {
        const char *have = gcry_check_version(nullptr);
        error = std::string("libgcrypt ") + (have ? have : "?") + " is older than " +
                GCRYPT_VERSION + ", the version tarn was built with";
    }
    return ready;
}

bool nonceRandom(void *out, size_t length, std::string &error) {
    if (!libraryReady(error)) return false;
    if (length > 0) gcry_create_nonce(out, length);
    return true;
}

bool strongRandom(void *out, size_t length, std::string &error) {
    if (!libraryReady(error)) return false;
    if (length > 0) gcry_randomize(out, length, GCRY_STRONG_RANDOM);
    return true;
}

} // namespace crypto
