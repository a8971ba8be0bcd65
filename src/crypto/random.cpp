// libgcrypt's set-up and random sources. The library seeds itself from the
// operating system (getrandom on Linux, the system's generator on Windows);
// it ends the process rather than hand out bytes when that fails.
#include "crypto/random.h"

#include <mutex>

#include "crypto/library.h"

namespace crypto {

const GcryptTable *gcrypt(std::string &error) {
    // The loaded library is process-wide as libgcrypt's own one-time
    // initialisation is: the table and the outcome are set once, by the
    // first caller on any thread (std::call_once), and only read after.
    static GcryptTable table;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        GcryptTable t;
        if (!loadGcrypt(kGcryptLibrary, t, failure)) return;
        if (!t.control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            if (!t.checkVersion(GCRYPT_VERSION)) {
                const char *have = t.checkVersion(nullptr);
                failure = std::string("libgcrypt ") + (have ? have : "?") + " is older than " +
                          GCRYPT_VERSION + ", the version tarn was built with";
                return;
            }
            // tarn keeps no long-lived secrets worth locked pages; without
            // secure memory the library needs no mlock and no extra
            // privilege.
            t.control(GCRYCTL_DISABLE_SECMEM, 0);
            t.control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        table = t;
    });
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    return &table;
}

bool libraryReady(std::string &error) {
    return gcrypt(error) != nullptr;
}

bool nonceRandom(void *out, size_t length, std::string &error) {
    const GcryptTable *g = gcrypt(error);
    if (!g) return false;
    if (length > 0) g->createNonce(out, length);
    return true;
}

bool strongRandom(void *out, size_t length, std::string &error) {
    const GcryptTable *g = gcrypt(error);
    if (!g) return false;
    if (length > 0) g->randomize(out, length, GCRY_STRONG_RANDOM);
    return true;
}

} // namespace crypto
