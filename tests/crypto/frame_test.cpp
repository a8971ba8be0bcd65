// Sealed frames: layout, nonce scheme, tamper and wrong-key refusal, and
// interoperability with OpenSSL's ChaCha20-Poly1305 in both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "crypto/seal.h"
#include "crypto/sha256.h"
#include "crypto_test_util.h"

using namespace cryptotest;

namespace {

const uint8_t *bytes(const std::string &s) {
    return reinterpret_cast<const uint8_t *>(s.data());
}

TEST(Frame, LayoutAndEmptyPlaintext) {
    const crypto::Key key = crypto::sha256("frame-token");
    struct Case {
        size_t length;
    } cases[] = {{0}, {1}, {15}, {16}, {17}, {64}, {1000}};
    std::mt19937_64 rng(10);
    for (const auto &c : cases) {
        const std::string plain = randomBytes(rng, c.length);
        std::string frame = "previous content";
        ASSERT_TRUE(crypto::seal(key, plain.data(), plain.size(), frame));
        EXPECT_EQ(frame.size(), c.length + 28);
        std::string out = "stale";
        ASSERT_TRUE(crypto::open(key, frame, out));
        EXPECT_EQ(out, plain);
    }
}

TEST(Frame, NullDataIsRefusedOnlyWithNonZeroLength) {
    const crypto::Key key{};
    std::string out = "untouched";
    EXPECT_FALSE(crypto::seal(key, nullptr, 3, out));
    EXPECT_EQ(out, "untouched");
    ASSERT_TRUE(crypto::seal(key, nullptr, 0, out));
    EXPECT_EQ(out.size(), 28u);
}

TEST(Frame, ShortInputsAreNotFrames) {
    const crypto::Key key = crypto::sha256("k");
    std::string frame;
    ASSERT_TRUE(crypto::seal(key, "", 0, frame));
    for (size_t len = 0; len < 28; ++len) {
        std::string out = "untouched";
        EXPECT_FALSE(crypto::open(key, std::string_view(frame).substr(0, len), out)) << len;
        EXPECT_EQ(out, "untouched");
    }
    std::string out = "x";
    EXPECT_TRUE(crypto::open(key, frame, out));
    EXPECT_EQ(out, "");
}

TEST(Frame, EveryBitFlipIsRefusedAndLeavesOutputUntouched) {
    const crypto::Key key = crypto::sha256("flip-token");
    const std::string plain = "a short message of forty bytes, roughly";
    std::string frame;
    ASSERT_TRUE(crypto::seal(key, plain.data(), plain.size(), frame));
    for (size_t i = 0; i < frame.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string bad = frame;
            bad[i] = char(bad[i] ^ (1 << bit));
            std::string out = "untouched";
            ASSERT_FALSE(crypto::open(key, bad, out)) << "byte " << i << " bit " << bit;
            ASSERT_EQ(out, "untouched");
        }
    }
}

TEST(Frame, TruncatedOrExtendedFramesAreRefused) {
    const crypto::Key key = crypto::sha256("cut-token");
    std::string frame;
    ASSERT_TRUE(crypto::seal(key, "0123456789", 10, frame));
    std::string out;
    for (size_t len = 28; len < frame.size(); ++len)
        EXPECT_FALSE(crypto::open(key, std::string_view(frame).substr(0, len), out)) << len;
    EXPECT_FALSE(crypto::open(key, frame + '\0', out));
    EXPECT_FALSE(crypto::open(key, frame.substr(1), out));
}

