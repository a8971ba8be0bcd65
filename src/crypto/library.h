// The libgcrypt functions the crypto code calls, as one table. On Linux the
// library is loaded at the first crypto call (dlopen), so that a monitor
// that never pushes, relays or makes a token does not map it at all; on
// Windows the table holds the functions of the linked DLL.
#pragma once

#include <gcrypt.h>

#include <string>

namespace crypto {

struct GcryptTable {
    decltype(&gcry_check_version) checkVersion = nullptr;
    decltype(&gcry_control) control = nullptr;
    decltype(&gcry_cipher_open) cipherOpen = nullptr;
    decltype(&gcry_cipher_close) cipherClose = nullptr;
    decltype(&gcry_cipher_setkey) cipherSetKey = nullptr;
    decltype(&gcry_cipher_setiv) cipherSetIv = nullptr;
    decltype(&gcry_cipher_authenticate) cipherAuthenticate = nullptr;
    decltype(&gcry_cipher_encrypt) cipherEncrypt = nullptr;
    decltype(&gcry_cipher_decrypt) cipherDecrypt = nullptr;
    decltype(&gcry_cipher_gettag) cipherGetTag = nullptr;
    decltype(&gcry_cipher_checktag) cipherCheckTag = nullptr;
    decltype(&gcry_md_hash_buffer) mdHashBuffer = nullptr;
    decltype(&gcry_create_nonce) createNonce = nullptr;
    decltype(&gcry_randomize) randomize = nullptr;
};

// The library file the process loads (Linux: the versioned soname, which
// the Debian package depends on by name).
extern const char *const kGcryptLibrary;

// Fills every entry of `table` from the library `name` (Linux: opened with
// dlopen and kept open). Only fills the table: the library's set-up is
// gcrypt()'s. False with "libgcrypt could not be loaded: <reason>" when the
// file cannot be loaded or lacks one of the functions; `table` is then left
// as it was. On Windows the linked DLL's functions, whatever the name.
bool loadGcrypt(const char *name, GcryptTable &table, std::string &error);

// The process's table, loaded from kGcryptLibrary and the library set up
// (version check, no secure memory, initialisation finished) at the first
// call; later calls only report the outcome. Null with a message when the
// library cannot be loaded or is older than the headers tarn was built with.
const GcryptTable *gcrypt(std::string &error);

} // namespace crypto
