#include "net/poller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/log.h"
#include "base/strings.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/http.h"
#include "net/json_document.h"
#include "net/pusher.h"
#include "net/server.h"
#include "net/sockets.h"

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
    if (active.load()) return true;
    if (!ensureSockets()) {
        err = "winsock init failed";
        return false;
    }
    if (worker_.joinable()) worker_.join();
    host_ = host;
    path_ = path.empty() ? "/" : path;
    port_ = port;
    token_ = token;
    intervalMs_ = intervalMs;
    stopRequested_.store(false);
    active.store(true);
    worker_ = std::jthread(&RemotePoller::run, this);
    return true;
}

void RemotePoller::stop() {
    stopRequested_.store(true);
    pause_.interrupt();
    if (worker_.joinable()) worker_.join();
}

bool fetchBody(const std::string &host, int port, const std::string &path, const std::string &token,
               std::atomic<bool> &stop, std::string &body, std::string &err) {
    std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nAccept-Encoding: gzip\r\n";
    if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
    request += "Connection: close\r\n\r\n";
    Socket sock;
    std::string headers;
    body.clear();
    if (!sendHttpRequest(host, port, request, stop, sock, err)) return false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kResponseDeadlineMs);
    if (!readHttpResponse(sock.get(), stop, headers, body, deadline))
        err =
            std::chrono::steady_clock::now() >= deadline
                ? "no complete response within " + std::to_string(kResponseDeadlineMs / 1000) + " s"
                : "malformed response";
    if (!err.empty()) return false;

    const std::string status = httpStatusLine(headers);
    if (httpStatusCode(status) != 200) {
        err = status.empty() ? "http error" : status;
        return false;
    }
    const bool gzipMagic = body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1F &&
                           static_cast<unsigned char>(body[1]) == 0x8B;
    if (lowerAscii(httpHeaderValue(headers, "Content-Encoding")).find("gzip") !=
            std::string::npos ||
        gzipMagic) {
        std::string plain;
        if (!gzipDecompress(body, plain)) {
            err = "gzip decompress failed";
            return false;
        }
        body.swap(plain);
    }
    return true;
}

bool RemotePoller::fetch(MetricsSnapshot &snap, std::string &err) {
    std::string body;
    if (!fetchBody(host_, port_, path_, token_, stopRequested_, body, err)) return false;
    if (!snapshotFromJson(body, snap)) {
        err = "json parse failed";
        return false;
    }
    return true;
}

void RemotePoller::run() {
    active.store(true);
    diag("remote: polling %s:%d every %d ms\n", host_.c_str(), port_, intervalMs_);
    std::string lastPrinted;
    // A remote that swings between answers and failures, or between errors,
    // would decide how many lines are written: a budget bounds them.
    LogBudget budget;
    uint64_t heldBack = 0;
    while (!stopRequested_.load()) {
        MetricsSnapshot snap;
        std::string err;
        bool ok = fetch(snap, err);
        if (stopRequested_.load()) break;
        if (ok) {
            if (!lastPrinted.empty() && budget.allow(LogBudget::Clock::now(), heldBack))
                diag("remote: %s:%d answers again\n", host_.c_str(), port_);
            lastPrinted.clear();
            if (path_ == "/") {
                snap.ok = true;
                snap.error.clear();
            }
            store_->publish(snap);
        } else {
            if (err != lastPrinted && budget.allow(LogBudget::Clock::now(), heldBack)) {
                // The text can hold the remote's status line: no control
                // bytes of theirs reach the user's terminal or the log.
                const std::string why = printableLine(err);
                diag("remote: %s:%d failed: %s\n", host_.c_str(), port_, why.c_str());
                if (printFailures.load()) {
                    std::fprintf(stderr, "tarn: remote %s:%d failed: %s\n", host_.c_str(), port_,
                                 why.c_str());
                    std::fflush(stderr);
                }
                lastPrinted = err;
            }
            MetricsSnapshot stale = store_->get();
            stale.ok = false;
            stale.error = err;
            stale.time = wallClockNs();
            store_->publish(stale);
        }
        if (intervalMs_ > 0) pause_.sleep(intervalMs_, stopRequested_);
    }
    diag("remote: stopped polling %s:%d\n", host_.c_str(), port_);
    active.store(false);
}
