/*
 * Fetches the fleet rows on the worker's thread and hands copies to the display. pollOnce parses a
 * reply without the lock, then publishes rows, error and a new generation together under mutex_,
 * so take never sees a mix of two rounds.
 */
#include "net/fleet_poller.h"
#include "metrics/model.h"

#include "base/log.h"
#include "net/fleet.h"
#include "net/pusher.h"

FleetPoller::~FleetPoller() {
    stop();
}

bool FleetPoller::start(const std::string &host, int port, const std::string &token, int intervalMs,
                        std::string &err) {
    const PollTarget target{host, port, "/api/fleet", token, intervalMs};
    // The failure log lives in the step itself, so it carries over from round to round and begins
    // anew with each step built here.
    auto step = [this, failures = FailureLog{}]() mutable { pollOnce(failures); };
    return worker_.start(target, step, err, [this] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            rows_.clear();
            error_.clear();
            // Counted on, not reset to 0, so a reader holding an older number notices the cleared
            // rows.
            ++generation_;
        }
        gotData_.store(false);
    });
}

void FleetPoller::stop() {
    worker_.stop();
}

bool FleetPoller::take(std::vector<FleetRow> &rows, std::string &error,
                       uint64_t &generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation == generation_) return false;
    rows = rows_;
    error = error_;
    generation = generation_;
    return true;
}

void FleetPoller::pollOnce(FailureLog &failures) {
    std::vector<FleetRow> rows;
    std::string err;
    const bool ok =
        worker_.fetch([&](const std::string &body) { return fleetFromJson(body, rows); }, err);
    // A fetch that ends during a stop is neither published nor logged as a failure.
    if (worker_.stopping()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ok) rows_.swap(rows); // a failure keeps the last rows on the screen
        error_ = ok ? "" : printableLine(err);
        ++generation_;
    }
    const PollTarget &target = worker_.target();
    if (ok) {
        gotData_.store(true);
        if (failures.answered())
            diag("fleet: %s:%d answers again\n", target.host.c_str(), target.port);
    } else if (failures.failed(err)) {
        diag("fleet: %s:%d failed: %s\n", target.host.c_str(), target.port,
             printableLine(err).c_str());
    }
}
