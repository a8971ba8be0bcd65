// Appending writer for JSON text: the only way numbers and strings enter the
// snapshot document, so every value has one fixed textual form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct JW {
    std::string out;

    // A real as printf "%.6g" in the "C" locale; NaN and infinities as null,
    // keeping the text strict JSON.
    void num(double v);
    // A signed 32-bit integer in decimal.
    void i(int32_t v);
    // A signed 64-bit integer in decimal.
    void ll(int64_t v);
    // An unsigned 64-bit integer in decimal.
    void ull(uint64_t v);
    // An unsigned 32-bit integer in decimal.
    void u(uint32_t v);
    // A quoted string: tab, line feed, carriage return, quote and backslash get
    // their short escapes, other bytes below 32 "\u00XX"; everything else,
    // including bytes of 128 and above, passes through unchanged.
    void str(std::string_view s);
    // The same for a text from another machine, written so that every
    // reader takes it: the output is valid UTF-8 whatever the input. A
    // surrogate the parser decoded on its own (ED A0..BF xx) is written as
    // its \u escape, DEL and the C1 controls as \u escapes too, and any
    // other byte that starts no UTF-8 sequence as U+FFFD.
    void utf8Str(std::string_view s);

    void raw(std::string_view s) { out.append(s); }
    void ch(char c) { out.push_back(c); }
    void boolean(bool b) { out.append(b ? "true" : "false"); }
    // A quoted key followed by ':'.
    void key(std::string_view k) {
        str(k);
        out.push_back(':');
    }
};
