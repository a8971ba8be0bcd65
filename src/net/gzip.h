// gzip compression of API replies and push bodies, and sealed gzip frames.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/seal.h"

// Most bytes gzipDecompress produces: the same cap as one buffered HTTP
// response, so a small compressed body cannot expand without bound.
inline constexpr size_t kGunzipLimit = 0xFFFFFF;

// Compresses `in` as one gzip stream at zlib `level` (-1: zlib's default,
// 1: fastest). False on any zlib failure.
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

// `out` = the gunzipped content of the frame opened under `key`.
bool openGzip(const crypto::Key &key, std::string_view sealed, std::string &out);
