// Shared by the fuzz targets: a property that does not hold ends the run at
// once, so libFuzzer (or the replay test) reports the input that broke it.
#pragma once

#include <cstdlib>

inline void check(bool ok) {
    if (!ok) std::abort();
}
