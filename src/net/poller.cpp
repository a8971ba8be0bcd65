/*
 * Keeps a snapshot store filled from a remote instance. The worker's thread calls pollOnce each
 * round, which publishes either the parsed document or, on failure, the store's last snapshot
 * marked as not ok; a round overtaken by a stop publishes nothing. The failure log decides only
 * what is written out, so the store learns of each failure even when no line appears.
 */
#include "net/poller.h"

#include <chrono>
#include <cstdio>

#include "base/log.h"
#include "metrics/model.h"
#include "net/json_document.h"
#include "net/pusher.h"

namespace {

int64_t wallClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

RemotePoller::RemotePoller(SnapshotStore *store) : store_(store) {}

RemotePoller::~RemotePoller() {
    stop();
}

bool RemotePoller::start(const std::string &host, int port, const std::string &token,
                         int intervalMs, std::string &err, const std::string &path) {
    const PollTarget target{host, port, path.empty() ? "/" : path, token, intervalMs};
    // The failure log lives inside the step, so each run that starts begins with a fresh one.
    return worker_.start(
        target, [this, failures = FailureLog{}]() mutable { pollOnce(failures); }, err);
}

void RemotePoller::stop() {
    worker_.stop();
}

void RemotePoller::pollOnce(FailureLog &failures) {
    const PollTarget &target = worker_.target();
    MetricsSnapshot snap;
    std::string err;
    const bool ok =
        worker_.fetch([&](const std::string &body) { return snapshotFromJson(body, snap); }, err);
    if (worker_.stopping()) return;
    if (ok) {
        if (failures.answered())
            diag("remote: %s:%d answers again\n", target.host.c_str(), target.port);
        if (target.path == "/") {
            snap.ok = true;
            snap.error.clear();
        }
        store_->publish(snap);
        return;
    }
    if (failures.failed(err)) {
        // The text can hold the remote's status line: no control bytes of
        // theirs reach the user's terminal or the log.
        const std::string why = printableLine(err);
        diag("remote: %s:%d failed: %s\n", target.host.c_str(), target.port, why.c_str());
        if (printFailures.load()) {
            std::fprintf(stderr, "tarn: remote %s:%d failed: %s\n", target.host.c_str(),
                         target.port, why.c_str());
            std::fflush(stderr);
        }
    }
    // Starts from what the store holds, so the last good figures stay visible beside the error.
    // `err` goes in as received, not in the cleaned form printed above.
    MetricsSnapshot stale = store_->get();
    stale.ok = false;
    stale.error = err;
    stale.time = wallClockNs();
    store_->publish(stale);
}
