// The Linux readers' state: roots, clock, and the parts each reader keeps.
#include "metrics/platform/linux/reader_state.h"

#include <cstdlib>
#include <unistd.h>

#include "metrics/platform/readers.h"

int64_t steadyNowNs() {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

ReaderState::ReaderState() : ReaderState(ReaderRoots{}) {}

// A null clock would throw when called, so it is replaced by steadyNowNs here.
ReaderState::ReaderState(ReaderRoots where, Clock clock)
    : roots_(std::move(where)), clock_(clock ? std::move(clock) : Clock(steadyNowNs)) {}

ReaderState::~ReaderState() = default;

void ReaderState::setRoots(const ReaderRoots &where) {
    // Raising the generation makes each RescanClock built under the old roots due again, and
    // statSample 0 marks statBuf as belonging to no cycle.
    roots_ = where;
    ++generation_;
    statSample = 0;
}

void ReaderState::beginSample() {
    // Counting starts at 0 and is raised first, so the first cycle is 1 and never equals the 0
    // that means nothing was read.
    ++sample_;
    KeptFile *const watched[] = {&mountsFile, &hostFile};
    KeptFile::pollChanges(watched, 2);
}

void ReaderState::TaskCount::closeDir() {
    if (dir >= 0) ::close(dir);
    // Back to -1, so a second call, such as the destructor's, does not close a reused descriptor
    // number.
    dir = -1;
    kernelProc = false;
    linkOffset = -1;
}

void ReaderState::hwmonRootInto(std::string &out) const {
    // An empty variable counts as unset.
    const char *env = std::getenv("TARN_HWMON_PATH");
    if (!roots_.hwmon.empty())
        out = roots_.hwmon;
    else if (env && *env)
        out = env;
    else
        out.assign(roots_.sys).append("/class/hwmon");
}

std::shared_ptr<ReaderState> newReaderState() {
    return std::make_shared<ReaderState>();
}
