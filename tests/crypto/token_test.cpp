// Random tokens, base64, and the fallbacks used when the random source fails.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#ifdef __linux__
#include "crypto/platform/linux/system_random.h"
#endif
#include "crypto/random.h"
#include "crypto/seal.h"
#include "crypto/token.h"

namespace {

struct Token : ::testing::Test {
    void TearDown() override { crypto::resetCryptoForTests(); }
};

bool failingSource(void *, size_t) {
    return false;
}

bool isBase64(const std::string &s) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t pad = s.find('=');
    if (pad != std::string::npos && s.find_first_not_of('=', pad) != std::string::npos)
        return false;
    return s.substr(0, pad).find_first_not_of(kAlphabet) == std::string::npos;
}

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto &c : cases) EXPECT_EQ(crypto::base64Encode(c.in, strlen(c.in)), c.out) << c.in;
}

TEST(Base64, HighBytesUseTheLastCharacters) {
    const unsigned char all[] = {0xff, 0xff, 0xff, 0xfb, 0xef, 0xbe};
    EXPECT_EQ(crypto::base64Encode(all, sizeof all), "////++++");
}

TEST_F(Token, TokenLengthsAndPadding) {
    struct Case {
        size_t bytes;
        size_t chars;
        size_t padding;
    } cases[] = {{0, 0, 0}, {1, 4, 2}, {2, 4, 1}, {3, 4, 0}, {24, 32, 0}, {25, 36, 2}};
    for (const auto &c : cases) {
        const std::string t = crypto::randomToken(c.bytes);
        EXPECT_EQ(t.size(), c.chars) << c.bytes;
        EXPECT_TRUE(isBase64(t)) << t;
        const size_t pad = t.size() - std::min(t.size(), t.find('='));
        EXPECT_EQ(pad, c.padding) << t;
    }
}

TEST_F(Token, TokensDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) seen.insert(crypto::randomToken(24));
    EXPECT_EQ(seen.size(), 50u);
}

TEST_F(Token, FailingSourceFallsBackToClockMix) {
    crypto::setRandomSource(failingSource);
    const std::string a = crypto::randomToken(48);
    const std::string b = crypto::randomToken(48);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_TRUE(isBase64(a));
    // The clock is read anew for every byte, so two tokens are not equal.
    EXPECT_NE(a, b);
}

TEST_F(Token, NonceSeedFallbackRepeatsClockXorAddress) {
    crypto::setRandomSource(failingSource);
    std::array<uint8_t, 16> seed{};
    const auto before = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    crypto::fillNonceSeed(seed);
    const auto after = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | seed[size_t(i)];
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(seed[i], seed[i + 8]);
    const uint64_t clock = v ^ uint64_t(reinterpret_cast<uintptr_t>(&seed));
    EXPECT_GE(clock, before);
    EXPECT_LE(clock, after);
}

TEST_F(Token, NonceSeedUsesTheRandomSource) {
    crypto::setRandomSource([](void *out, size_t n) {
        memset(out, 0x5a, n);
        return true;
    });
    std::array<uint8_t, 16> seed{};
    crypto::fillNonceSeed(seed);
    for (uint8_t b : seed) EXPECT_EQ(b, 0x5a);
}

#ifdef __linux__
// The fallback of the Linux source (getrandom missing or filtered).
TEST(SystemRandom, DeviceFileReadsFill) {
    std::vector<uint8_t> a(4096), b(4096);
    ASSERT_TRUE(crypto::readUrandom(a.data(), a.size()));
    ASSERT_TRUE(crypto::readUrandom(b.data(), b.size()));
    EXPECT_NE(a, b);
    EXPECT_TRUE(crypto::readUrandom(nullptr, 0));
}
#endif

TEST(SystemRandom, FillsLargeBuffers) {
    // More than one getrandom call's worth, and not all zero.
    std::vector<uint8_t> buf(40 << 20);
    ASSERT_TRUE(crypto::systemRandom(buf.data(), buf.size()));
    size_t zeros = 0;
    for (size_t i = buf.size() - 4096; i < buf.size(); ++i) zeros += buf[i] == 0;
    EXPECT_LT(zeros, 100u);
}

} // namespace
