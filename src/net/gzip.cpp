// gzip through zlib: one-call deflate with a gzip wrapper, and inflate that
// accepts gzip or zlib wrappers, plus the sealed-gzip pair of the push path.
#include "net/gzip.h"

#include <climits>
#include <zlib.h>

bool gzipCompress(std::string_view in, std::string &out, int level) {
    if (in.size() > UINT_MAX) return false;
    z_stream zs{};
    // Window bits 15 + 16: a 32 KiB window with a gzip header and trailer.
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::string buf(deflateBound(&zs, uLong(in.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(buf.data());
    zs.avail_out = uInt(buf.size());
    const int rc = deflate(&zs, Z_FINISH);
    const size_t produced = buf.size() - zs.avail_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return false;
    buf.resize(produced);
    out = std::move(buf);
    return true;
}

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
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = uInt(in.size());
    constexpr size_t kStep = 65536;
    bool ok = true;
    for (;;) {
        const size_t old = result.size();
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
    inflateEnd(&zs);
    if (ok && result.size() > kGunzipLimit) ok = false;
    if (!ok) result.clear();
    out = std::move(result);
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

bool sealGzip(const crypto::Key &key, std::string_view plain, std::string &out) {
    std::string ignored;
    return sealGzip(key, plain, out, ignored);
}

bool openGzip(const crypto::Key &key, std::string_view sealed, std::string &out) {
    std::string gz;
    if (!crypto::open(key, sealed, gz)) return false;
    return gzipDecompress(gz, out);
}
