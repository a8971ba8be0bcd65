// Drawing primitives of the terminal screen, drawn on the Terminal they
// are given. Every screen write of the panels goes through these: each sets its own attribute,
// clips text at the right edge by byte length and never wraps. On a selected row
// (`selected` true) the text and bar writes switch every pair to its
// selection counterpart. Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct Thresholds;

namespace ui {

// Colour pairs, one per colour role, in their fixed order.
enum Pair : int {
    kPairScreen = 1,
    kPairHeader = 2,
    kPairText = 3,
    kPairDim = 4,
    kPairActive = 5,
    kPairCpuUser = 6,
    kPairCpuNice = 7,
    kPairCpuSys = 8,
    kPairCpuIrq = 9,
    kPairCpuSoft = 10,
    kPairCpuSteal = 11,
    kPairCpuIdle = 12,
    kPairMemOk = 13,
    kPairMemWarn = 14,
    kPairMemCrit = 15,
    kPairMemBuf = 16,
    kPairMemCache = 17,
    kPairGpuLabel = 18,
    kPairGpuBar = 19,
    kPairSel = 20,
    kPairSelRx = 21,
    kPairSelTx = 22,
    kPairSelOk = 23,
    kPairSelWarn = 24,
    kPairSelCrit = 25,
};
inline constexpr int kPairCount = 25;

// One coloured run of a bar: percent of the bar's width (100 fills it).
struct Seg {
    double percent = 0;
    int pair = kPairText;
};

struct ThemeList;
class Terminal;

// Starts colour on the opened screen and defines pairs 1-25 from the
// current theme of `themes`.
void initColors(Terminal &term, const ThemeList &themes);

// A usage fraction (0..1) against the fractions at which the warn and crit
// pairs begin: 13 below warn, 14 below crit, else 15 (NaN is 15).
int gradientPair(double fraction, double warn, double crit);
// The same against the usage thresholds (percent) of the settings file.
int usagePair(const Thresholds &t, double fraction);
// Sensor reading against its levels; a level of 0 or below is off.
int sensorPair(double value, double warn, double crit);

// "[" + width cells + "]"; runs are cut at the end, never scaled.
void drawBar(Terminal &term, int row, int col, int width, const std::vector<Seg> &runs,
             bool selected = false);
// The runs of one bar held in place, for the rows drawn every frame: up to
// six (the aggregate CPU bar's parts); more are not kept.
class BarRuns {
public:
    BarRuns() = default;
    void add(double percent, int pair) {
        if (count_ < kMax) runs_[count_++] = Seg{percent, pair};
    }
    const Seg *data() const { return runs_; }
    size_t size() const { return count_; }

private:
    static constexpr size_t kMax = 6;
    Seg runs_[kMax];
    size_t count_ = 0;
};
void drawBar(Terminal &term, int row, int col, int width, const BarRuns &runs,
             bool selected = false);
void plain(Terminal &term, int row, int col, std::string_view s, bool selected = false);
void dim(Terminal &term, int row, int col, std::string_view s, bool selected = false);
void cplain(Terminal &term, int row, int col, std::string_view s, int pair, bool selected = false);
// Text the caller made only of characters it found to take one column each
// on this terminal (graph cells), in `pair`: drawn as cplain draws it, cut
// at the right edge by counting characters instead of measuring each.
void cells(Terminal &term, int row, int col, std::string_view s, int pair);
// Text in the given pair and bold, never in the selection pairs.
void boldText(Terminal &term, int row, int col, std::string_view s, int pair);
// Whole row blank in pair 2, then s from column 0.
void headerLine(Terminal &term, int row, std::string_view s);
// Whole row blank in pair 1.
void clearRow(Terminal &term, int row);
// Whole row blank in the selection pair (start of a selected row).
void selRow(Terminal &term, int row);
// Whole row of "-" in the dim pair.
void divider(Terminal &term, int row);

// An em dash, or "-" when the terminal's character set is not UTF-8
// (asciiOnly).
std::string dash(bool asciiOnly);
// "…", or "..." when the terminal's character set is not UTF-8.
std::string ellipsis(bool asciiOnly);

} // namespace ui
