// Compact number texts shared by every panel.
#pragma once

#include <cstdint>
#include <string>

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
