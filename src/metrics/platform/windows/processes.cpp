// The process table on Windows: not read in this build. The panel shows an
// empty table and says so; signals are refused.
#include "metrics/platform/processes.h"

namespace {

class NoProcesses final : public ProcessSource {
public:
    void listPids(std::vector<int32_t> &out) override { out.clear(); }
    bool readStat(int32_t, ProcStat &) override { return false; }
    std::string readCmdline(int32_t) override { return {}; }
    std::string userName(uint32_t) override { return {}; }
    void forget(int32_t) override {}
    uint64_t ticksPerSecond() override { return 100; }
    uint64_t pageSize() override { return 4096; }
    double uptime() override { return 0; }
    bool sendSignal(int32_t, uint64_t, ProcSignal, std::string &error) override {
        error = "signals are not supported on this platform";
        return false;
    }
};

} // namespace

std::unique_ptr<ProcessSource> platformProcessSource(const std::string &) {
    return std::make_unique<NoProcesses>();
}
