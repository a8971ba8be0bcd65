// Fuzz target for the gzip helpers. The first byte picks the path:
//   0: the rest straight into gzipDecompress (any bytes, no crash, capped);
//   1: the rest compressed, then one byte of the stream changed (position and
//      value from the input) and decompressed: inflate sees almost-valid data;
//   2: the rest sealed and opened with openGzip: same result as gzipDecompress.
// Compressing and decompressing unchanged data always gives the data back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/sha256.h"
#include "fuzz_check.h"
#include "net/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::string out;
    switch (data[0] % 3) {
    case 0:
        if (gzipDecompress(rest, out)) check(out.size() <= kGunzipLimit);
        break;
    case 1: {
        std::string gz;
        check(gzipCompress(rest, gz));
        check(gzipDecompress(gz, out) && out == rest);
        if (rest.size() >= 2) {
            const size_t pos = (uint8_t(rest[0]) | size_t(uint8_t(rest[1])) << 8) % gz.size();
            gz[pos] = char(uint8_t(gz[pos]) ^ (uint8_t(rest[0]) | 1));
            gzipDecompress(gz, out);
        }
        break;
    }
    default: {
        static const crypto::Key kKey = crypto::sha256("fuzz-gunzip");
        std::string frame, direct;
        check(crypto::seal(kKey, rest.data(), rest.size(), frame));
        const bool viaFrame = openGzip(kKey, frame, out);
        const bool plain = gzipDecompress(rest, direct);
        check(viaFrame == plain && (!plain || out == direct));
        break;
    }
    }
    return 0;
}
