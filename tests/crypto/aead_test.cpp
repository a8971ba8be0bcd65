// ChaCha20, Poly1305 and the AEAD built from them: the RFC 8439 example,
// every applicable Wycheproof vector, and OpenSSL on random inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <openssl/core_names.h>

#include "crypto/aead.h"
#include "crypto_test_util.h"
#include "mini_json.h"
#include "support/test_files.h"

using namespace cryptotest;

namespace {

crypto::Key keyFrom(const Bytes &b) {
    crypto::Key k{};
    std::memcpy(k.data(), b.data(), std::min(b.size(), k.size()));
    return k;
}

// The value of "- label: value" or "- label (...):" followed by the value
// on the next line, in the AEAD section of the vectors file.
std::string field(const std::string &md, const std::string &label) {
    const size_t section = md.find("RFC 8439");
    size_t pos = md.find("- " + label, section);
    if (section == std::string::npos || pos == std::string::npos) return "";
    pos = md.find(':', pos) + 1;
    while (pos < md.size() && (md[pos] == ' ' || md[pos] == '\n')) ++pos;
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

TEST(Aead, Poly1305Rfc8439Example) {
    // RFC 8439 section 2.5.2.
    const Bytes key = fromHex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");
    const std::string msg = "Cryptographic Forum Research Group";
    uint8_t tag[16];
    crypto::poly1305Auth(tag, reinterpret_cast<const uint8_t *>(msg.data()), msg.size(),
                         key.data());
    EXPECT_EQ(toHex(tag, 16), "a8061dc1305136c6c22b8baf0c0127a9");
}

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
            SCOPED_TRACE("tcId " + std::to_string(int(t["tcId"].num)));
            const crypto::Key key = keyFrom(fromHex(t["key"].str));
            ASSERT_EQ(t["key"].str.size(), 64u);
            const Bytes aad = fromHex(t["aad"].str);
            const Bytes msg = fromHex(t["msg"].str);
            const Bytes ct = fromHex(t["ct"].str);
            const Bytes tag = fromHex(t["tag"].str);
            ASSERT_EQ(tag.size(), 16u);
            const bool expectValid = t["result"].str == "valid";

            if (expectValid) {
                ++valid;
                std::vector<uint8_t> got(msg.size() + 1);
                uint8_t gotTag[16];
                ASSERT_TRUE(crypto::aeadSeal(key, iv.data(), aad.data(), aad.size(), msg.data(),
                                             msg.size(), got.data(), gotTag));
                EXPECT_EQ(toHex(got.data(), msg.size()), t["ct"].str);
                EXPECT_EQ(toHex(gotTag, 16), t["tag"].str);
            } else {
                ++invalid;
            }
            std::vector<uint8_t> plain(ct.size() + 1, 0xAA);
            const bool opened = crypto::aeadOpen(key, iv.data(), aad.data(), aad.size(), ct.data(),
                                                 ct.size(), tag.data(), plain.data());
            EXPECT_EQ(opened, expectValid);
            if (opened) {
                EXPECT_EQ(toHex(plain.data(), ct.size()), t["msg"].str);
            } else {
                // A refused open writes nothing.
                EXPECT_TRUE(
                    std::all_of(plain.begin(), plain.end(), [](uint8_t b) { return b == 0xAA; }));
            }
        }
    }
    // The file's own counts: 316 tests with 12-byte nonces, 9 with other sizes.
    EXPECT_EQ(valid + invalid, 316);
    EXPECT_EQ(skipped, 9);
    EXPECT_GT(valid, 0);
    EXPECT_GT(invalid, 0);
}

TEST(Aead, ChachaKeystreamMatchesOpenSsl) {
    // OpenSSL's raw ChaCha20 takes a 16-byte IV: 32-bit counter (LE) | nonce.
    std::mt19937_64 rng(3);
    // OpenSSL carries a counter overflow into the nonce, the AEAD never gets there:
    // keep the high counter far enough from 2^32.
    const uint32_t counters[] = {0, 1, 7, 0xffffff00u};
    for (uint32_t counter : counters) {
        for (size_t n : {0, 1, 63, 64, 65, 255, 256, 257, 1000, 4109}) {
            const crypto::Key key = randomKey(rng);
            uint8_t iv[16];
            for (int i = 0; i < 4; ++i) iv[i] = uint8_t(counter >> (8 * i));
            for (int i = 4; i < 16; ++i) iv[i] = uint8_t(rng());
            const std::string in = randomBytes(rng, n);
            std::vector<uint8_t> ours(n + 1), ref(n + 1);
            crypto::chachaXor(key, iv + 4, counter, reinterpret_cast<const uint8_t *>(in.data()),
                              ours.data(), n);
            EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
            int len = 0;
            ASSERT_TRUE(EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, key.data(), iv));
            if (n > 0) {
                ASSERT_TRUE(EVP_EncryptUpdate(
                    ctx, ref.data(), &len, reinterpret_cast<const uint8_t *>(in.data()), int(n)));
            }
            EVP_CIPHER_CTX_free(ctx);
            EXPECT_EQ(toHex(ours.data(), n), toHex(ref.data(), n))
                << "counter " << counter << " length " << n;
        }
    }
}

