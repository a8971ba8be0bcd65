// The Linux reader set handed to the sampler: every reader over one shared
// state, whose clock is the sampler's too.
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/readers.h"

ReaderSet platformReaders(std::shared_ptr<ReaderState> rs) {
    ReaderSet r = bindReaders(rs);
    r.monotonicNs = [rs] { return rs->nowNs(); };
    r.beginSample = [rs] { rs->beginSample(); };
    return r;
}
