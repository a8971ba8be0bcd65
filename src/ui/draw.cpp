#include "ui/draw.h"

#include <cmath>
#include <cstring>

#include "ui/terminal.h"
#include "ui/text_width.h"
#include "ui/view_state.h"

namespace ui {

namespace {

int screenWidth(const Terminal &term) {
    int rows = 0, cols = 0;
    term.size(rows, cols);
    return cols;
}

// Bytes of s that fit from col on a screen W wide.
int clipLen(const Terminal &term, int col, size_t len) {
    const int w = screenWidth(term);
    if (col < 0 || col >= w) return 0;
    const size_t room = static_cast<size_t>(w - col);
    return static_cast<int>(len > room ? room : len);
}

// Text in colour pair `pair`, maybe bold, clipped at the right edge by
// screen columns.
void putAttr(Terminal &term, int row, int col, std::string_view s, int pair, bool bold) {
    const int n = clipLen(term, col, s.size());
    if (n <= 0) return;
    term.setAttr(pair, bold);
    // Printable ASCII goes in as cells directly, skipping the multibyte
    // decoding that text output does per byte.
    if (n <= 256 && printableAscii(s.substr(0, static_cast<size_t>(n)))) {
        term.putAscii(row, col, s.data(), n);
        return;
    }
    // Texts can come from another machine (host, interface and mount
    // names): control and bidi characters would move the cursor, wrap or
    // reorder the row, so they are shown as "?"; the rest is cut by the
    // columns it takes, not by its bytes. A text with nothing to replace
    // is cut where it stands.
    size_t fit = 0;
    if (safeAsIs(s, screenWidth(term) - col, fit)) {
        if (fit > 0) term.putText(row, col, s.data(), static_cast<int>(fit));
        return;
    }
    const std::string text = safeText(s);
    const size_t bytes = bytesForColumns(text, screenWidth(term) - col);
    if (bytes > 0) term.putText(row, col, text.data(), static_cast<int>(bytes));
}

void put(Terminal &term, int row, int col, std::string_view s, int pair) {
    putAttr(term, row, col, s, pair, false);
}

void fillRow(Terminal &term, int row, int pair, char ch) {
    const int w = screenWidth(term);
    if (w <= 0) return;
    term.setAttr(pair, false);
    term.hLine(row, 0, ch, w);
}

// Pair used for a bar run: selected rows keep their ok/warn/crit meaning.
int barRunPair(int pair, bool selected) {
    if (!selected) return pair;
    switch (pair) {
    case kPairMemOk:
        return kPairSelOk;
    case kPairMemWarn:
        return kPairSelWarn;
    case kPairMemCrit:
        return kPairSelCrit;
    default:
        return kPairSel;
    }
}

// Pair used for coloured text: on selected rows only the rx/tx colours stay.
int textPair(int pair, bool selected) {
    if (!selected) return pair;
    switch (pair) {
    case kPairMemOk:
        return kPairSelRx;
    case kPairMemWarn:
        return kPairSelTx;
    default:
        return kPairSel;
    }
}

} // namespace

int gradientPair(double fraction, double warn, double crit) {
    if (fraction < warn) return kPairMemOk;
    if (fraction < crit) return kPairMemWarn;
    return kPairMemCrit; // also NaN: every comparison above is false
}

int usagePair(const Thresholds &t, double fraction) {
    return gradientPair(fraction, t.usageWarn / 100, t.usageCrit / 100);
}

int sensorPair(double value, double warn, double crit) {
    if (crit > 0 && value >= crit) return kPairMemCrit;
    if (warn > 0 && value >= warn) return kPairMemWarn;
    return kPairMemOk;
}

namespace {

void drawRuns(Terminal &term, int row, int col, int width, const Seg *runs, size_t count,
              bool selected) {
    const int base = selected ? kPairSel : kPairText;
    put(term, row, col, "[", base);
    int filled = 0;
    if (width > 0) {
        for (size_t i = 0; i < count; ++i) {
            const Seg &run = runs[i];
            double cells = run.percent / 100.0 * width;
            if (!(cells > 0)) cells = 0; // negative and NaN draw nothing
            if (cells > width) cells = width;
            int n = static_cast<int>(std::lround(cells));
            if (filled + n > width) n = width - filled;
            if (n > 0) {
                const int c = col + 1 + filled;
                const int fit = clipLen(term, c, static_cast<size_t>(n));
                if (fit > 0) {
                    term.setAttr(barRunPair(run.pair, selected), false);
                    term.hLine(row, c, '|', fit);
                }
                filled += n;
            }
            if (filled >= width) break;
        }
    }
    if (width > 0 && filled < width) {
        const int c = col + 1 + filled;
        const int fit = clipLen(term, c, static_cast<size_t>(width - filled));
        if (fit > 0) {
            term.setAttr(base, false);
            term.hLine(row, c, ' ', fit);
        }
    }
    put(term, row, col + (width > 0 ? width : 0) + 1, "]", base);
}

} // namespace

void drawBar(Terminal &term, int row, int col, int width, const std::vector<Seg> &runs,
             bool selected) {
    drawRuns(term, row, col, width, runs.data(), runs.size(), selected);
}

void drawBar(Terminal &term, int row, int col, int width, const BarRuns &runs, bool selected) {
    drawRuns(term, row, col, width, runs.data(), runs.size(), selected);
}

void plain(Terminal &term, int row, int col, std::string_view s, bool selected) {
    put(term, row, col, s, selected ? kPairSel : kPairText);
}

void dim(Terminal &term, int row, int col, std::string_view s, bool selected) {
    put(term, row, col, s, selected ? kPairSel : kPairDim);
}

void cplain(Terminal &term, int row, int col, std::string_view s, int pair, bool selected) {
    put(term, row, col, s, textPair(pair, selected));
}

void cells(Terminal &term, int row, int col, std::string_view s, int pair) {
    const int n = clipLen(term, col, s.size());
    if (n <= 0) return;
    if (n <= 256 && printableAscii(s.substr(0, static_cast<size_t>(n)))) {
        put(term, row, col, s, pair);
        return;
    }
    term.setAttr(pair, false);
    // One column a character: the cut comes after as many characters as
    // there are columns left (a character starts at every byte that is not
    // a UTF-8 continuation byte).
    const int room = screenWidth(term) - col;
    int used = 0;
    size_t bytes = 0;
    for (; bytes < s.size(); ++bytes) {
        if ((static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80) continue;
        if (used == room) break;
        ++used;
    }
    if (bytes > 0) term.putText(row, col, s.data(), static_cast<int>(bytes));
}

void boldText(Terminal &term, int row, int col, std::string_view s, int pair) {
    putAttr(term, row, col, s, pair, true);
}

void headerLine(Terminal &term, int row, std::string_view s) {
    if (screenWidth(term) <= 0) return;
    fillRow(term, row, kPairHeader, ' ');
    put(term, row, 0, s, kPairHeader);
}

void clearRow(Terminal &term, int row) {
    fillRow(term, row, kPairScreen, ' ');
}

void selRow(Terminal &term, int row) {
    fillRow(term, row, kPairSel, ' ');
}

void divider(Terminal &term, int row) {
    fillRow(term, row, kPairDim, '-');
}

std::string dash(bool asciiOnly) {
    return asciiOnly ? "-" : "\u2014";
}

std::string ellipsis(bool asciiOnly) {
    return asciiOnly ? "..." : "\u2026";
}

} // namespace ui
