// libgcrypt on Windows: the DLL shipped beside tarn.exe is linked, and the
// table holds its functions.
#include <string>

#include "crypto/library.h"

namespace crypto {

const char *const kGcryptLibrary = "libgcrypt-20.dll";

bool loadGcrypt(const char *, GcryptTable &table, std::string &) {
    table.checkVersion = gcry_check_version;
    table.control = gcry_control;
    table.cipherOpen = gcry_cipher_open;
    table.cipherClose = gcry_cipher_close;
    table.cipherSetKey = gcry_cipher_setkey;
    table.cipherSetIv = gcry_cipher_setiv;
    table.cipherAuthenticate = gcry_cipher_authenticate;
    table.cipherEncrypt = gcry_cipher_encrypt;
    table.cipherDecrypt = gcry_cipher_decrypt;
    table.cipherGetTag = gcry_cipher_gettag;
    table.cipherCheckTag = gcry_cipher_checktag;
    table.mdHashBuffer = gcry_md_hash_buffer;
    table.createNonce = gcry_create_nonce;
    table.randomize = gcry_randomize;
    return true;
}

} // namespace crypto
