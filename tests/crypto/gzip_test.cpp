// gzip helpers: round trips, both wrappers, damaged and cut streams, the
// output cap, and the sealed-gzip pair.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <random>
#include <zlib.h>

#include "crypto/sha256.h"
#include "net/gzip.h"

namespace {

std::string sampleJson(size_t approxBytes) {
    std::string s = "{\"host\":\"box\",\"cpus\":[";
    for (int i = 0; s.size() < approxBytes; ++i) {
        if (i) s += ',';
        s += "{\"user\":" + std::to_string(i % 97) + ".25,\"idle\":" + std::to_string(i % 13) + "}";
    }
    return s + "]}";
}

std::string randomBytes(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (auto &c : s) c = char(rng());
    return s;
}

// zlib-wrapped (not gzip) data, as another peer may send.
std::string zlibWrapped(const std::string &in) {
    uLongf len = compressBound(uLong(in.size()));
    std::string out(len, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &len,
                        reinterpret_cast<const Bytef *>(in.data()), uLong(in.size()), 6),
              Z_OK);
    out.resize(len);
    return out;
}

TEST(Gzip, RoundTrips) {
    // Sizes around the 64 KiB inflate step, text, incompressible bytes.
    const std::string cases[] = {"",
                                 "a",
                                 sampleJson(15000),
                                 randomBytes(70000, 1),
                                 randomBytes(65536, 2),
                                 std::string(65535, 'y'),
                                 std::string(65536, 'y'),
                                 std::string(65537, 'y'),
                                 std::string(131072, 'y'),
                                 std::string(300000, 'z')};
    for (const auto &in : cases) {
        std::string gz, back = "stale";
        ASSERT_TRUE(gzipCompress(in, gz));
        ASSERT_GE(gz.size(), 18u); // header + trailer
        EXPECT_EQ(uint8_t(gz[0]), 0x1f);
        EXPECT_EQ(uint8_t(gz[1]), 0x8b);
        ASSERT_TRUE(gzipDecompress(gz, back));
        EXPECT_EQ(back, in) << "length " << in.size();
    }
}

TEST(Gzip, CompressesTypicalDocuments) {
    const std::string doc = sampleJson(15000);
    std::string gz;
    ASSERT_TRUE(gzipCompress(doc, gz));
    EXPECT_LT(gz.size(), doc.size() / 3);
}

TEST(Gzip, AcceptsZlibWrapper) {
    const std::string in = sampleJson(5000);
    std::string out;
    ASSERT_TRUE(gzipDecompress(zlibWrapped(in), out));
    EXPECT_EQ(out, in);
}

TEST(Gzip, DamagedInputFails) {
    std::string gz;
    ASSERT_TRUE(gzipCompress(sampleJson(4000), gz));
    std::string badCrc = gz;
    badCrc[badCrc.size() - 6] ^= 0x40; // inside the CRC-32 trailer
    std::string badMagic = gz;
    badMagic[0] = 'x';
    const std::string cases[] = {randomBytes(1000, 2), badCrc, badMagic, "not compressed at all"};
    for (const auto &in : cases) {
        std::string out = "stale";
        EXPECT_FALSE(gzipDecompress(in, out));
        EXPECT_TRUE(out.empty());
    }
}

TEST(Gzip, CutStreamGivesThePartialOutput) {
    const std::string in = sampleJson(200000);
    std::string gz;
    ASSERT_TRUE(gzipCompress(in, gz));
    std::string half;
    ASSERT_TRUE(gzipDecompress(std::string_view(gz).substr(0, gz.size() / 2), half));
    EXPECT_GT(half.size(), 0u);
    EXPECT_LT(half.size(), in.size());
    for (size_t cut : {gz.size() - 8, size_t(10)}) {
        std::string out;
        ASSERT_TRUE(gzipDecompress(std::string_view(gz).substr(0, cut), out)) << cut;
        // Without the 8-byte trailer all data can still come out.
        EXPECT_LE(out.size(), in.size());
        EXPECT_EQ(out, in.substr(0, out.size())) << cut;
    }
    // No input at all is not a cut stream but no stream.
    std::string out = "stale";
    EXPECT_FALSE(gzipDecompress("", out));
    EXPECT_EQ(out, "");
}