TEST(Aead, KeystreamIsTheSequenceOfSingleBlocks) {
    // The wide path (four blocks at once) and the single-block function agree,
    // including a 32-bit counter that wraps inside a group of four.
    std::mt19937_64 rng(8);
    const crypto::Key key = randomKey(rng);
    const uint8_t nonce[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    for (uint32_t start : {0u, 5u, 0xfffffffeu}) {
        const size_t n = 1024 + 17;
        std::vector<uint8_t> zeros(n), stream(n), expected(n);
        crypto::chachaXor(key, nonce, start, zeros.data(), stream.data(), n);
        for (size_t off = 0; off < n; off += 64) {
            crypto::ChachaState st;
            crypto::chachaInit(st, key, nonce, uint32_t(start + off / 64));
            uint8_t block[64];
            crypto::chachaBlock(st, block);
            std::memcpy(expected.data() + off, block, std::min<size_t>(64, n - off));
        }
        EXPECT_EQ(stream, expected) << "counter " << start;
    }
}

TEST(Aead, Poly1305MatchesOpenSslOnAnyLength) {
    // Lengths that are not multiples of 16 exercise the short last block,
    // which the AEAD itself never produces.
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
    ASSERT_NE(mac, nullptr);
    std::mt19937_64 rng(4);
    for (size_t n = 0; n <= 130; ++n) {
        const std::string key = randomBytes(rng, 32);
        const std::string msg = randomBytes(rng, n);
        uint8_t ours[16], ref[16];
        crypto::poly1305Auth(ours, reinterpret_cast<const uint8_t *>(msg.data()), n,
                             reinterpret_cast<const uint8_t *>(key.data()));
        EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
        size_t outLen = 0;
        ASSERT_TRUE(EVP_MAC_init(ctx, reinterpret_cast<const uint8_t *>(key.data()), 32, nullptr));
        ASSERT_TRUE(EVP_MAC_update(ctx, reinterpret_cast<const uint8_t *>(msg.data()), n));
        ASSERT_TRUE(EVP_MAC_final(ctx, ref, &outLen, sizeof ref));
        EVP_MAC_CTX_free(ctx);
        EXPECT_EQ(toHex(ours, 16), toHex(ref, 16)) << "length " << n;
    }
    EVP_MAC_free(mac);
}

TEST(Aead, Poly1305IncrementalEqualsOneShot) {
    std::mt19937_64 rng(5);
    const std::string key = randomBytes(rng, 32);
    const std::string msg = randomBytes(rng, 100);
    const auto *k = reinterpret_cast<const uint8_t *>(key.data());
    const auto *m = reinterpret_cast<const uint8_t *>(msg.data());
    uint8_t whole[16];
    crypto::poly1305Auth(whole, m, msg.size(), k);
    for (size_t cut = 0; cut <= msg.size(); ++cut) {
        crypto::Poly1305 p(k);
        p.update(m, cut);
        p.update(m + cut, msg.size() - cut);
        uint8_t tag[16];
        p.finish(tag);
        ASSERT_EQ(toHex(tag, 16), toHex(whole, 16)) << "split at " << cut;
    }
}

TEST(Aead, MatchesOpenSslWithAdditionalData) {
    std::mt19937_64 rng(6);
    for (int i = 0; i < 200; ++i) {
        const crypto::Key key = randomKey(rng);
        uint8_t nonce[12];
        for (auto &b : nonce) b = uint8_t(rng());
        const std::string aad = randomBytes(rng, rng() % 40);
        const std::string plain = randomBytes(rng, rng() % 300);
        std::string refCt;
        uint8_t refTag[16], tag[16];
        ASSERT_TRUE(opensslSeal(key, nonce, aad, plain, refCt, refTag));
        std::vector<uint8_t> ct(plain.size() + 1);
        ASSERT_TRUE(crypto::aeadSeal(key, nonce, reinterpret_cast<const uint8_t *>(aad.data()),
                                     aad.size(), reinterpret_cast<const uint8_t *>(plain.data()),
                                     plain.size(), ct.data(), tag));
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
    ASSERT_TRUE(crypto::aeadSeal(key, nonce, nullptr, 0, p, buf.size(), p, tag));
    EXPECT_NE(buf, plain);
    ASSERT_TRUE(crypto::aeadOpen(key, nonce, nullptr, 0, p, buf.size(), tag, p));
    EXPECT_EQ(buf, plain);
}

TEST(Aead, RefusesMissingPointersAndOversizeInput) {
    const crypto::Key key{};
    const uint8_t nonce[12] = {};
    uint8_t byte = 0, tag[16];
    EXPECT_FALSE(crypto::aeadSeal(key, nullptr, nullptr, 0, nullptr, 0, nullptr, tag));
    EXPECT_FALSE(crypto::aeadSeal(key, nonce, nullptr, 3, nullptr, 0, nullptr, tag));
    EXPECT_FALSE(crypto::aeadSeal(key, nonce, nullptr, 0, nullptr, 5, &byte, tag));
    // Beyond the 32-bit block counter the keystream would repeat; the call
    // refuses before touching the buffers.
    EXPECT_FALSE(crypto::aeadSeal(key, nonce, nullptr, 0, &byte, size_t(crypto::kAeadMaxPlain) + 1,
                                  &byte, tag));
    EXPECT_TRUE(crypto::aeadSeal(key, nonce, nullptr, 0, nullptr, 0, nullptr, tag));
}

TEST(Aead, EqualConstantTimeFindsADifferenceAtEveryPosition) {
    uint8_t a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = b[i] = uint8_t(i * 7);
    EXPECT_TRUE(crypto::equalConstantTime(a, b, 16));
    EXPECT_TRUE(crypto::equalConstantTime(a, b, 0));
    for (int pos = 0; pos < 16; ++pos) {
        for (uint8_t bit = 1; bit != 0; bit = uint8_t(bit << 1)) {
            b[pos] ^= bit;
            EXPECT_FALSE(crypto::equalConstantTime(a, b, 16)) << pos << " bit " << int(bit);
            b[pos] ^= bit;
        }
    }
}

} // namespace
