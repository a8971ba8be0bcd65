// Fuzz target for sealed frames. The first byte picks the property checked:
//   0: the input itself as a frame must not open (no crash, output untouched);
//   1: the rest, sealed, opens to itself, and with one byte changed (position
//      and mask taken from the input) it no longer opens;
//   2: the rest as a frame under a key taken from its first 32 bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/seal.h"
#include "crypto/sha256.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    static const crypto::Key kKey = crypto::sha256("fuzz-open");
    switch (data[0] % 3) {
    case 0: {
        std::string out = "untouched";
        // Forging a tag by chance is out of reach; success would mean the
        // tag check is broken.
        check(!crypto::open(kKey, rest, out));
        check(out == "untouched");
        break;
    }
    case 1: {
        std::string frame, out;
        check(crypto::seal(kKey, rest.data(), rest.size(), frame));
        check(frame.size() == rest.size() + crypto::kFrameOverhead);
        check(crypto::open(kKey, frame, out) && out == rest);
        const size_t pos = rest.empty() ? 0 : uint8_t(rest[0]) * 131u % frame.size();
        const uint8_t mask = rest.size() > 1 && rest[1] ? uint8_t(rest[1]) : 1;
        frame[pos] = char(uint8_t(frame[pos]) ^ mask);
        std::string after = "untouched";
        check(!crypto::open(kKey, frame, after) && after == "untouched");
        break;
    }
    default: {
        crypto::Key key{};
        for (size_t i = 0; i < key.size() && i < rest.size(); ++i) key[i] = uint8_t(rest[i]);
        std::string out;
        crypto::open(key, rest.substr(rest.size() < 32 ? rest.size() : 32), out);
        break;
    }
    }
    return 0;
}