TEST(Gzip, InputMayViewTheOutput) {
    const std::string doc = sampleJson(100000);
    std::string buf;
    ASSERT_TRUE(gzipCompress(doc, buf));
    ASSERT_TRUE(gzipCompress(buf, buf)); // twice, in place
    ASSERT_TRUE(gzipDecompress(buf, buf));
    ASSERT_TRUE(gzipDecompress(buf, buf));
    EXPECT_EQ(buf, doc);
}

TEST(Gzip, BytesAfterTheStreamAreIgnored) {
    std::string gz;
    ASSERT_TRUE(gzipCompress("hello", gz));
    std::string out;
    ASSERT_TRUE(gzipDecompress(gz + "trailing junk", out));
    EXPECT_EQ(out, "hello");
}

TEST(Gzip, OutputAboveTheCapFails) {
    // A few kilobytes of gzip that would expand far beyond any document.
    struct Case {
        size_t size;
        bool ok;
    } cases[] = {{kGunzipLimit, true}, {kGunzipLimit + 1, false}};
    for (const auto &c : cases) {
        std::string gz, out;
        ASSERT_TRUE(gzipCompress(std::string(c.size, '0'), gz));
        EXPECT_EQ(gzipDecompress(gz, out), c.ok) << c.size;
        if (c.ok) {
            EXPECT_EQ(out.size(), c.size);
        } else {
            EXPECT_TRUE(out.empty());
        }
    }
}

// One kept stream, many documents in a row: each output is a whole gzip
// stream of its own document, whatever came before it (a document larger
// than the window or the kept output space, an empty one, a refused one).
TEST(GzipCompressor, KeptStreamCompressesEachDocument) {
    const std::string small = sampleJson(2200), large = sampleJson(40000);
    const std::string noise = randomBytes(300000, 3);
    // Only the size is looked at: a view larger than 4 GiB is refused first.
    const std::string_view oversized(small.data(), size_t(UINT_MAX) + 1);
    struct Step {
        std::string_view in;
        bool ok;
    } steps[] = {{small, true},      {"", true},    {std::string_view(small).substr(0, 700), true},
                 {oversized, false}, {small, true}, {large, true},
                 {noise, true},      {"a", true},   {small, true}};
    GzipCompressor gz;
    std::string first;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step &st = steps[i];
        std::string out = "stale", back;
        ASSERT_EQ(gz.compress(st.in, out), st.ok) << "step " << i;
        if (!st.ok) {
            EXPECT_EQ(out, "stale") << "step " << i;
            continue;
        }
        ASSERT_GE(out.size(), 18u) << "step " << i;
        EXPECT_EQ(uint8_t(out[0]), 0x1f);
        EXPECT_EQ(uint8_t(out[1]), 0x8b);
        ASSERT_TRUE(gzipDecompress(out, back)) << "step " << i;
        EXPECT_TRUE(back == st.in) << "step " << i;
        // The same document gives the same bytes every time it comes round.
        if (i == 0) first = out;
        if (st.in == small) {
            EXPECT_EQ(out, first) << "step " << i;
        }
    }
    // In place, as the free function allows.
    std::string buf = small;
    ASSERT_TRUE(gz.compress(buf, buf));
    ASSERT_TRUE(gzipDecompress(buf, buf));
    EXPECT_EQ(buf, small);
    // One output string kept across documents of every size, as a pusher
    // keeps it: each time it holds the new document's stream alone.
    std::string kept;
    for (const std::string_view in :
         {std::string_view(large), std::string_view(small), std::string_view(noise),
          std::string_view(""), std::string_view(small).substr(0, 700), std::string_view(large)}) {
        std::string back;
        ASSERT_TRUE(gz.compress(in, kept));
        ASSERT_TRUE(gzipDecompress(kept, back));
        EXPECT_TRUE(back == in) << in.size();
    }
}

