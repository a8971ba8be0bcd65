#include "net/json_writer.h"

#include <charconv>
#include <cmath>

#include "base/strings.h"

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

namespace {

void appendUnitEscape(std::string &out, unsigned unit) {
    static const char kHex[] = "0123456789abcdef";
    const char esc[6] = {'\\',
                         'u',
                         kHex[(unit >> 12) & 15],
                         kHex[(unit >> 8) & 15],
                         kHex[(unit >> 4) & 15],
                         kHex[unit & 15]};
    out.append(esc, sizeof esc);
}

} // namespace

void JW::utf8Str(std::string_view s) {
    std::string clean;
    clean.reserve(s.size());
    // Each piece the plain writer would pass unchanged is checked here;
    // what is not UTF-8 becomes an escape (kept apart, so that str does not
    // escape its backslash) or U+FFFD.
    out.push_back('"');
    size_t k = 0;
    auto flush = [&] {
        JW plain;
        plain.str(clean);
        out.append(plain.out, 1, plain.out.size() - 2); // without its quotes
        clean.clear();
    };
    while (k < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        if (c < 0x7F) {
            clean.push_back(static_cast<char>(c));
            ++k;
            continue;
        }
        if (c == 0x7F) {
            flush();
            appendUnitEscape(out, c);
            ++k;
            continue;
        }
        const size_t len = utf8SequenceAt(s, k);
        if (len == 2 && c == 0xC2 && static_cast<unsigned char>(s[k + 1]) < 0xA0) {
            flush();
            appendUnitEscape(out, static_cast<unsigned char>(s[k + 1])); // a C1 control
            k += 2;
        } else if (len > 0) {
            clean.append(s.substr(k, len));
            k += len;
        } else if (c == 0xED && k + 2 < s.size() &&
                   (static_cast<unsigned char>(s[k + 1]) & 0xE0) == 0xA0 &&
                   (static_cast<unsigned char>(s[k + 2]) & 0xC0) == 0x80) {
            flush();
            appendUnitEscape(out, 0xD000u | ((static_cast<unsigned char>(s[k + 1]) & 0x3Fu) << 6) |
                                      (static_cast<unsigned char>(s[k + 2]) & 0x3Fu));
            k += 3;
        } else {
            clean.append("\xEF\xBF\xBD");
            ++k;
        }
    }
    flush();
    out.push_back('"');
}