TEST(Frame, KeysFromDifferentTokensDoNotOpenEachOther) {
    const crypto::Key a = crypto::sha256("token-one");
    const crypto::Key b = crypto::sha256("token-two");
    std::string fa, fb, out = "untouched";
    ASSERT_TRUE(crypto::seal(a, "payload", 7, fa));
    ASSERT_TRUE(crypto::seal(b, "payload", 7, fb));
    EXPECT_FALSE(crypto::open(b, fa, out));
    EXPECT_FALSE(crypto::open(a, fb, out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(crypto::open(a, fa, out));
    EXPECT_EQ(out, "payload");
}

TEST(Frame, InputMayBeTheOutputString) {
    const crypto::Key key = crypto::sha256("alias");
    std::string buf = "in place";
    ASSERT_TRUE(crypto::seal(key, buf.data(), buf.size(), buf));
    ASSERT_EQ(buf.size(), 8u + 28u);
    ASSERT_TRUE(crypto::open(key, buf, buf));
    EXPECT_EQ(buf, "in place");
}

TEST(Frame, RepeatedSealsUseFreshNonces) {
    const crypto::Key key = crypto::sha256("same");
    std::string f1, f2;
    ASSERT_TRUE(crypto::seal(key, "same text", 9, f1));
    ASSERT_TRUE(crypto::seal(key, "same text", 9, f2));
    EXPECT_NE(f1.substr(0, 12), f2.substr(0, 12));
    EXPECT_NE(f1.substr(12), f2.substr(12));
}

TEST(Frame, NonceIsHashOfSeedAndCounter) {
    // nonce = first 12 bytes of SHA-256(seed | counter as 8 bytes LE); the
    // counter of consecutive seals on one thread goes up by one.
    const crypto::Key key{};
    const auto &seed = crypto::nonceSeed();
    auto nonceFor = [&](uint64_t c) {
        uint8_t msg[24];
        std::memcpy(msg, seed.data(), 16);
        for (int i = 0; i < 8; ++i) msg[16 + i] = uint8_t(c >> (8 * i));
        const crypto::Digest d = crypto::sha256(msg, 24);
        return std::string(reinterpret_cast<const char *>(d.data()), 12);
    };
    std::string f1, f2;
    ASSERT_TRUE(crypto::seal(key, "", 0, f1));
    ASSERT_TRUE(crypto::seal(key, "", 0, f2));
    // This test runs in its own process, so the counter is small.
    uint64_t c = 0;
    while (c < 1000000 && nonceFor(c) != f1.substr(0, 12)) ++c;
    ASSERT_LT(c, 1000000u) << "nonce not derived from seed and counter";
    EXPECT_EQ(f2.substr(0, 12), nonceFor(c + 1));
}

TEST(Frame, NoncesNeverRepeatAcrossThreads) {
    const crypto::Key key = crypto::sha256("threads");
    constexpr int kThreads = 8, kPerThread = 2000;
    std::mutex mu;
    std::set<std::string> nonces;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::vector<std::string> mine;
            std::string frame;
            for (int i = 0; i < kPerThread; ++i) {
                if (!crypto::seal(key, "x", 1, frame)) return;
                mine.push_back(frame.substr(0, 12));
            }
            std::lock_guard<std::mutex> lock(mu);
            nonces.insert(mine.begin(), mine.end());
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(nonces.size(), size_t(kThreads * kPerThread));
}

TEST(Frame, TarnFramesOpenWithOpenSsl) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 300; ++i) {
        const crypto::Key key = randomKey(rng);
        const size_t n = i < 100 ? size_t(i) : size_t(rng() % 4097);
        const std::string plain = randomBytes(rng, n);
        std::string frame;
        ASSERT_TRUE(crypto::seal(key, plain.data(), plain.size(), frame));
        ASSERT_EQ(frame.size(), n + 28);
        // nonce = first 12 bytes, ciphertext in the middle, tag = last 16.
        const std::string ct = frame.substr(12, n);
        std::string got;
        ASSERT_TRUE(opensslOpen(key, bytes(frame), ct, bytes(frame) + 12 + n, got))
            << "length " << n;
        ASSERT_EQ(got, plain);
    }
    // The largest length of the range.
    const crypto::Key key = randomKey(rng);
    const std::string plain = randomBytes(rng, 4096);
    std::string frame, got;
    ASSERT_TRUE(crypto::seal(key, plain.data(), plain.size(), frame));
    ASSERT_TRUE(opensslOpen(key, bytes(frame), frame.substr(12, 4096), bytes(frame) + 4108, got));
    EXPECT_EQ(got, plain);
}

TEST(Frame, OpenSslFramesOpenWithTarn) {
    std::mt19937_64 rng(12);
    for (int i = 0; i < 300; ++i) {
        const crypto::Key key = randomKey(rng);
        const size_t n = i == 0 ? 4096 : size_t(rng() % 4097);
        const std::string plain = randomBytes(rng, n);
        uint8_t nonce[12], tag[16];
        for (auto &b : nonce) b = uint8_t(rng());
        std::string ct;
        ASSERT_TRUE(opensslSeal(key, nonce, "", plain, ct, tag));
        const std::string frame = std::string(reinterpret_cast<char *>(nonce), 12) + ct +
                                  std::string(reinterpret_cast<char *>(tag), 16);
        std::string out;
        ASSERT_TRUE(crypto::open(key, frame, out)) << "length " << n;
        ASSERT_EQ(out, plain);
        // The same frame under a different key is refused.
        crypto::Key other = key;
        other[i % 32] ^= 1;
        std::string untouched = "u";
        EXPECT_FALSE(crypto::open(other, frame, untouched));
        EXPECT_EQ(untouched, "u");
    }
}

} // namespace
