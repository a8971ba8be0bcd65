// The floor of headless sampling as a program: the system calls of one
// sampling cycle (floor_plan.h) at a fixed period, waiting between cycles as
// the headless loop does (poll on an event descriptor with a timeout), until
// SIGINT or SIGTERM. Run beside a headless tarn, its CPU time is what
// sampling costs without parsing, formatting or publishing anything.
//
//   sampling_floor [PERIOD_MS]      (default 250)
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>

#include "floor_plan.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) {
    g_stop = 1;
}

} // namespace

int main(int argc, char **argv) {
    const long periodMs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 250;
    if (periodMs <= 0) {
        std::fprintf(stderr, "usage: sampling_floor [PERIOD_MS]\n");
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FloorCycle floor(planFloor());
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(periodMs);
    auto next = Clock::now();
    while (!g_stop) {
        floor.run();
        next += period;
        const auto now = Clock::now();
        if (next < now) next = now;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now);
        struct pollfd p = {wake, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return 0;
}
