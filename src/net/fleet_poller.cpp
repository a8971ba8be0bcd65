#include "net/fleet_poller.h"
#include "metrics/model.h"

#include "base/log.h"
#include "net/fleet.h"
#include "net/poller.h"
#include "net/pusher.h"
#include "net/sockets.h"

FleetPoller::~FleetPoller() {
    stop();
}

bool FleetPoller::start(const std::string &host, int port, const std::string &token, int intervalMs,
                        std::string &err) {
    if (active.load()) return true;
    if (!ensureSockets()) {
        err = "winsock init failed";
        return false;
    }
    if (worker_.joinable()) worker_.join();
    host_ = host;
    port_ = port;
    token_ = token;
    intervalMs_ = intervalMs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_.clear();
        error_.clear();
        ++generation_;
    }
    gotData_.store(false);
    stopRequested_.store(false);
    active.store(true);
    worker_ = std::jthread(&FleetPoller::run, this);
    return true;
}

void FleetPoller::stop() {
    stopRequested_.store(true);
    pause_.interrupt();
    if (worker_.joinable()) worker_.join();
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

void FleetPoller::run() {
    active.store(true);
    diag("fleet: polling %s:%d every %d ms\n", host_.c_str(), port_, intervalMs_);
    std::string lastLogged;
    while (!stopRequested_.load()) {
        std::string body, err;
        std::vector<FleetRow> rows;
        bool ok = fetchBody(host_, port_, "/api/fleet", token_, stopRequested_, body, err);
        if (stopRequested_.load()) break;
        if (ok && !fleetFromJson(body, rows)) {
            ok = false;
            err = "json parse failed";
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (ok) rows_.swap(rows); // a failure keeps the last rows on the screen
            error_ = ok ? "" : printableLine(err);
            ++generation_;
        }
        if (ok) gotData_.store(true);
        if (!ok && err != lastLogged) {
            diag("fleet: %s:%d failed: %s\n", host_.c_str(), port_, printableLine(err).c_str());
            lastLogged = err;
        } else if (ok) {
            lastLogged.clear();
        }
        if (intervalMs_ > 0) pause_.sleep(intervalMs_, stopRequested_);
    }
    diag("fleet: stopped polling %s:%d\n", host_.c_str(), port_);
    active.store(false);
}
