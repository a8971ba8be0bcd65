// The crypto library's function table: loaded by name at run time, and what
// a missing library, or one without the functions, gives instead.
#include <gtest/gtest.h>

#include <string>

#include "crypto/library.h"
#include "crypto_test_util.h"

namespace {

// Loads the crypto library by name into a table of function pointers and checks both outcomes. A
// failed load must return false with a message and leave the caller's table empty; a good one must
// fill each entry. The table shared by the process, which crypto::gcrypt hands out, is compared
// with a second one loaded separately, and one function is then called through the table.
TEST(GcryptLoad, AMissingLibraryOrFunctionIsAnErrorAndLeavesTheTable) {
    const struct Case {
        const char *name, *reason;
    } cases[] = {
        {"libgcrypt-absent.so.20", "libgcrypt-absent.so.20: cannot open shared object file"},
        // A library that is there but is not libgcrypt (zlib, which tarn
        // links anyway).
        {"libz.so.1", "libz.so.1 has no gcry_check_version"},
    };
    for (const Case &c : cases) {
        // A new table for each case, so that an entry filled by one load cannot be mistaken for
        // the work of another.
        crypto::GcryptTable table;
        std::string error;
        EXPECT_FALSE(crypto::loadGcrypt(c.name, table, error)) << c.name;
        // rfind with position 0 can match only at the start, so this tests for the prefix.
        EXPECT_EQ(error.rfind("libgcrypt could not be loaded: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The second case gets as far as opening a library, so the first and the last listed entry
        // are both looked at to notice a table that was filled in part.
        EXPECT_EQ(table.checkVersion, nullptr) << c.name;
        EXPECT_EQ(table.randomize, nullptr) << c.name;
    }
}

TEST(GcryptLoad, TheProcessTableHoldsTheLibrarysFunctions) {
    std::string error;
    const crypto::GcryptTable *process = crypto::gcrypt(error);
    ASSERT_NE(process, nullptr) << error;
    crypto::GcryptTable t;
    ASSERT_TRUE(crypto::loadGcrypt(crypto::kGcryptLibrary, t, error)) << error;
    // The functions have different signatures; casting them to plain pointers lets one array hold
    // them and one loop check them.
    const void *const loaded[] = {
        reinterpret_cast<const void *>(t.checkVersion),
        reinterpret_cast<const void *>(t.control),
        reinterpret_cast<const void *>(t.cipherOpen),
        reinterpret_cast<const void *>(t.cipherClose),
        reinterpret_cast<const void *>(t.cipherSetKey),
        reinterpret_cast<const void *>(t.cipherSetIv),
        reinterpret_cast<const void *>(t.cipherAuthenticate),
        reinterpret_cast<const void *>(t.cipherEncrypt),
        reinterpret_cast<const void *>(t.cipherDecrypt),
        reinterpret_cast<const void *>(t.cipherGetTag),
        reinterpret_cast<const void *>(t.cipherCheckTag),
        reinterpret_cast<const void *>(t.mdHashBuffer),
        reinterpret_cast<const void *>(t.createNonce),
        reinterpret_cast<const void *>(t.randomize),
    };
    // Must keep the same order as the array above, because the loop compares the two by index.
    const void *const held[] = {
        reinterpret_cast<const void *>(process->checkVersion),
        reinterpret_cast<const void *>(process->control),
        reinterpret_cast<const void *>(process->cipherOpen),
        reinterpret_cast<const void *>(process->cipherClose),
        reinterpret_cast<const void *>(process->cipherSetKey),
        reinterpret_cast<const void *>(process->cipherSetIv),
        reinterpret_cast<const void *>(process->cipherAuthenticate),
        reinterpret_cast<const void *>(process->cipherEncrypt),
        reinterpret_cast<const void *>(process->cipherDecrypt),
        reinterpret_cast<const void *>(process->cipherGetTag),
        reinterpret_cast<const void *>(process->cipherCheckTag),
        reinterpret_cast<const void *>(process->mdHashBuffer),
        reinterpret_cast<const void *>(process->createNonce),
        reinterpret_cast<const void *>(process->randomize),
    };
    // A function added to the table changes its size and stops the build until it is listed: 14
    // pointers of 8 bytes make 112 on a 64-bit platform. The second array has to grow with the
    // first, as the loop takes its bound from the first alone.
    static_assert(sizeof loaded == sizeof(crypto::GcryptTable), "every entry listed");
    for (size_t i = 0; i < std::size(loaded); ++i) {
        // Checked apart from the comparison, since two null entries would count as equal.
        EXPECT_NE(loaded[i], nullptr) << "entry " << i;
        EXPECT_EQ(loaded[i], held[i]) << "entry " << i;
    }
    // A known answer through the table: SHA-256("abc") (FIPS 180-2, B.1).
    uint8_t digest[32];
    // Matching addresses do not show that an entry was bound to the right function; a digest known
    // in advance does.
    t.mdHashBuffer(GCRY_MD_SHA256, digest, "abc", 3);
    EXPECT_EQ(cryptotest::toHex(digest, sizeof digest),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
