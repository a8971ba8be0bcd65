// Compact number texts shared by every panel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Byte count in powers of 1024: "1.5G", "5M", "1K" ("0K" for 0).
std::string fmtMem(uint64_t bytes);
// Rate in powers of 1000: "2.50G", "1.25M", "1.5K", "999B". Callers add "/s".
std::string fmtRate(double rate);

// A figure from another machine brought into [lo, hi] before it is shown or
// converted to an integer: NaN gives lo, infinities the nearer bound.
double clampShown(double value, double lo, double hi);

// Longest name, in screen columns, a panel gives a text from the sample;
// longer names are cut, so they never push the columns behind them.
inline constexpr int kNameColumns = 40;

namespace ui {

// The appenders behind TextBuf: each adds to buf[0..*len) and keeps *len
// below cap (the bytes past cap - 1 are dropped, as snprintf drops them).
void textAdd(char *buf, size_t cap, size_t &len, std::string_view s);
void textFill(char *buf, size_t cap, size_t &len, char c, size_t n);
void textFixed(char *buf, size_t cap, size_t &len, double v, int decimals, int width);
void textUnsigned(char *buf, size_t cap, size_t &len, uint64_t v, int width, char pad);
void textSigned(char *buf, size_t cap, size_t &len, int64_t v, int width);

// A short text put together in place, without allocating: the bytes
// snprintf would write into a char[N] for the same pieces, cut to N - 1
// bytes the same way. The number forms are those of printf.
template <size_t N> class TextBuf {
    static_assert(N >= 2);

public:
    TextBuf &add(std::string_view s) {
        textAdd(buf_, N, len_, s);
        return *this;
    }
    TextBuf &add(char c) {
        textFill(buf_, N, len_, c, 1);
        return *this;
    }
    // "%-*s": s, then blanks up to `width` bytes.
    TextBuf &addLeft(std::string_view s, int width) {
        textAdd(buf_, N, len_, s);
        if (width > 0 && s.size() < static_cast<size_t>(width))
            textFill(buf_, N, len_, ' ', static_cast<size_t>(width) - s.size());
        return *this;
    }
    // "%*s": blanks up to `width` bytes, then s.
    TextBuf &addRight(std::string_view s, int width) {
        if (width > 0 && s.size() < static_cast<size_t>(width))
            textFill(buf_, N, len_, ' ', static_cast<size_t>(width) - s.size());
        textAdd(buf_, N, len_, s);
        return *this;
    }
    // "%*.*f": `decimals` digits after the point, rounded from the exact
    // binary value with halves to even, blanks in front up to `width`.
    TextBuf &fixed(double v, int decimals, int width = 0) {
        textFixed(buf_, N, len_, v, decimals, width);
        return *this;
    }
    // "%*llu", or "%0*llu" when pad is '0'.
    TextBuf &num(uint64_t v, int width = 0, char pad = ' ') {
        textUnsigned(buf_, N, len_, v, width, pad);
        return *this;
    }
    // "%*lld".
    TextBuf &snum(int64_t v, int width = 0) {
        textSigned(buf_, N, len_, v, width);
        return *this;
    }
    void clear() { len_ = 0; }
    size_t size() const { return len_; }
    std::string_view view() const { return {buf_, len_}; }
    std::string str() const { return std::string(buf_, len_); }

private:
    char buf_[N];
    size_t len_ = 0;
};

} // namespace ui
