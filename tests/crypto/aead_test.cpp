// The ChaCha20-Poly1305 AEAD: the RFC 8439 example, every applicable
// Wycheproof vector, and OpenSSL on random inputs.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/aead.h"
#include "crypto_test_util.h"
#include "mini_json.h"
#include "support/test_files.h"

using namespace cryptotest;

namespace {

// Copies at most one key's length. Shorter input leaves zeros at the end and longer input is cut,
// both without an error, so the tests check the length themselves.
crypto::Key keyFrom(const Bytes &b) {
    crypto::Key k{};
    std::memcpy(k.data(), b.data(), std::min(b.size(), k.size()));
    return k;
}

// The value of "- label: value" or "- label (...):" followed by the value
// on the next line, in the AEAD section of the vectors file.
std::string field(const std::string &md, const std::string &label) {
    // Searching from the section's start skips equal labels in earlier sections. If the heading is
    // missing, the next find starts at npos and finds nothing, so both results can be tested
    // together afterwards.
    const size_t section = md.find("RFC 8439");
    size_t pos = md.find("- " + label, section);
    if (section == std::string::npos || pos == std::string::npos) return "";
    // Looking for the colon from the label on passes over a "(...)" remark. The loop below then
    // skips blanks and newlines, which covers both layouts.
    pos = md.find(':', pos) + 1;
    while (pos < md.size() && (md[pos] == ' ' || md[pos] == '\n')) ++pos;
    // On a last line without a newline the count becomes huge, and substr cuts it to what is left.
    return md.substr(pos, md.find('\n', pos) - pos);
}

TEST(Aead, Rfc8439Example) {
    std::string md;
    ASSERT_TRUE(testfiles::readVector("known-answers.md", md));
    const Bytes key = fromHex(field(md, "key"));
    const Bytes nonce = fromHex(field(md, "nonce"));
    const Bytes aad = fromHex(field(md, "additional data"));
    const std::string plain = field(md, "plaintext");
    const std::string ctHex = field(md, "ciphertext");
    const std::string tagHex = field(md, "tag");
    // A label that was not found yields an empty field. These checks stop the test before the
    // calls below, which take the key and nonce without a length.
    ASSERT_EQ(key.size(), 32u);
    ASSERT_EQ(nonce.size(), 12u);
    ASSERT_EQ(plain.size(), 114u);

    std::vector<uint8_t> ct(plain.size());
    uint8_t tag[16];
    ASSERT_TRUE(crypto::aeadSeal(keyFrom(key), nonce.data(), aad.data(), aad.size(),
                                 reinterpret_cast<const uint8_t *>(plain.data()), plain.size(),
                                 ct.data(), tag));
    EXPECT_EQ(toHex(ct.data(), ct.size()), ctHex);
    EXPECT_EQ(toHex(tag, 16), tagHex);

    std::vector<uint8_t> back(ct.size());
    ASSERT_TRUE(crypto::aeadOpen(keyFrom(key), nonce.data(), aad.data(), aad.size(), ct.data(),
                                 ct.size(), tag, back.data()));
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);
}

// Valid vectors are sealed and opened, invalid ones only opened, because a seal has no wrong
// answer to reproduce.
TEST(Aead, WycheproofVectors) {
    std::string text;
    ASSERT_TRUE(testfiles::readVector("wycheproof-chacha20_poly1305_test.json", text));
    testjson::Value doc;
    ASSERT_TRUE(testjson::Reader(text).parse(doc));

    int valid = 0, invalid = 0, skipped = 0;
    for (const auto &group : doc["testGroups"].items) {
        for (const auto &t : group["tests"].items) {
            const Bytes iv = fromHex(t["iv"].str);
            // A frame's nonce is always 12 bytes; other sizes do not apply.
            if (iv.size() != 12) {
                ++skipped;
                continue;
            }
            // Adds the vector's number to the failures in this round of the loop.
            SCOPED_TRACE("tcId " + std::to_string(int(t["tcId"].num)));
            const crypto::Key key = keyFrom(fromHex(t["key"].str));
            // 64 hex digits are 32 bytes; keyFrom would silently pad a shorter key.
            ASSERT_EQ(t["key"].str.size(), 64u);
            const Bytes aad = fromHex(t["aad"].str);
            const Bytes msg = fromHex(t["msg"].str);
            const Bytes ct = fromHex(t["ct"].str);
            const Bytes tag = fromHex(t["tag"].str);
            // aeadOpen receives the tag as a bare pointer, so its size has to be settled here.
            ASSERT_EQ(tag.size(), 16u);
            const bool expectValid = t["result"].str == "valid";

            if (expectValid) {
                ++valid;
                // The extra byte keeps data() pointing at real storage when the message is empty.
                std::vector<uint8_t> got(msg.size() + 1);
                uint8_t gotTag[16];
                ASSERT_TRUE(crypto::aeadSeal(key, iv.data(), aad.data(), aad.size(), msg.data(),
                                             msg.size(), got.data(), gotTag));
                EXPECT_EQ(toHex(got.data(), msg.size()), t["ct"].str);
                EXPECT_EQ(toHex(gotTag, 16), t["tag"].str);
            } else {
                ++invalid;
            }
            // The filler tells wiped bytes from unwritten ones, and the extra byte is a guard.
            // With a 3-byte ciphertext, a refused open must leave 00 00 00 AA.
            std::vector<uint8_t> plain(ct.size() + 1, 0xAA);
            const bool opened = crypto::aeadOpen(key, iv.data(), aad.data(), aad.size(), ct.data(),
                                                 ct.size(), tag.data(), plain.data());
            EXPECT_EQ(opened, expectValid);
            if (opened) {
                EXPECT_EQ(toHex(plain.data(), ct.size()), t["msg"].str);
            } else {
                // A refused open hands out no unauthenticated plaintext: the
                // ciphertext's length is wiped, the byte behind it untouched.
                EXPECT_TRUE(
                    std::all_of(plain.begin(), plain.end() - 1, [](uint8_t b) { return b == 0; }));
                EXPECT_EQ(plain.back(), 0xAA);
            }
        }
    }
    // The file's own counts: 316 tests with 12-byte nonces, 9 with other sizes.
    EXPECT_EQ(valid + invalid, 316);
    // The totals catch a file that was read only in part: with empty groups the loops would check
    // nothing and still pass.
    EXPECT_EQ(skipped, 9);
    EXPECT_GT(valid, 0);
    EXPECT_GT(invalid, 0);
}

