#include "net/json_writer.h"

#include <charconv>
#include <cmath>

namespace {

// Writes `v` with std::to_chars, which formats as the "C" locale does,
// whatever locale the process has set.
template <typename T> void appendDecimal(std::string &out, T v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

} // namespace

void JW::num(double v) {
    if (!std::isfinite(v)) {
        // "%.6g" would give inf or nan, which strict JSON readers reject.
        out.append("null");
        return;
    }
    // Same text as printf "%.6g" in the "C" locale.
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, res.ptr);
}

void JW::i(int32_t v) {
    appendDecimal(out, v);
}

void JW::ll(int64_t v) {
    appendDecimal(out, v);
}

void JW::ull(uint64_t v) {
    appendDecimal(out, v);
}

void JW::u(uint32_t v) {
    appendDecimal(out, v);
}

void JW::str(std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t run = 0; // start of the bytes not yet copied
    for (size_t k = 0; k < s.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        if (c >= 32 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, k - run);
        run = k + 1;
        switch (c) {
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        default: {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(esc, sizeof esc);
        }
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}
