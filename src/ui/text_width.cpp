#include "ui/text_width.h"

#include "base/strings.h"
#include "ui/terminal.h"

namespace ui {

namespace {

// Characters that reorder or hide text, or move the cursor.
bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E ||
           cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF;
}

int widthOf(char32_t cp) {
    if (cp < 0x80) return 1;
    return termCharWidth(cp);
}

size_t asciiBytesFor(size_t size, int cols) {
    const size_t room = cols > 0 ? static_cast<size_t>(cols) : 0;
    return size < room ? size : room;
}

} // namespace

bool printableAscii(std::string_view s) {
    for (const char c : s) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7e) return false;
    }
    return true;
}

std::string safeText(std::string_view s) {
    if (printableAscii(s)) return std::string(s);
    std::string out;
    out.reserve(s.size());
    int marks = 0;
    bool haveBase = false;
    for (size_t k = 0; k < s.size();) {
        size_t len = 1;
        const char32_t cp = utf8DecodeAt(s, k, len);
        const int w = cp == kBadUtf8 || isControl(cp) ? -1 : widthOf(cp);
        if (w < 0) {
            out += '?';
            haveBase = true;
            marks = 0;
        } else if (w == 0) {
            // A mark belongs to the character before it; a few are kept.
            if (haveBase && marks < 2) {
                out.append(s.substr(k, len));
                ++marks;
            }
        } else {
            out.append(s.substr(k, len));
            haveBase = true;
            marks = 0;
        }
        k += len;
    }
    return out;
}

int textColumns(std::string_view safe) {
    if (printableAscii(safe)) return static_cast<int>(safe.size());
    int cols = 0;
    for (size_t k = 0; k < safe.size();) {
        size_t len = 1;
        const char32_t cp = utf8DecodeAt(safe, k, len);
        const int w = cp == kBadUtf8 ? 1 : widthOf(cp);
        cols += w > 0 ? w : 0;
        k += len;
    }
    return cols;
}

size_t bytesForColumns(std::string_view safe, int cols) {
    if (printableAscii(safe)) return asciiBytesFor(safe.size(), cols);
    int used = 0;
    size_t k = 0;
    while (k < safe.size()) {
        size_t len = 1;
        const char32_t cp = utf8DecodeAt(safe, k, len);
        int w = cp == kBadUtf8 ? 1 : widthOf(cp);
        if (w < 0) w = 1;
        if (used + w > cols) break;
        used += w;
        k += len;
    }
    return k;
}

bool safeAsIs(std::string_view s, int cols, size_t &bytes) {
    if (printableAscii(s)) {
        bytes = asciiBytesFor(s.size(), cols);
        return true;
    }
    // The walk of safeText, stopping at the first character it would change,
    // and the one of bytesForColumns beside it.
    // A row that repeats a few characters (graph cells) asks the terminal's
    // width of each once: a small table by the low bits of the code point.
    char32_t seenCp[16] = {};
    int seenW[16] = {};
    int marks = 0;
    bool haveBase = false;
    int used = 0;
    bool cut = false;
    bytes = 0;
    for (size_t k = 0; k < s.size();) {
        size_t len = 1;
        const char32_t cp = utf8DecodeAt(s, k, len);
        int w = 1;
        if (cp == kBadUtf8 || isControl(cp)) {
            w = -1;
        } else if (cp >= 0x80) {
            const size_t slot = cp & 15;
            if (seenCp[slot] != cp) { // 0 is ASCII, never looked up here
                seenCp[slot] = cp;
                seenW[slot] = widthOf(cp);
            }
            w = seenW[slot];
        }
        if (w < 0) return false;
        if (w == 0) {
            if (!haveBase || marks >= 2) return false;
            ++marks;
        } else {
            haveBase = true;
            marks = 0;
        }
        if (!cut && used + w > cols) cut = true;
        if (!cut) {
            used += w;
            bytes = k + len;
        }
        k += len;
    }
    return true;
}

std::string fitColumns(std::string_view s, int maxCols) {
    if (printableAscii(s)) return std::string(s.substr(0, asciiBytesFor(s.size(), maxCols)));
    std::string safe = safeText(s);
    safe.resize(bytesForColumns(safe, maxCols < 0 ? 0 : maxCols));
    return safe;
}

} // namespace ui
