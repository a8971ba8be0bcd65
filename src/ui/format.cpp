#include "ui/format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// "%.0f" or "%.1f" of bytes / 2^shift followed by unit, without going
// through printf: the quotient is exact, and a remainder of exactly one
// half rounds to even, as printf does with the exact binary value.
std::string scaled(uint64_t bytes, int shift, bool oneDecimal, char unit) {
    const unsigned __int128 num = static_cast<unsigned __int128>(bytes) * (oneDecimal ? 10 : 1);
    const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << shift) - 1;
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    uint64_t q = static_cast<uint64_t>(num >> shift);
    const unsigned __int128 rem = num & mask;
    if (rem > half || (rem == half && (q & 1))) ++q;
    char buf[32];
    char *end = std::to_chars(buf, buf + sizeof buf, oneDecimal ? q / 10 : q).ptr;
    if (oneDecimal) {
        *end++ = '.';
        *end++ = static_cast<char>('0' + q % 10);
    }
    *end++ = unit;
    return std::string(buf, end);
}

} // namespace

std::string fmtMem(uint64_t bytes) {
    // Above 2^53 the value printf sees is the rounded double; keep its text.
    if (bytes >= (uint64_t{1} << 53))
        return ui::TextBuf<32>().fixed(static_cast<double>(bytes) / 1073741824.0, 1).add('G').str();
    if (bytes >= (uint64_t{1} << 30)) return scaled(bytes, 30, true, 'G');
    if (bytes >= (uint64_t{1} << 20)) return scaled(bytes, 20, false, 'M');
    return scaled(bytes, 10, false, 'K');
}

double clampShown(double value, double lo, double hi) {
    if (!(value >= lo)) return lo; // NaN too
    return value > hi ? hi : value;
}

std::string fmtRate(double rate) {
    // Up to 999 TB/s; a remote's 1e300 or NaN shows as a bounded figure.
    rate = clampShown(rate, -1e15, 1e15);
    ui::TextBuf<48> buf;
    // One decimal in every unit, so that rates side by side read alike.
    if (rate >= 1e9)
        buf.fixed(rate / 1e9, 1).add('G');
    else if (rate >= 1e6)
        buf.fixed(rate / 1e6, 1).add('M');
    else if (rate >= 1000)
        buf.fixed(rate / 1000, 1).add('K');
    else
        buf.fixed(rate, 0).add('B');
    return buf.str();
}

namespace ui {

void textAdd(char *buf, size_t cap, size_t &len, std::string_view s) {
    const size_t room = cap - 1 - len;
    const size_t n = s.size() < room ? s.size() : room;
    if (n > 0) std::memcpy(buf + len, s.data(), n);
    len += n;
}

void textFill(char *buf, size_t cap, size_t &len, char c, size_t n) {
    const size_t room = cap - 1 - len;
    if (n > room) n = room;
    std::memset(buf + len, c, n);
    len += n;
}

namespace {

// The digits in tmp[0..n) right-aligned in width with `pad` in front (for
// '0' after a leading minus sign, as printf puts it).
void addPadded(char *buf, size_t cap, size_t &len, const char *tmp, size_t n, int width, char pad) {
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    if (pad == '0' && n > 0 && tmp[0] == '-') {
        textAdd(buf, cap, len, std::string_view(tmp, 1));
        if (w > n) textFill(buf, cap, len, '0', w - n);
        textAdd(buf, cap, len, std::string_view(tmp + 1, n - 1));
        return;
    }
    if (w > n) textFill(buf, cap, len, pad, w - n);
    textAdd(buf, cap, len, std::string_view(tmp, n));
}

} // namespace

namespace {

// "%.*f" of v for up to three decimals when |v| < 2^53, by integers: |v| is
// m * 2^e exactly, so v * 10^decimals is m * 10^decimals / 2^-e, rounded
// with halves to even as printf rounds the exact value. False for other
// values (and NaN); printf keeps the minus sign of a value that rounds to 0.
bool smallFixed(double v, int decimals, char *out, size_t &n) {
    constexpr uint64_t kPow10[] = {1, 10, 100, 1000};
    if (decimals > 3 || !(std::fabs(v) < 9007199254740992.0)) return false;
    // |v| = m / 2^shift from its bits (no libm call): the significand with
    // its leading 1 for a normal number, as it is for a subnormal one;
    // shift >= 0 below 2^53.
    const uint64_t bits = std::bit_cast<uint64_t>(std::fabs(v));
    const int biased = static_cast<int>(bits >> 52);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    const uint64_t m = biased == 0 ? fraction : fraction | uint64_t(1) << 52;
    const int shift = biased == 0 ? 1074 : 1075 - biased;
    const unsigned __int128 num = static_cast<unsigned __int128>(m) * kPow10[decimals];
    uint64_t q = 0;
    if (shift == 0) {
        q = static_cast<uint64_t>(num);
    } else if (shift < 120) {
        const unsigned __int128 one = 1;
        const unsigned __int128 rem = num & ((one << shift) - 1);
        const unsigned __int128 half = one << (shift - 1);
        q = static_cast<uint64_t>(num >> shift);
        if (rem > half || (rem == half && (q & 1))) ++q;
    } // else below 2^-60: rounds to 0
    // q's digits with zeros in front up to one before the point, then the
    // point before the last `decimals` of them.
    const size_t d = static_cast<size_t>(decimals);
    char digits[32];
    const size_t count = static_cast<size_t>(std::to_chars(digits, digits + 24, q).ptr - digits);
    const size_t zeros = count < d + 1 ? d + 1 - count : 0;
    const size_t total = count + zeros;
    char padded[32];
    std::memset(padded, '0', zeros);
    std::memcpy(padded + zeros, digits, count);
    n = 0;
    if (std::signbit(v)) out[n++] = '-';
    std::memcpy(out + n, padded, total - d);
    n += total - d;
    if (d > 0) {
        out[n++] = '.';
        std::memcpy(out + n, padded + total - d, d);
        n += d;
    }
    return true;
}

} // namespace

void textFixed(char *buf, size_t cap, size_t &len, double v, int decimals, int width) {
    // The widest fixed text of a double: 309 integer digits, a sign, the
    // point and the decimals.
    char tmp[330 + 20];
    if (decimals < 0) decimals = 0;
    if (decimals > 17) decimals = 17;
    // Huge values, infinities and NaN are printf's own: rare, and the
    // library's floating-point to_chars would bring its large tables into
    // the program.
    size_t n = 0;
    if (!smallFixed(v, decimals, tmp, n))
        n = static_cast<size_t>(std::max(0, std::snprintf(tmp, sizeof tmp, "%.*f", decimals, v)));
    addPadded(buf, cap, len, tmp, n, width, ' ');
}

void textUnsigned(char *buf, size_t cap, size_t &len, uint64_t v, int width, char pad) {
    char tmp[24];
    const char *end = std::to_chars(tmp, tmp + sizeof tmp, v).ptr;
    addPadded(buf, cap, len, tmp, static_cast<size_t>(end - tmp), width, pad);
}

void textSigned(char *buf, size_t cap, size_t &len, int64_t v, int width) {
    char tmp[24];
    const char *end = std::to_chars(tmp, tmp + sizeof tmp, v).ptr;
    addPadded(buf, cap, len, tmp, static_cast<size_t>(end - tmp), width, ' ');
}

} // namespace ui
