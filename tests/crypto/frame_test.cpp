// Sealed frames: layout, nonces and their source, tamper and wrong-key
// refusal, frames of the earlier implementation, and interoperability with
// OpenSSL's ChaCha20-Poly1305 in both directions.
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

// Seals and opens frames through the free functions and through a kept Sealer, and judges them by
// the bytes that come out and by what is left in the output string. A frame is a 12-byte nonce,
// then the ciphertext at the length of the plaintext, then a 16-byte tag, so the tests cut it at
// offset 12 and at 12 plus the length. Refusal tests fill the output with a marker first, to see
// that a failed call left it alone. Fixed or failing random sources are passed in where a test
// must foresee the nonce. The one state shared between functions here is g_seedCalls, which must
// be reset before the Sealer test.
const uint8_t *bytes(const std::string &s) {
    return reinterpret_cast<const uint8_t *>(s.data());
}

TEST(Frame, LayoutAndEmptyPlaintext) {
    const crypto::Key key = crypto::sha256("frame-token");
    // 15, 16 and 17 sit around the 16-byte block of Poly1305, and 64 is one whole ChaCha20 block.
    struct Case {
        size_t length;
    } cases[] = {{0}, {1}, {15}, {16}, {17}, {64}, {1000}};
    std::mt19937_64 rng(10);
    for (const auto &c : cases) {
        const std::string plain = randomBytes(rng, c.length);
        // Starts non-empty so that appending instead of replacing would show: with these 16 old
        // characters an empty plaintext would give 44 bytes, not 28.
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
    // With length 0 there is nothing to read, so the null pointer is accepted and the frame is
    // only nonce and tag.
    ASSERT_TRUE(crypto::seal(key, nullptr, 0, out));
    EXPECT_EQ(out.size(), 28u);
}

TEST(Frame, ShortInputsAreNotFrames) {
    const crypto::Key key = crypto::sha256("k");
    std::string frame;
    ASSERT_TRUE(crypto::seal(key, "", 0, frame));
    // 28 bytes is the smallest frame, an empty plaintext with its nonce and tag, so each length
    // from 0 to 27 must be refused with the output kept.
    for (size_t len = 0; len < 28; ++len) {
        std::string out = "untouched";
        EXPECT_FALSE(crypto::open(key, std::string_view(frame).substr(0, len), out)) << len;
        EXPECT_EQ(out, "untouched");
    }
    std::string out = "x";
    // The uncut frame does open, which shows that the refusals above came from the missing bytes
    // and not from a bad key or frame.
    EXPECT_TRUE(crypto::open(key, frame, out));
    EXPECT_EQ(out, "");
}

TEST(Frame, EveryBitFlipIsRefusedAndLeavesOutputUntouched) {
    const crypto::Key key = crypto::sha256("flip-token");
    const std::string plain = "a short message of forty bytes, roughly";
    std::string frame;
    ASSERT_TRUE(crypto::seal(key, plain.data(), plain.size(), frame));
    // The 39 characters of text give a 67-byte frame, so 536 single-bit changes are tried: bytes 0
    // to 11 hit the nonce, 12 to 50 the ciphertext and 51 to 66 the tag.
    for (size_t i = 0; i < frame.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string bad = frame;
            bad[i] = char(bad[i] ^ (1 << bit));
            std::string out = "untouched";
            // ASSERT ends the test at the first accepted change, instead of printing up to 536
            // failures.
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
    // The whole frame is 38 bytes. Lengths 28 to 37 still have room for a nonce and a tag, so a
    // check of the minimum length cannot refuse them; authentication has to.
    for (size_t len = 28; len < frame.size(); ++len)
        EXPECT_FALSE(crypto::open(key, std::string_view(frame).substr(0, len), out)) << len;
    // One byte more at the end moves the last 16 bytes, where the tag is read, along by one; the
    // next check drops the first byte and so shifts the nonce instead.
    EXPECT_FALSE(crypto::open(key, frame + '\0', out));
    EXPECT_FALSE(crypto::open(key, frame.substr(1), out));
}

TEST(Frame, KeysFromDifferentTokensDoNotOpenEachOther) {
    const crypto::Key a = crypto::sha256("token-one");
    const crypto::Key b = crypto::sha256("token-two");
    std::string fa, fb, out = "untouched";
    ASSERT_TRUE(crypto::seal(a, "payload", 7, fa));
    ASSERT_TRUE(crypto::seal(b, "payload", 7, fb));
    // Both directions run against the same output string, so the marker checked afterwards has to
    // survive two refusals.
    EXPECT_FALSE(crypto::open(b, fa, out));
    EXPECT_FALSE(crypto::open(a, fb, out));
    EXPECT_EQ(out, "untouched");
    // The same frame opens under its own key, so the key alone explains the refusal.
    EXPECT_TRUE(crypto::open(a, fa, out));
    EXPECT_EQ(out, "payload");
}

TEST(Frame, InputMayBeTheOutputString) {
    const crypto::Key key = crypto::sha256("alias");
    std::string buf = "in place";
    // The data pointer points into the string that receives the frame. This works only if seal is
    // done with the input before it overwrites or reallocates the output.
    ASSERT_TRUE(crypto::seal(key, buf.data(), buf.size(), buf));
    ASSERT_EQ(buf.size(), 8u + 28u);
    // Here the frame argument is a view of the output string, so open must likewise not disturb
    // the string while it still reads the frame.
    ASSERT_TRUE(crypto::open(key, buf, buf));
    EXPECT_EQ(buf, "in place");
}

TEST(Frame, RepeatedSealsUseFreshNonces) {
    const crypto::Key key = crypto::sha256("same");
    std::string f1, f2;
    ASSERT_TRUE(crypto::seal(key, "same text", 9, f1));
    ASSERT_TRUE(crypto::seal(key, "same text", 9, f2));
    EXPECT_NE(f1.substr(0, 12), f2.substr(0, 12));
    // Key and text are the same in both calls, so the 25 bytes after the nonce (9 of ciphertext,
    // 16 of tag) can differ only because the nonces do.
    EXPECT_NE(f1.substr(12), f2.substr(12));
}

// Random source that fills the whole request with one known byte, so that a test can state the
// nonce in advance.
bool fixedNonce(void *out, size_t n, std::string &) {
    std::memset(out, 0x5a, n);
    return true;
}
// Random source that fails and says why; the buffer is not written.
bool failingWithReason(void *, size_t, std::string &error) {
    error = "entropy source unavailable";
    return false;
}
// Random source that fails and leaves the error string as it was, so the caller has to supply a
// message of its own.
bool failingSilently(void *, size_t, std::string &) {
    return false;
}

TEST(Frame, NonceIsWhatTheRandomSourceGave) {
    const crypto::Key key = crypto::sha256("nonce-source");
    const std::string plain = "payload";
    std::string frame, error;
    ASSERT_TRUE(crypto::seal(key, plain.data(), plain.size(), frame, error, fixedNonce)) << error;
    EXPECT_EQ(frame.substr(0, 12), std::string(12, '\x5a'));
    // The rest is the standard AEAD under that nonce.
    std::string got;
    // The 7-byte payload puts the ciphertext at offsets 12 to 18 and the tag at 19.
    ASSERT_TRUE(opensslOpen(key, bytes(frame), frame.substr(12, plain.size()),
                            bytes(frame) + 12 + plain.size(), got));
    EXPECT_EQ(got, plain);
}

TEST(Frame, WithoutARandomSourceNothingIsSealed) {
    // A predictable nonce would break the cipher: sealing fails instead, with
    // a message, and leaves the output as it was.
    const crypto::Key key = crypto::sha256("fail-closed");
    struct Case {
        const char *name;
        crypto::RandomSource source;
        const char *reason;
    } cases[] = {{"failing source", failingWithReason, "entropy source unavailable"},
                 {"silent failure", failingSilently, "random"},
                 {"no source", nullptr, "random"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "untouched", error;
        EXPECT_FALSE(crypto::seal(key, "data", 4, out, error, c.source));
        EXPECT_EQ(out, "untouched");
        // The message must say that the nonce is what could not be had and also carry the cause:
        // the source's own words if it gave some, otherwise a text that mentions "random".
        EXPECT_NE(error.find("nonce"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// A sealer's nonces: the seed is drawn once; each nonce is SHA-256(seed ||
// counter), the counter 8 bytes little-endian from 0. A seed that cannot be
// had fails the seal and is asked for again by the next one. Its kept cipher
// gives the frames of seal() and open(), under whichever key each call names.
int g_seedCalls = 0;
// Fails on the first call after g_seedCalls is set to 0 and fills the buffer with a known byte on
// each later one. The count goes up on failure too, so the test can tell how often the seed was
// asked for.
bool seedAfterOneFailure(void *out, size_t n, std::string &error) {
    if (g_seedCalls++ == 0) {
        error = "entropy source unavailable";
        return false;
    }
    std::memset(out, 0x5a, n);
    return true;
}

TEST(Frame, SealerHashesItsSeedAndCounterAndFollowsTheKey) {
    const crypto::Key key = crypto::sha256("nonce-sequence");
    const crypto::Key other = crypto::sha256("another token");
    // The counter is global and outlives the test body; without the reset a repeated run in the
    // same process would miss the planned first failure.
    g_seedCalls = 0;
    crypto::Sealer sealer(seedAfterOneFailure);
    std::string frame = "untouched", error;
    // The failed seal must not use up a counter value: the first round of the loop below still
    // expects the nonce for counter 0.
    EXPECT_FALSE(sealer.seal(key, "data", 4, frame, error));
    EXPECT_EQ(frame, "untouched");
    EXPECT_NE(error.find("entropy source unavailable"), std::string::npos) << error;
    for (uint8_t counter = 0; counter < 3; ++counter) {
        SCOPED_TRACE(int(counter));
        // The middle round changes the key and the last one changes it back. The counter runs on
        // through both changes, so a sequence kept per key would fail here.
        const crypto::Key &k = counter == 1 ? other : key;
        error.clear();
        ASSERT_TRUE(sealer.seal(k, "data", 4, frame, error)) << error;
        // Rebuilds the hashed input: 16 seed bytes, then the 8-byte counter. Values below 256 fit
        // in its lowest byte, at offset 16, so for counter 2 the block is sixteen 0x5a, one 0x02
        // and seven zeros.
        uint8_t block[24] = {};
        std::memset(block, 0x5a, 16);
        block[16] = counter;
        const crypto::Digest want = crypto::sha256(block, sizeof block);
        // The digest has 32 bytes, of which the nonce takes the first 12.
        EXPECT_EQ(frame.substr(0, 12),
                  std::string(reinterpret_cast<const char *>(want.data()), 12));
        std::string plain;
        ASSERT_TRUE(crypto::open(k, frame, plain));
        EXPECT_EQ(plain, "data");
        plain.clear();
        // The wrong key goes first and the right one follows, so the kept cipher must take the key
        // of the current call and recover from a refusal.
        EXPECT_FALSE(sealer.open(counter == 1 ? key : other, frame, plain));
        EXPECT_TRUE(plain.empty());
        ASSERT_TRUE(sealer.open(k, frame, plain));
        EXPECT_EQ(plain, "data");
        std::string again;
        // This frame comes from the free function with a nonce outside the Sealer's sequence; the
        // Sealer must take the nonce from the frame, not from its own counter.
        ASSERT_TRUE(crypto::seal(k, "data", 4, again));
        ASSERT_TRUE(sealer.open(k, again, plain));
    }
    // One call failed and one succeeded in the first round; the later rounds reuse that seed.
    EXPECT_EQ(g_seedCalls, 2);
}

TEST(Frame, FramesSealedByTheEarlierImplementationStillOpen) {
    // Sealed by the project's own ChaCha20-Poly1305 before it moved to
    // libgcrypt, under SHA-256("frames-sealed-before"): the wire format is
    // unchanged.
    const crypto::Key key = crypto::sha256("frames-sealed-before");
    struct Case {
        const char *frameHex;
        const char *plain;
    } cases[] = {
        {"5d7ba75d1af89223ac387a78160857647bcf10480a13461c492113f1", ""},
        {"a8166b899eb6d0705ea5a3e3bc76ce6ce6fd1acc8c1765d4ffa7ab186197522b334ecabbcf3178ac43f5873"
         "7aabff16bcac9a1a37fc3f7f78e5612",
         "{\"host\":\"old-sealer\",\"ok\":true}"},
        {"6ad2a3af44e56f4b4ca5f2f4e66983edbc9a4473c144f3e6dc96795609a1f77fe3cfa814ef7e7ac6e1f99ad"
         "bb2ee43c53f1228b9e053575635041f1270dbd0c6324cd701868672181f19297f1f6f745b7bf26578d85157"
         "4bf8cb439ba9c434a7286064eedd9aa948befe09023e46b61b22915899c38d5ee85da7",
         "a frame of more than one sixty-four byte ChaCha20 block, sealed by the previous "
         "implementation"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plain);
        const Bytes raw = fromHex(c.frameHex);
        // Built from a range, not from a C string, because frame bytes may be zero.
        const std::string frame(raw.begin(), raw.end());
        std::string out = "stale";
        ASSERT_TRUE(crypto::open(key, frame, out));
        EXPECT_EQ(out, c.plain);
        EXPECT_FALSE(crypto::open(crypto::sha256("another token"), frame, out));
    }
}

TEST(Frame, NoncesNeverRepeatAcrossThreads) {
    const crypto::Key key = crypto::sha256("threads");
    constexpr int kThreads = 8, kPerThread = 2000;
    std::mutex mu;
    // A set drops duplicates, so each repeated nonce makes the final count one smaller.
    std::set<std::string> nonces;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Nonces are gathered per thread and merged once under the lock, so the threads do not
            // wait for each other between seals.
            std::vector<std::string> mine;
            std::string frame;
            for (int i = 0; i < kPerThread; ++i) {
                // A failed seal ends the thread without merging its nonces, so the total falls
                // short of 16000 and the check after the joins reports it.
                if (!crypto::seal(key, "x", 1, frame)) return;
                mine.push_back(frame.substr(0, 12));
            }
            std::lock_guard<std::mutex> lock(mu);
            nonces.insert(mine.begin(), mine.end());
        });
    }
    // All threads must be joined before the set is read, as the check below takes no lock.
    for (auto &t : threads) t.join();
    EXPECT_EQ(nonces.size(), size_t(kThreads * kPerThread));
}

TEST(Frame, TarnFramesOpenWithOpenSsl) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 300; ++i) {
        const crypto::Key key = randomKey(rng);
        // The first 100 rounds cover each length from 0 to 99; the other 200 draw from 0 to 4096.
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
    // The tag starts at 4108, which is 12 bytes of nonce plus 4096 of ciphertext.
    ASSERT_TRUE(opensslOpen(key, bytes(frame), frame.substr(12, 4096), bytes(frame) + 4108, got));
    EXPECT_EQ(got, plain);
}

TEST(Frame, OpenSslFramesOpenWithTarn) {
    std::mt19937_64 rng(12);
    for (int i = 0; i < 300; ++i) {
        const crypto::Key key = randomKey(rng);
        // Round 0 is set to the largest length, since the random draws might miss it.
        const size_t n = i == 0 ? 4096 : size_t(rng() % 4097);
        const std::string plain = randomBytes(rng, n);
        uint8_t nonce[12], tag[16];
        for (auto &b : nonce) b = uint8_t(rng());
        std::string ct;
        ASSERT_TRUE(opensslSeal(key, nonce, "", plain, ct, tag));
        // Nonce and tag are raw arrays without a terminator and may contain zeros, so their
        // lengths are given explicitly.
        const std::string frame = std::string(reinterpret_cast<char *>(nonce), 12) + ct +
                                  std::string(reinterpret_cast<char *>(tag), 16);
        std::string out;
        ASSERT_TRUE(crypto::open(key, frame, out)) << "length " << n;
        ASSERT_EQ(out, plain);
        // The same frame under a different key is refused.
        crypto::Key other = key;
        // Flips the lowest bit of one key byte and moves on by one byte each round; 300 rounds
        // pass over all 32 bytes at least nine times, so a key byte that was ignored would be
        // noticed.
        other[i % 32] ^= 1;
        std::string untouched = "u";
        EXPECT_FALSE(crypto::open(other, frame, untouched));
        EXPECT_EQ(untouched, "u");
    }
}

} // namespace
