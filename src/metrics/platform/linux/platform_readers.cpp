// The Linux reader set handed to the sampler: every reader over one shared
// state, whose clock is the sampler's too.
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/readers.h"

ReaderSet platformReaders(std::shared_ptr<ReaderState> rs) {
    ReaderSet r = bindReaders(rs);
    r.monotonicNs = [rs] { return rs->nowNs(); };
    r.beginSample = [rs] { rs->beginSample(); };
    r.taskListing = [rs](const std::string &root, int32_t total, int64_t ageNs) {
        noteTaskListing(*rs, root, total, ageNs);
    };
    return r;
}
