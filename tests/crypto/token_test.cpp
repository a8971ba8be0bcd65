// Random tokens, base64, and the library's random sources.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "crypto/random.h"
#include "crypto/token.h"

namespace {

// Checks base64 output against fixed pairs, then checks that a token is the base64 of whatever
// bytes its random source delivers. The token() helper draws from the library's default source,
// while tests that need known bytes or a failure pass their own source as the last argument. Such
// a source fills n bytes at out and returns true, or sets error and returns false. The last test
// calls the library's two sources directly, without the encoding step.
bool failingSource(void *, size_t, std::string &error) {
    error = "no entropy";
    return false;
}

// A failure is recorded but does not stop the caller, which still gets t back, so later checks on
// that string may fail too.
std::string token(size_t n) {
    std::string t, error;
    EXPECT_TRUE(crypto::randomToken(n, t, error)) << error;
    return t;
}

bool isBase64(const std::string &s) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t pad = s.find('=');
    // From the first '=' on, only more '=' may follow: "Zg==" passes and "Zg=a" does not. The
    // length is not checked here.
    if (pad != std::string::npos && s.find_first_not_of('=', pad) != std::string::npos)
        return false;
    // Without padding, pad is npos and substr takes the whole string.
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
    // The bits of fb ef be regroup into four times 111110, which is 62 or '+'; three ff bytes give
    // 63 or '/' four times.
    const unsigned char all[] = {0xff, 0xff, 0xff, 0xfb, 0xef, 0xbe};
    EXPECT_EQ(crypto::base64Encode(all, sizeof all), "////++++");
}

TEST(Token, TokenLengthsAndPadding) {
    // Every started group of three bytes costs four characters: 25 bytes are eight full groups and
    // one byte over, so 9 * 4 = 36 with two '='.
    struct Case {
        size_t bytes;
        size_t chars;
        size_t padding;
    } cases[] = {{0, 0, 0}, {1, 4, 2}, {2, 4, 1}, {3, 4, 0}, {24, 32, 0}, {25, 36, 2}};
    for (const auto &c : cases) {
        const std::string t = token(c.bytes);
        EXPECT_EQ(t.size(), c.chars) << c.bytes;
        EXPECT_TRUE(isBase64(t)) << t;
        // When there is no '=', find returns npos and min turns it into the size, so the count is
        // 0.
        const size_t pad = t.size() - std::min(t.size(), t.find('='));
        EXPECT_EQ(pad, c.padding) << t;
    }
}

TEST(Token, TokensDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) seen.insert(token(24));
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Token, TokenIsTheBase64OfTheSourcesBytes) {
    auto counting = [](void *out, size_t n, std::string &) {
        auto *p = static_cast<uint8_t *>(out);
        for (size_t i = 0; i < n; ++i) p[i] = uint8_t(i);
        return true;
    };
    std::string t, error;
    ASSERT_TRUE(crypto::randomToken(6, t, error, counting));
    const uint8_t expected[] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(t, crypto::base64Encode(expected, sizeof expected));
}

TEST(Token, FailingSourceGivesNoToken) {
    // A token is a secret: no clock-based stand-in.
    std::string t = "untouched", error;
    // The preset text shows that a failed call leaves the output string alone.
    EXPECT_FALSE(crypto::randomToken(24, t, error, failingSource));
    EXPECT_EQ(t, "untouched");
    EXPECT_NE(error.find("no entropy"), std::string::npos) << error;
    EXPECT_FALSE(crypto::randomToken(24, t, error, nullptr));
    EXPECT_EQ(t, "untouched");
}

TEST(LibraryRandom, SourcesFillLargeBuffersWithFreshBytes) {
    struct Case {
        const char *name;
        crypto::RandomSource source;
    } cases[] = {{"nonce", crypto::nonceRandom}, {"strong", crypto::strongRandom}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> a(1 << 20), b(1 << 20);
        std::string error;
        ASSERT_TRUE(c.source(a.data(), a.size(), error)) << error;
        ASSERT_TRUE(c.source(b.data(), b.size(), error)) << error;
        EXPECT_NE(a, b);
        size_t zeros = 0;
        // The tail is where a source that stopped short would show, since the vector starts out
        // zeroed. Fresh bytes give about 4096 / 256 = 16 zeros there.
        for (size_t i = a.size() - 4096; i < a.size(); ++i) zeros += a[i] == 0;
        EXPECT_LT(zeros, 100u); // about 16 expected
        EXPECT_TRUE(c.source(nullptr, 0, error));
    }
}

} // namespace
