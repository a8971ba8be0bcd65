// libgcrypt on Linux: opened at run time. The program does not link it, so
// that starting tarn maps neither it nor libgpg-error (which it loads in
// turn) until a crypto call needs them.
#include <dlfcn.h>

#include <string>

#include "crypto/library.h"

namespace crypto {

// Soname 20 is the ABI of the 1.x headers tarn builds with.
const char *const kGcryptLibrary = "libgcrypt.so.20";

namespace {

template <class F> bool symbol(void *lib, const char *name, F &slot, std::string &missing) {
    void *sym = dlsym(lib, name);
    if (!sym) {
        if (missing.empty()) missing = name;
        return false;
    }
    slot = reinterpret_cast<F>(sym);
    return true;
}

} // namespace

bool loadGcrypt(const char *name, GcryptTable &table, std::string &error) {
    void *lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // dlopen reports its failure as a text, not as an error number.
        const char *why = dlerror();
        error = std::string("libgcrypt could not be loaded: ") + (why ? why : name);
        return false;
    }
    GcryptTable t;
    std::string missing;
    bool ok = symbol(lib, "gcry_check_version", t.checkVersion, missing);
    ok &= symbol(lib, "gcry_control", t.control, missing);
    ok &= symbol(lib, "gcry_cipher_open", t.cipherOpen, missing);
    ok &= symbol(lib, "gcry_cipher_close", t.cipherClose, missing);
    ok &= symbol(lib, "gcry_cipher_setkey", t.cipherSetKey, missing);
    ok &= symbol(lib, "gcry_cipher_setiv", t.cipherSetIv, missing);
    ok &= symbol(lib, "gcry_cipher_authenticate", t.cipherAuthenticate, missing);
    ok &= symbol(lib, "gcry_cipher_encrypt", t.cipherEncrypt, missing);
    ok &= symbol(lib, "gcry_cipher_decrypt", t.cipherDecrypt, missing);
    ok &= symbol(lib, "gcry_cipher_gettag", t.cipherGetTag, missing);
    ok &= symbol(lib, "gcry_cipher_checktag", t.cipherCheckTag, missing);
    ok &= symbol(lib, "gcry_md_hash_buffer", t.mdHashBuffer, missing);
    ok &= symbol(lib, "gcry_create_nonce", t.createNonce, missing);
    ok &= symbol(lib, "gcry_randomize", t.randomize, missing);
    if (!ok) {
        error = std::string("libgcrypt could not be loaded: ") + name + " has no " + missing;
        dlclose(lib);
        return false;
    }
    // The library stays loaded for the rest of the process: the table points
    // into it.
    table = t;
    return true;
}

} // namespace crypto
