/*
 * Trims, splits and parses text, orders names, and checks, decodes and writes UTF-8. The
 * whole-text number parsers trim first and then demand that every remaining character is consumed,
 * while leadingInt and parsePort scan digits by hand and cap the value. The field and line
 * splitters shorten the caller's view, so repeated calls walk through a text. Returned views point
 * into the caller's text, which must outlive them.
 */
#include "base/strings.h"

#include <charconv>

std::string_view trimView(std::string_view s) {
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// value counts only when the result is true: "12x" stores 12 and still returns false, because end
// stops before the x. A sign is refused, even '+'.
bool parseU64(std::string_view s, uint64_t &value) {
    s = trimView(s);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

bool parseI64(std::string_view s, int64_t &value) {
    s = trimView(s);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

// Exponents, "inf" and "nan" parse too, so a caller that needs a finite number must check for it.
bool parseDouble(std::string_view s, double &value) {
    s = trimView(s);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

std::string trimStr(const std::string &text) {
    return std::string(trimView(text));
}

std::string lowerAscii(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

int64_t leadingInt(std::string_view text, bool signAllowed) {
    size_t k = 0;
    bool negative = false;
    if (signAllowed && k < text.size() && (text[k] == '+' || text[k] == '-'))
        negative = text[k++] == '-';
    int64_t value = 0;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
        const int digit = text[k] - '0';
        // Tested before multiplying, so the product cannot overflow. At 922337203685477580 a next
        // digit 7 gives exactly INT64_MAX, while an 8 saturates; further digits then stay there.
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    return negative ? -value : value;
}

bool parsePort(std::string_view text, int &port) {
    size_t k = 0;
    while (k < text.size() && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) ++k;
    bool negative = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
    const size_t digits = k;
    long value = 0;
    // Digits past the cap are still consumed, so that a long number ends at the end of the text
    // and fails on its range; value stays below 10000000.
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k)
        if (value < 1000000) value = value * 10 + (text[k] - '0'); // far above any port
    if (k == digits || k != text.size() || negative || value < 1 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

// An empty result means no field was left. The blank after the field stays in s and is skipped by
// the next call: "a b" gives "a" and leaves " b".
std::string_view nextField(std::string_view &s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    std::string_view field = s.substr(i, j - i);
    s.remove_prefix(j);
    return field;
}

// An empty line and an exhausted s both give an empty result, so loop on s.empty() instead. A '\r'
// before the '\n' stays in the line.
std::string_view nextLine(std::string_view &s) {
    size_t nl = s.find('\n');
    std::string_view line = s.substr(0, nl);
    s.remove_prefix(nl == std::string_view::npos ? s.size() : nl + 1);
    return line;
}

bool naturalLess(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && a[ie] == '0') ++ie;
            while (je < b.size() && b[je] == '0') ++je;
            size_t is = ie, js = je;
            while (ie < a.size() && digit(a[ie])) ++ie;
            while (je < b.size() && digit(b[je])) ++je;
            // With leading zeros skipped, the longer run is the larger number: 2 against 10 is one
            // digit against two. Runs of equal length compare as text, so no run is too long to
            // compare.
            if (ie - is != je - js) return ie - is < je - js;
            int c = a.substr(is, ie - is).compare(b.substr(js, je - js));
            if (c != 0) return c < 0;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b; // equal by value ("sda01" vs "sda1"): fall back to bytes
}

// k must be below s.size(). The first byte sets the length and, for four values, a narrower second
// byte: E0 and F0 raise lo to shut out overlong forms, ED lowers hi to shut out surrogates, F4 to
// stop at U+10FFFF.
size_t utf8SequenceAt(std::string_view s, size_t k) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = at(k);
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF; // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below, which would run past the end of a cut-off sequence.
    if (k + len > s.size()) return 0;
    if (at(k + 1) < lo || at(k + 1) > hi) return 0;
    for (size_t i = 2; i < len; ++i)
        if (at(k + i) < 0x80 || at(k + i) > 0xBF) return 0;
    return len;
}

char32_t utf8DecodeAt(std::string_view s, size_t k, size_t &len) {
    const unsigned char b = static_cast<unsigned char>(s[k]);
    len = 1;
    if (b < 0x80) return b;
    size_t n;
    char32_t cp;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return kBadUtf8;
    }
    if (k + n > s.size()) return kBadUtf8;
    for (size_t i = 1; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[k + i]);
        if ((c & 0xC0) != 0x80) return kBadUtf8;
        cp = (cp << 6) | (c & 0x3F);
    }
    // min catches overlong forms: C0 80 decodes to 0, below 0x80. len is raised only after this
    // check, so a caller stepping by len moves one byte past a bad one.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kBadUtf8;
    len = n;
    return cp;
}

// The inverse of utf8DecodeAt, six bits to each trailing byte: 0x20AC becomes E2 82 AC.
void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
