// gzip through zlib: one-call deflate with a gzip wrapper, and inflate that
// accepts gzip or zlib wrappers, plus the sealed-gzip pair of the push path.
#include "net/gzip.h"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace {
// Output space a compressor keeps between documents.
constexpr size_t kKeptOutput = size_t(256) * 1024;
} // namespace

GzipCompressor::GzipCompressor(int level, int windowBits, int memLevel)
    : zs_(std::make_unique<z_stream>()) {
    // Window bits + 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(zs_.get(), level, Z_DEFLATED, windowBits + 16, memLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        zs_.reset();
}

GzipCompressor::~GzipCompressor() {
    if (zs_) deflateEnd(zs_.get());
}

GzipCompressor::GzipCompressor(GzipCompressor &&other) noexcept
    : zs_(std::move(other.zs_)), used_(other.used_), buf_(std::move(other.buf_)) {}

GzipCompressor &GzipCompressor::operator=(GzipCompressor &&other) noexcept {
    if (this != &other) {
        if (zs_) deflateEnd(zs_.get());
        zs_ = std::move(other.zs_);
        used_ = other.used_;
        buf_ = std::move(other.buf_);
    }
    return *this;
}

bool GzipCompressor::compress(std::string_view in, std::string &out) {
    if (!zs_ || in.size() > UINT_MAX) return false;
    z_stream &zs = *zs_;
    // Whatever the last document left (finished or failed half-way), the
    // reset starts a new gzip member with the same settings and memory.
    if (used_ && deflateReset(&zs) != Z_OK) return false;
    used_ = true;
    const size_t bound = deflateBound(&zs, uLong(in.size()));
    if (buf_.size() < bound) buf_.resize(bound);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(buf_.data());
    zs.avail_out = uInt(bound);
    const int rc = deflate(&zs, Z_FINISH);
    if (rc != Z_STREAM_END) return false;
    // Only now `out` changes (`in` may view it): it takes the kept space,
    // and its old storage is kept for the next document, so a caller that
    // keeps `out` too makes neither a copy nor an allocation.
    buf_.resize(bound - zs.avail_out);
    out.swap(buf_);
    // A single huge document does not pin its output space for good.
    if (buf_.capacity() > kKeptOutput) std::string().swap(buf_);
    return true;
}

bool gzipCompress(std::string_view in, std::string &out, int level) {
    // zlib's largest window and its default hash size, as for any input.
    GzipCompressor gz(level, 15, 8);
    return gz.compress(in, out);
}

namespace {

// Inflates all of `in` through `zs` (set up, or reset) into `result`
// (emptied first, emptied on failure).
bool inflateInto(z_stream &zs, std::string_view in, std::string &result) {
    result.clear();
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = uInt(in.size());
    // Steps from a guess at the output (JSON shrinks about tenfold) up to
    // 64 KiB.
    size_t step = std::clamp<size_t>(in.size() * 16, 4096, 65536);
    bool ok = true;
    for (;;) {
        const size_t old = result.size();
        const size_t kStep = step;
        step = 65536;
        result.resize(old + kStep);
        zs.next_out = reinterpret_cast<Bytef *>(result.data() + old);
        zs.avail_out = uInt(kStep);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        result.resize(old + (kStep - zs.avail_out));
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR with no input left: the stream was cut short; keep
        // what was produced.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
        if (rc != Z_OK) {
            ok = false;
            break;
        }
        if (result.size() > kGunzipLimit) {
            ok = false;
            break;
        }
        // All input consumed and the step not filled: nothing more to come.
        if (zs.avail_in == 0 && zs.avail_out != 0) break;
    }
    if (ok && result.size() > kGunzipLimit) ok = false;
    if (!ok) result.clear();
    return ok;
}

// Output space an inflater's caller keeps between inputs.
constexpr size_t kKeptInflated = size_t(1) << 20;

} // namespace

