// Sealing, opening and gzip speed. With OpenSSL available, its
// ChaCha20-Poly1305 runs on the same inputs in the same process, and the
// program ends with the tarn (libgcrypt) / OpenSSL time ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "crypto/seal.h"
#include "crypto/sha256.h"
#include "net/gzip.h"

#ifdef TARN_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

// The generator is seeded with the length itself, so a given size yields the same bytes on every
// call. That is what gives the tarn and OpenSSL benchmarks of one size identical input without
// sharing a buffer.
std::string randomBytes(size_t n) {
    std::mt19937_64 rng(n);
    std::string s(n, '\0');
    // The conversion to char keeps the low eight bits of each 64-bit draw, so one draw is spent
    // per byte. Callers do this before their timed loop.
    for (auto &c : s) c = char(rng());
    return s;
}

// The function-local static hashes the token on the first call and returns the same object
// afterwards. Calls inside timed loops therefore add no hashing to the measured time.
const crypto::Key &benchKey() {
    static const crypto::Key key = crypto::sha256("bench-token");
    return key;
}

void BM_TarnSeal(benchmark::State &state) {
    const std::string plain = randomBytes(size_t(state.range(0)));
    std::string frame;
    for (auto _ : state) {
        crypto::seal(benchKey(), plain.data(), plain.size(), frame);
        benchmark::DoNotOptimize(frame.data());
    }
    // Throughput is counted in plaintext bytes. The nonce and tag that the frame adds are left
    // out, here and in the other seal and open benchmarks, so their figures share one base.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// The argument becomes part of the run's name, such as "BM_TarnSeal/2048", and main looks the
// times up by that name. Sizes changed here must change in main and in the OpenSSL registrations
// too, or the ratio silently disappears from the output.
BENCHMARK(BM_TarnSeal)->Arg(2048)->Arg(65536);

void BM_TarnOpen(benchmark::State &state) {
    const std::string plain = randomBytes(size_t(state.range(0)));
    std::string frame, out;
    // Sealing happens once, before the loop, so only opening is timed. Each iteration opens this
    // same frame.
    crypto::seal(benchKey(), plain.data(), plain.size(), frame);
    for (auto _ : state) {
        // An error set here marks the whole run, and RatioReporter then records no time for it, so
        // no ratio is computed from a failed open.
        if (!crypto::open(benchKey(), frame, out)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TarnOpen)->Arg(2048)->Arg(65536);

#ifdef TARN_BENCH_OPENSSL
// About the work of crypto::seal: a fresh nonce (here from SHA-256 of a
// counter), then the AEAD into a fresh frame string.
void BM_OpenSslSeal(benchmark::State &state) {
    const std::string plain = randomBytes(size_t(state.range(0)));
    // One context serves all iterations; its allocation and release stay outside the timed loop.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    uint64_t counter = 0;
    for (auto _ : state) {
        // The 28 extra bytes are a 12-byte nonce in front and a 16-byte tag behind. For 2048 bytes
        // of plaintext the frame has 2076: nonce at 0, ciphertext at 12, tag at 2060.
        std::string frame(plain.size() + 28, '\0');
        auto *f = reinterpret_cast<uint8_t *>(frame.data());
        // The counter is raised before hashing, so each iteration hashes a different value,
        // starting with 1. The first 12 of the digest's 32 bytes become the nonce.
        const crypto::Digest d = crypto::sha256(&++counter, sizeof counter);
        std::copy(d.begin(), d.begin() + 12, f);
        int len = 0;
        // The nonce is read straight from the start of the frame, so it has to be copied there
        // before this call. Twelve bytes is this cipher's default IV length, which is why no
        // length is set.
        EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, benchKey().data(), f);
        EVP_EncryptUpdate(ctx, f + 12, &len, reinterpret_cast<const uint8_t *>(plain.data()),
                          int(plain.size()));
        // The output position is computed from the old len before the call overwrites it. ChaCha20
        // is a stream cipher, so nothing is left to write and len becomes 0; the tag's offset
        // below therefore uses plain.size() instead of len.
        EVP_EncryptFinal_ex(ctx, f + 12 + len, &len);
        // The tag exists only once EncryptFinal has run, so this call cannot move above it.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, f + 12 + plain.size());
        benchmark::DoNotOptimize(frame.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslSeal)->Arg(2048)->Arg(65536);

void BM_OpenSslOpen(benchmark::State &state) {
    const std::string plain = randomBytes(size_t(state.range(0)));
    std::string frame;
    // The frame comes from crypto::seal, not from OpenSSL, so this benchmark also depends on the
    // two agreeing on key, nonce position and tag position. If the frame layout changes, the
    // offsets 12 and 12 + n below must follow.
    crypto::seal(benchKey(), plain.data(), plain.size(), frame);
    const auto *f = reinterpret_cast<const uint8_t *>(frame.data());
    const size_t n = plain.size();
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        std::string out(n, '\0');
        int len = 0;
        EVP_DecryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, benchKey().data(), f);
        EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t *>(out.data()), &len, f + 12, int(n));
        // The expected tag must be set before DecryptFinal, which does the comparison. The
        // const_cast is there because the control call takes a non-const pointer for getting and
        // setting alike.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<uint8_t *>(f + 12 + n));
        // A result of 0 or less means that the tag did not match. The plaintext has already been
        // written to out by then, so only this result tells whether it is authentic.
        if (EVP_DecryptFinal_ex(ctx, reinterpret_cast<uint8_t *>(out.data()) + len, &len) <= 0)
            state.SkipWithError("OpenSSL open failed");
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslOpen)->Arg(2048)->Arg(65536);
#endif

// A refused open: the tag differs in its first or in its last byte. Equal
// times show that the tag comparison does not stop at the first difference.
void BM_TarnOpenBadTag(benchmark::State &state) {
    const std::string plain = randomBytes(4096);
    std::string frame, out;
    crypto::seal(benchKey(), plain.data(), plain.size(), frame);
    // The last 16 bytes of the frame are the tag. With 4096 bytes of plaintext the frame has 4124,
    // so argument 0 flips a bit in byte 4108 and argument 15 one in byte 4123. Any argument other
    // than 0 selects the last byte.
    frame[frame.size() - (state.range(0) == 0 ? 16 : 1)] ^= 1;
    for (auto _ : state) benchmark::DoNotOptimize(crypto::open(benchKey(), frame, out));
}
BENCHMARK(BM_TarnOpenBadTag)->Arg(0)->Arg(15);

// A JSON text shaped like a snapshot document of a mid-size machine
// (about 15 KB: 64 CPUs, disks, interfaces).
std::string typicalDocument() {
    // The fixed seed makes each call in one build return the same text, so the compression,
    // decompression and large-document benchmarks work on the same data.
    std::mt19937_64 rng(7);
    // Gives a whole part from 0 to max - 1 and up to two decimals without padding: draws of 12 and
    // 5 give "12.5", not "12.05". The max must be positive, as it is the divisor.
    auto num = [&](int max) {
        return std::to_string(rng() % max) + "." + std::to_string(rng() % 100);
    };
    std::string s =
        "{\"host\":\"build-server-07\",\"version\":\"0.10.2\",\"ok\":true,\"error\":\"\","
        "\"time\":1767139200000000000,\"sys\":{\"cpus\":[";
    for (int i = 0; i < 64; ++i) {
        // The comma goes before each element except the first, because JSON allows none after the
        // last. The loops below do the same; the partition loop counts from 1 and so tests p > 1.
        if (i) s += ',';
        s += "{\"user\":" + num(90) + ",\"nice\":0,\"system\":" + num(20) +
             ",\"idle\":" + num(100) + ",\"iowait\":" + num(5) +
             ",\"irq\":0,\"softirq\":" + num(2) + ",\"steal\":0}";
    }
    s += "],\"disks\":[";
    for (int i = 0; i < 8; ++i) {
        if (i) s += ',';
        s += "{\"name\":\"nvme" + std::to_string(i) +
             "n1\",\"type\":\"nvme\",\"readRate\":" + num(900000) +
             ",\"writeRate\":" + num(500000) +
             ",\"used\":" + std::to_string(rng() % 1000000000000) +
             ",\"total\":1000204886016,\"partitions\":[";
        for (int p = 1; p <= 3; ++p) {
            const std::string part = "nvme" + std::to_string(i) + "n1p" + std::to_string(p);
            if (p > 1) s += ',';
            s += "{\"name\":\"" + part + "\",\"role\":\"\",\"readRate\":" + num(300000) +
                 ",\"writeRate\":" + num(100000) +
                 ",\"size\":" + std::to_string(rng() % 400000000000) +
                 ",\"mounts\":[{\"device\":\"/dev/" + part + "\",\"mount\":\"/srv/data" +
                 std::to_string(i) + "/" + std::to_string(p) +
                 "\",\"type\":\"ext4\",\"used\":" + std::to_string(rng() % 200000000000) +
                 ",\"total\":400000000000}]}";
        }
        s += "]}";
    }
    s += "],\"net\":[";
    for (int i = 0; i < 10; ++i) {
        if (i) s += ',';
        s += "{\"name\":\"enp" + std::to_string(i) + "s0\",\"rxRate\":" + num(10000000) +
             ",\"txRate\":" + num(1000000) +
             ",\"rxTotal\":" + std::to_string(rng() % 100000000000) +
             ",\"txTotal\":" + std::to_string(rng() % 10000000000) + "}";
    }
    // Closes the interface array and the sys object, then adds gpus beside sys at the top level
    // before closing the document.
    s += "]},\"gpus\":[]}";
    return s;
}

void BM_GzipCompress(benchmark::State &state) {
    const std::string doc = typicalDocument();
    std::string gz;
    for (auto _ : state) {
        gzipCompress(doc, gz);
        benchmark::DoNotOptimize(gz.data());
    }
    // The uncompressed size is the base here and in BM_GzipDecompress, so the two throughputs can
    // be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations() * doc.size()));
    state.counters["doc_bytes"] = double(doc.size());
    state.counters["gz_bytes"] = double(gz.size());
}
BENCHMARK(BM_GzipCompress);

void BM_GzipDecompress(benchmark::State &state) {
    const std::string doc = typicalDocument();
    std::string gz, out;
    gzipCompress(doc, gz);
    for (auto _ : state) {
        gzipDecompress(gz, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * doc.size()));
}
BENCHMARK(BM_GzipDecompress);

// An /api document as tarn served it on a small VM (2.2 KB).
std::string apiDocument() {
    std::string s;
    // The macro has to be a string literal, since it is joined to the path at compile time. A file
    // that cannot be opened leaves the string empty, which the callers take as a missing fixture.
    if (FILE *f = std::fopen(TARN_FIXTURES_DIR "/api/document.json", "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// The /api document through a fresh stream per document, at zlib's default
// level: set-up and tear-down of zlib's state included.
void BM_GzipDocumentFresh(benchmark::State &state) {
    const std::string doc = apiDocument();
    // Returning before the loop avoids timing the compression of an empty string and reporting it
    // as a result.
    if (doc.empty()) return state.SkipWithError("no api/document.json fixture");
    std::string gz;
    for (auto _ : state) {
        gzipCompress(doc, gz);
        benchmark::DoNotOptimize(gz.data());
    }
    state.counters["doc_bytes"] = double(doc.size());
    state.counters["gz_bytes"] = double(gz.size());
}
BENCHMARK(BM_GzipDocumentFresh)->Unit(benchmark::kMicrosecond);

// The same document through one kept stream. Arguments: level, window bits,
// memLevel.
void BM_GzipDocumentReused(benchmark::State &state) {
    const std::string doc = apiDocument();
    if (doc.empty()) return state.SkipWithError("no api/document.json fixture");
    // The compressor is built before the loop, so its set-up is not timed, unlike in
    // BM_GzipDocumentFresh.
    GzipCompressor c(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    std::string gz;
    for (auto _ : state) {
        c.compress(doc, gz);
        benchmark::DoNotOptimize(gz.data());
    }
    state.counters["doc_bytes"] = double(doc.size());
    state.counters["gz_bytes"] = double(gz.size());
}
// The first row holds zlib's usual defaults. Window bits are a power of two: 12 gives 4096 bytes,
// which holds the whole 2.2 KB document, while 11 gives 2048, slightly less than it. The last row
// follows the kGzipDoc constants when they change.
BENCHMARK(BM_GzipDocumentReused)
    ->ArgNames({"level", "wbits", "mem"})
    ->Args({6, 15, 8})
    ->Args({1, 15, 8})
    ->Args({9, 15, 8})
    ->Args({6, 12, 8})
    ->Args({6, 12, 5})
    ->Args({6, 11, 4})
    ->Args({1, 12, 5})
    ->Args({4, 12, 5})
    ->Args({9, 12, 5})
    ->Args({kGzipDocLevel, kGzipDocWindowBits, kGzipDocMemLevel})
    ->Unit(benchmark::kMicrosecond);

// A 64-CPU machine's larger document through a kept stream: what the small
// window costs once a document outgrows it. Arguments: window bits, memLevel.
void BM_GzipLargeDocumentReused(benchmark::State &state) {
    const std::string doc = typicalDocument();
    // The level stays fixed, so differences between rows come from window and memLevel alone. A
    // document of about 15 KB fits the 32 KB window of 15 bits but not the 8 KB of 13.
    GzipCompressor c(kGzipDocLevel, int(state.range(0)), int(state.range(1)));
    std::string gz;
    for (auto _ : state) {
        c.compress(doc, gz);
        benchmark::DoNotOptimize(gz.data());
    }
    state.counters["doc_bytes"] = double(doc.size());
    state.counters["gz_bytes"] = double(gz.size());
}
BENCHMARK(BM_GzipLargeDocumentReused)
    ->ArgNames({"wbits", "mem"})
    ->Args({15, 8})
    ->Args({13, 6})
    ->Args({kGzipDocWindowBits, kGzipDocMemLevel})
    ->Unit(benchmark::kMicrosecond);

// Console output as usual, plus the real time per run of every benchmark
// (the median when repetitions are asked for) so that the ratios can be
// printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs) {
            if (r.error_occurred) continue;
            // The run name carries no aggregate suffix, so a median is filed under the same key as
            // the repetitions it summarises.
            const std::string name = r.run_name.str();
            // A median replaces any single time already stored and marks the name, so that a later
            // single run cannot overwrite it. Without a median, the last repetition reported is
            // the one kept.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times[name] = r.GetAdjustedRealTime();
                medians.insert(name);
            } else if (r.run_type == Run::RT_Iteration && !medians.count(name)) {
                times[name] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Times are per iteration in each benchmark's own unit. A ratio only makes sense between
    // benchmarks with the same unit; those compared in main all use the default.
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

void printRatio(const RatioReporter &rep, const std::string &a, const std::string &b) {
    auto ia = rep.times.find(a), ib = rep.times.find(b);
    // A name is absent when its benchmark was filtered out, failed or was not built, and the ratio
    // is then left out. The last test guards the division.
    if (ia == rep.times.end() || ib == rep.times.end() || ib->second <= 0) return;
    // Times of 3000 for a and 2000 for b print 1.50, so a value above 1 means that a is the slower
    // one.
    std::printf("ratio %-26s / %-26s = %.2f\n", a.c_str(), b.c_str(), ia->second / ib->second);
}

} // namespace

int main(int argc, char **argv) {
    // Takes the library's own flags out of argv and must run before the benchmarks, since filter
    // and repetitions come from there.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Builds the four name pairs exactly as registered, for example "BM_TarnSeal/2048" and
    // "BM_OpenSslSeal/2048". Registration options that add to a run's name would break the match.
    for (const char *op : {"Seal", "Open"})
        for (const char *size : {"2048", "65536"})
            printRatio(reporter, std::string("BM_Tarn") + op + "/" + size,
                       std::string("BM_OpenSsl") + op + "/" + size);
    printRatio(reporter, "BM_TarnOpenBadTag/15", "BM_TarnOpenBadTag/0");
    benchmark::Shutdown();
    return 0;
}
