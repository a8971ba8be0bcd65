// SHA-256: published known answers and padding boundaries, cross-checked
// against OpenSSL.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include "crypto/sha256.h"
#include "crypto_test_util.h"
#include "support/test_files.h"

using namespace cryptotest;

namespace {

std::string hexOf(const crypto::Digest &d) {
    return toHex(d.data(), d.size());
}

TEST(Sha256, ReferenceVectors) {
    std::string md;
    ASSERT_TRUE(testfiles::readVector("known-answers.md", md));
    // Entries of the form: - "message" ... → digest (the digest may wrap
    // onto the next line).
    int found = 0;
    for (size_t pos = md.find("- \""); pos != std::string::npos; pos = md.find("- \"", pos + 1)) {
        const size_t end = md.find('"', pos + 3);
        const size_t arrow = md.find("→", end);
        ASSERT_NE(arrow, std::string::npos);
        const size_t hex = md.find_first_of("0123456789abcdef", arrow + 3);
        const std::string message = md.substr(pos + 3, end - pos - 3);
        SCOPED_TRACE(message);
        EXPECT_EQ(hexOf(crypto::sha256(message)), md.substr(hex, 64));
        ++found;
    }
    EXPECT_EQ(found, 3); // "abc", "", and the 56-byte message
}

TEST(Sha256, MillionAs) {
    // FIPS 180-4 / RFC 6234 long message: one million "a".
    const std::string message(1000000, 'a');
    EXPECT_EQ(hexOf(crypto::sha256(message)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, MatchesOpenSslAcrossPaddingBoundaries) {
    // Lengths around 55/56/64 bytes exercise the one- and two-block padding.
    std::mt19937_64 rng(1);
    for (size_t n = 0; n <= 300; ++n) {
        const std::string data = randomBytes(rng, n);
        uint8_t ref[32];
        SHA256(reinterpret_cast<const uint8_t *>(data.data()), n, ref);
        ASSERT_EQ(hexOf(crypto::sha256(data.data(), n)), toHex(ref, 32)) << "length " << n;
    }
}

TEST(Sha256, NullDataWithZeroLengthIsTheEmptyDigest) {
    EXPECT_EQ(crypto::sha256(nullptr, 0), crypto::sha256(std::string_view()));
}

TEST(Sha256, TokenBytesAreHashedExactlyAsStored) {
    // No trimming or re-encoding: a trailing blank or newline changes the key.
    EXPECT_NE(crypto::sha256("token"), crypto::sha256("token "));
    EXPECT_NE(crypto::sha256("token"), crypto::sha256("token\n"));
    const std::string withNul("to\0ken", 6);
    EXPECT_NE(crypto::sha256(withNul), crypto::sha256("to"));
}

} // namespace