TEST(Aead, MatchesOpenSslWithAdditionalData) {
    // The fixed seed gives the same inputs in every run, so a failure can be repeated.
    std::mt19937_64 rng(6);
    for (int i = 0; i < 200; ++i) {
        const crypto::Key key = randomKey(rng);
        uint8_t nonce[12];
        for (auto &b : nonce) b = uint8_t(rng());
        const std::string aad = randomBytes(rng, rng() % 40);
        // A few frames of push size (beyond the library's internal chunks).
        const size_t n = i < 4 ? size_t(65536 + 17 * i) : size_t(rng() % 300);
        // The first four lengths are 65536, 65553, 65570 and 65587, of which only the first is a
        // multiple of ChaCha20's 64-byte block. The others range from 0 to 299, so empty input can
        // occur too.
        const std::string plain = randomBytes(rng, n);
        std::string refCt;
        uint8_t refTag[16], tag[16];
        ASSERT_TRUE(opensslSeal(key, nonce, aad, plain, refCt, refTag));
        std::vector<uint8_t> ct(plain.size() + 1);
        ASSERT_TRUE(crypto::aeadSeal(key, nonce, reinterpret_cast<const uint8_t *>(aad.data()),
                                     aad.size(), reinterpret_cast<const uint8_t *>(plain.data()),
                                     plain.size(), ct.data(), tag));
        // Comparing the hex text also compares the lengths, as refCt was cut to what OpenSSL
        // produced.
        ASSERT_EQ(toHex(ct.data(), plain.size()),
                  toHex(reinterpret_cast<const uint8_t *>(refCt.data()), refCt.size()));
        ASSERT_EQ(toHex(tag, 16), toHex(refTag, 16));
    }
}

TEST(Aead, InPlaceSealAndOpen) {
    std::mt19937_64 rng(7);
    const crypto::Key key = randomKey(rng);
    const uint8_t nonce[12] = {1, 2, 3};
    const std::string plain = randomBytes(rng, 150);
    std::string buf = plain;
    auto *p = reinterpret_cast<uint8_t *>(buf.data());
    uint8_t tag[16];
    // Input and output are the same buffer. The ciphertext is as long as the plaintext and the tag
    // is stored apart, so no extra room is needed.
    ASSERT_TRUE(crypto::aeadSeal(key, nonce, nullptr, 0, p, buf.size(), p, tag));
    // Without this check, a seal and open that both left the buffer alone would pass.
    EXPECT_NE(buf, plain);
    ASSERT_TRUE(crypto::aeadOpen(key, nonce, nullptr, 0, p, buf.size(), tag, p));
    EXPECT_EQ(buf, plain);
}

TEST(Aead, RefusesMissingPointersAndOversizeInput) {
    const crypto::Key key{};
    const uint8_t nonce[12] = {};
    uint8_t byte = 0, tag[16];
    // The nonce is required even when there is nothing to seal. The next two calls pair a null
    // pointer with a length above zero.
    EXPECT_FALSE(crypto::aeadSeal(key, nullptr, nullptr, 0, nullptr, 0, nullptr, tag));
    EXPECT_FALSE(crypto::aeadSeal(key, nonce, nullptr, 3, nullptr, 0, nullptr, tag));
    EXPECT_FALSE(crypto::aeadSeal(key, nonce, nullptr, 0, nullptr, 5, &byte, tag));
    // Beyond the 32-bit block counter the keystream would repeat; the call
    // refuses before touching the buffers.
    EXPECT_FALSE(crypto::aeadSeal(key, nonce, nullptr, 0, &byte, size_t(crypto::kAeadMaxPlain) + 1,
                                  &byte, tag));
    // Null is accepted for the additional data, input and output when their length is 0.
    EXPECT_TRUE(crypto::aeadSeal(key, nonce, nullptr, 0, nullptr, 0, nullptr, tag));
}

} // namespace