bool gzipDecompress(std::string_view in, std::string &out) {
    // Inflate into a string of its own: `in` may view `out`, which is
    // replaced only at the end (emptied on failure).
    std::string result;
    z_stream zs{};
    // Window bits 15 + 32: detect a gzip or a zlib header. No input at all is
    // no stream (inflate makes no progress on it), unlike a stream cut short.
    if (in.empty() || in.size() > UINT_MAX || inflateInit2(&zs, 15 + 32) != Z_OK) {
        out.clear();
        return false;
    }
    const bool ok = inflateInto(zs, in, result);
    inflateEnd(&zs);
    out = std::move(result);
    return ok;
}

GzipInflater::GzipInflater() : zs_(std::make_unique<z_stream>()) {
    if (inflateInit2(zs_.get(), 15 + 32) != Z_OK) zs_.reset();
}

GzipInflater::~GzipInflater() {
    if (zs_) inflateEnd(zs_.get());
}

bool GzipInflater::inflate(std::string_view in, std::string &out) {
    if (!zs_ || in.empty() || in.size() > UINT_MAX || (used_ && inflateReset(zs_.get()) != Z_OK)) {
        out.clear();
        return false;
    }
    used_ = true;
    const bool ok = inflateInto(*zs_, in, out);
    // One huge document does not pin its output space for good.
    if (out.capacity() > kKeptInflated && out.size() <= kKeptInflated) out.shrink_to_fit();
    return ok;
}

bool sealGzip(const crypto::Key &key, std::string_view plain, std::string &out,
              std::string &error) {
    std::string gz;
    if (!gzipCompress(plain, gz)) {
        error = "gzip failed";
        return false;
    }
    return crypto::seal(key, gz.data(), gz.size(), out, error);
}

bool sealGzip(GzipCompressor &gz, const crypto::Key &key, std::string_view plain, std::string &out,
              std::string &error) {
    std::string packed;
    if (!gz.compress(plain, packed)) {
        error = "gzip failed";
        return false;
    }
    return crypto::seal(key, packed.data(), packed.size(), out, error);
}

bool sealGzip(GzipCompressor &gz, crypto::Sealer &sealer, const crypto::Key &key,
              std::string_view plain, std::string &packed, std::string &out, std::string &error) {
    if (!gz.compress(plain, packed)) {
        error = "gzip failed";
        return false;
    }
    return sealer.seal(key, packed.data(), packed.size(), out, error);
}

bool sealGzip(const crypto::Key &key, std::string_view plain, std::string &out) {
    std::string ignored;
    return sealGzip(key, plain, out, ignored);
}

bool openGzip(GzipInflater &inflater, const crypto::Key &key, std::string_view sealed,
              std::string &scratch, std::string &out) {
    const bool ok = crypto::openInto(key, sealed, scratch) && inflater.inflate(scratch, out);
    if (scratch.capacity() > kKeptInflated) std::string().swap(scratch);
    return ok;
}

bool openGzip(const crypto::Key &key, std::string_view sealed, std::string &out) {
    std::string gz;
    if (!crypto::open(key, sealed, gz)) return false;
    return gzipDecompress(gz, out);
}

namespace {

// A reply's JSON from its opened frame: gunzipped when it is gzip data.
bool replyText(std::string &opened, std::string &out) {
    if (opened.size() >= 2 && static_cast<unsigned char>(opened[0]) == 0x1f &&
        static_cast<unsigned char>(opened[1]) == 0x8b)
        return gzipDecompress(opened, out);
    out.swap(opened);
    return true;
}

} // namespace

bool openReply(const crypto::Key &key, std::string_view sealed, std::string &out) {
    std::string opened;
    return crypto::open(key, sealed, opened) && replyText(opened, out);
}

bool openReply(crypto::Sealer &sealer, const crypto::Key &key, std::string_view sealed,
               std::string &out) {
    std::string opened;
    return sealer.open(key, sealed, opened) && replyText(opened, out);
}
