// The fleet view's source: a thread that fetches a relay's summary rows
// (/api/fleet) once per period and keeps the latest for the display.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "metrics/fleet_row.h"
#include "net/poll_worker.h"

class FleetPoller {
public:
    FleetPoller() = default;
    ~FleetPoller();
    FleetPoller(const FleetPoller &) = delete;
    FleetPoller &operator=(const FleetPoller &) = delete;

    // Starts fetching host:port's rows every `intervalMs` (a pause after each
    // fetch). True at once when already running.
    bool start(const std::string &host, int port, const std::string &token, int intervalMs,
               std::string &err);
    void stop();

    // The rows of the latest successful fetch and the error of the latest
    // fetch ("" after a success). True when a fetch ended since `generation`
    // (which is then brought up to date).
    bool take(std::vector<FleetRow> &rows, std::string &error, uint64_t &generation) const;
    // A fetch succeeded since the start.
    bool gotData() const { return gotData_.load(); }

    std::atomic<bool> active{false};

private:
    // One round on the worker's thread: fetch the rows and keep them or the
    // failure.
    void pollOnce(FailureLog &failures);

    mutable std::mutex mutex_;
    std::vector<FleetRow> rows_;
    std::string error_;
    uint64_t generation_ = 0;
    std::atomic<bool> gotData_{false};
    PollWorker worker_{"fleet", active}; // last: joined before the members above go
};
