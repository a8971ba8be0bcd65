// The crypto self-test passes on this build and notices any wrong byte in
// its stored expected answers.
#include <gtest/gtest.h>

#include "crypto/selftest.h"

namespace {

TEST(CryptoSelftest, Passes) {
    EXPECT_TRUE(crypto::selftest());
}

TEST(CryptoSelftest, FailsWhenAnyExpectedByteIsWrong) {
    const crypto::SelftestVectors good = crypto::selftestVectors();
    auto check = [&](auto member, const char *what) {
        for (size_t i = 0; i < (good.*member).size(); ++i) {
            crypto::SelftestVectors bad = good;
            (bad.*member)[i] ^= 0x01;
            EXPECT_FALSE(crypto::selftest(bad)) << what << " byte " << i;
        }
    };
    check(&crypto::SelftestVectors::sha256Abc, "sha256");
    check(&crypto::SelftestVectors::aeadCipher, "ciphertext");
    check(&crypto::SelftestVectors::aeadTag, "tag");
    EXPECT_TRUE(crypto::selftest(good));
}

} // namespace
