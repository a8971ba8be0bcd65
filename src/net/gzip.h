// gzip compression of API replies and push bodies, and sealed gzip frames.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/seal.h"

// Most bytes gzipDecompress produces: the same cap as one buffered HTTP
// response, so a small compressed body cannot expand without bound.
inline constexpr size_t kGunzipLimit = 0xFFFFFF;

struct z_stream_s;

// Deflate settings for one API document of a few KiB. On such documents a
// 4 KiB window and a 16 KiB hash table compress as well as zlib's 32 KiB and
// 128 KiB (32 KiB of state in all instead of 256 KiB), level 6 as well as
// level 9 and 9% smaller than level 1. Any gzip reader decodes the output.
inline constexpr int kGzipDocLevel = 6;
inline constexpr int kGzipDocWindowBits = 12;
inline constexpr int kGzipDocMemLevel = 5;

// One deflate stream kept for many documents: each compress() resets it
// instead of allocating and freeing zlib's state again. Not shareable
// between threads; the object that compresses owns one.
class GzipCompressor {
public:
    // `level` as zlib's (-1: its default, 1: fastest, 9: smallest),
    // `windowBits` 9..15, `memLevel` 1..9.
    explicit GzipCompressor(int level = kGzipDocLevel, int windowBits = kGzipDocWindowBits,
                            int memLevel = kGzipDocMemLevel);
    ~GzipCompressor();
    GzipCompressor(GzipCompressor &&other) noexcept;
    GzipCompressor &operator=(GzipCompressor &&other) noexcept;
    GzipCompressor(const GzipCompressor &) = delete;
    GzipCompressor &operator=(const GzipCompressor &) = delete;

    // `out` = `in` as one gzip stream (`in` may view `out`). False, `out`
    // untouched, when the settings were refused or `in` is over 4 GiB.
    bool compress(std::string_view in, std::string &out);

private:
    std::unique_ptr<z_stream_s> zs_; // null when deflateInit2 refused the settings
    bool used_ = false;              // a document went through since the last reset
    std::string buf_;                // output space, kept between documents
};

// One inflate stream kept for many inputs: each inflate() resets it
// instead of allocating zlib's state and window again. Not shareable between
// threads; the object that decompresses owns one.
class GzipInflater {
public:
    GzipInflater();
    ~GzipInflater();
    GzipInflater(const GzipInflater &) = delete;
    GzipInflater &operator=(const GzipInflater &) = delete;

    // gzipDecompress through the kept stream, with its results; `out`
    // keeps its storage from one call to the next (`in` must not view it).
    bool inflate(std::string_view in, std::string &out);

private:
    std::unique_ptr<z_stream_s> zs_; // null when inflateInit2 failed
    bool used_ = false;
};

// Compresses `in` as one gzip stream at zlib `level` (-1: zlib's default,
// 1: fastest) with a stream of its own. False on any zlib failure.
bool gzipCompress(std::string_view in, std::string &out, int level = -1);

// Inflates a gzip or zlib stream into `out` (replaced; empty on failure; `in`
// may view `out`). Input that ends before the stream's end gives true with
// the output so far; empty input, corrupt data or output beyond kGunzipLimit
// gives false.
bool gzipDecompress(std::string_view in, std::string &out);

// `out` = the sealed frame of the gzip form of `plain`. False with a message
// when compression or sealing fails (`out` untouched).
bool sealGzip(const crypto::Key &key, std::string_view plain, std::string &out, std::string &error);
// The same without the message.
bool sealGzip(const crypto::Key &key, std::string_view plain, std::string &out);
// The same through a kept compressor.
bool sealGzip(GzipCompressor &gz, const crypto::Key &key, std::string_view plain, std::string &out,
              std::string &error);
// The same through a kept sealer, the gzip form in `packed` (kept by the
// caller, so that its storage serves the next document).
bool sealGzip(GzipCompressor &gz, crypto::Sealer &sealer, const crypto::Key &key,
              std::string_view plain, std::string &packed, std::string &out, std::string &error);

// `out` = the gunzipped content of the frame opened under `key`.
bool openGzip(const crypto::Key &key, std::string_view sealed, std::string &out);
// The same through a kept stream, the opened gzip bytes in `scratch`: with
// `scratch` and `out` kept too, a push of a size seen before allocates
// nothing.
bool openGzip(GzipInflater &inflater, const crypto::Key &key, std::string_view sealed,
              std::string &scratch, std::string &out);
// `out` = the content of the frame opened under `key`, gunzipped when it is
// gzip data (a push reply comes in either form; JSON never starts with the
// gzip magic).
bool openReply(const crypto::Key &key, std::string_view sealed, std::string &out);
// The same through a kept sealer.
bool openReply(crypto::Sealer &sealer, const crypto::Key &key, std::string_view sealed,
               std::string &out);