TEST(GzipCompressor, RefusedSettingsFailEveryDocument) {
    GzipCompressor gz(42, 15, 8);
    std::string out = "stale";
    EXPECT_FALSE(gz.compress("hello", out));
    EXPECT_EQ(out, "stale");
    // A kept stream moved away leaves a compressor that fails, not crashes.
    GzipCompressor good;
    GzipCompressor taken(std::move(good));
    EXPECT_TRUE(taken.compress("hello", out));
    EXPECT_FALSE(good.compress("hello", out)); // NOLINT(bugprone-use-after-move)
}

// One kept inflate stream, many inputs in a row: each gives what a stream
// of its own gives, whatever came before it (a failure, a stream cut short,
// one over the cap, a large one).
TEST(GzipInflater, KeptStreamGivesWhatAStreamOfItsOwnGives) {
    std::string small, large, overCap;
    ASSERT_TRUE(gzipCompress(sampleJson(2200), small));
    ASSERT_TRUE(gzipCompress(randomBytes(300000, 4), large));
    ASSERT_TRUE(gzipCompress(std::string(kGunzipLimit + 1, '0'), overCap));
    const std::string inputs[] = {small,
                                  zlibWrapped(sampleJson(9000)),
                                  randomBytes(500, 5),
                                  small.substr(0, small.size() / 2),
                                  "",
                                  small,
                                  overCap,
                                  large,
                                  small + "trailing junk",
                                  small};
    GzipInflater kept;
    std::string out = "stale";
    for (size_t i = 0; i < std::size(inputs); ++i) {
        std::string alone;
        const bool aloneOk = gzipDecompress(inputs[i], alone);
        EXPECT_EQ(kept.inflate(inputs[i], out), aloneOk) << i;
        EXPECT_EQ(out, alone) << i;
    }
}

TEST(SealedGzip, RoundTripAndRefusals) {
    const crypto::Key key = crypto::sha256("push-token");
    const std::string doc = sampleJson(12000);
    std::string sealed;
    ASSERT_TRUE(sealGzip(key, doc, sealed));
    EXPECT_LT(sealed.size(), doc.size());
    std::string out;
    ASSERT_TRUE(openGzip(key, sealed, out));
    EXPECT_EQ(out, doc);

    std::string damaged = sealed;
    damaged[sealed.size() / 2] ^= 1;
    const struct {
        crypto::Key key;
        std::string frame;
    } refused[] = {{crypto::sha256("other-token"), sealed},
                   {key, damaged},
                   {key, sealed.substr(0, sealed.size() - 1)},
                   {key, "{\"commands\":[]}"}};
    for (const auto &r : refused) {
        std::string untouched = "u";
        EXPECT_FALSE(openGzip(r.key, r.frame, untouched));
    }
    // Through a kept stream and kept buffers: each refusal alike, and the
    // right frame still opens after them.
    GzipInflater inflater;
    std::string scratch, kept;
    for (const auto &r : refused) EXPECT_FALSE(openGzip(inflater, r.key, r.frame, scratch, kept));
    ASSERT_TRUE(openGzip(inflater, key, sealed, scratch, kept));
    EXPECT_EQ(kept, doc);
}

TEST(SealedGzip, AuthenticFrameWithoutGzipInsideFails) {
    const crypto::Key key = crypto::sha256("push-token");
    std::string frame, out;
    const std::string notGzip = "plain text, not a gzip stream";
    ASSERT_TRUE(crypto::seal(key, notGzip.data(), notGzip.size(), frame));
    EXPECT_FALSE(openGzip(key, frame, out));
}

} // namespace
