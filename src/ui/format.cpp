#include "ui/format.h"

#include <charconv>
#include <cstring>
#include <system_error>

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

void textFixed(char *buf, size_t cap, size_t &len, double v, int decimals, int width) {
    // The widest fixed text of a double: 309 integer digits, a sign, the
    // point and the decimals.
    char tmp[330 + 20];
    if (decimals < 0) decimals = 0;
    if (decimals > 17) decimals = 17;
    const std::to_chars_result r =
        std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, decimals);
    // tmp holds every double's text, so the conversion does not fail.
    const size_t n = r.ec == std::errc{} ? static_cast<size_t>(r.ptr - tmp) : 0;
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
