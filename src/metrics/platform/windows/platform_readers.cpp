// The Windows reader set handed to the sampler: every reader over one shared
// state.
#include <chrono>

#include "metrics/platform/readers.h"
#include "metrics/platform/windows/win_state.h"

std::shared_ptr<ReaderState> newReaderState() {
    return std::make_shared<ReaderState>();
}

ReaderSet platformReaders(std::shared_ptr<ReaderState> rs) {
    ReaderSet r = bindReaders(rs);
    r.monotonicNs = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
    // The load averages take one step per call, and the disk bytes are the
    // counters' current rates times the time since the last call.
    r.spacedSamplesKeepFigures = false;
    return r;
}
