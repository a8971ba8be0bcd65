/*
 * Runs a caller's step over and over on a background thread and gives it an HTTP GET to fetch its
 * data with. start stores the target and the step and launches run; the step calls back into
 * fetch, which passes the body to the caller's parser. stopRequested_ ties these together: stop
 * sets it and interrupts the pause, and the request and the response read are handed the same
 * flag. stop joins the thread, so the step itself must not call it.
 */
#include "net/poll_worker.h"

#include <chrono>

#include "base/log.h"
#include "base/strings.h"
#include "net/gzip.h"
#include "net/http.h"
#include "net/sockets.h"

namespace {

// One GET of the target's path (with the bearer token when not empty): true
// with the reply's body, gunzipped when it came compressed; false with `err`
// set (the failure texts, or the status line of a refusal).
bool fetchBody(const PollTarget &target, std::atomic<bool> &stop, std::string &body,
               std::string &err) {
    std::string request = "GET " + target.path + " HTTP/1.1\r\nHost: " + target.host +
                          "\r\nAccept-Encoding: gzip\r\n";
    if (!target.token.empty()) request += "Authorization: Bearer " + target.token + "\r\n";
    request += "Connection: close\r\n\r\n";
    Socket sock;
    std::string headers;
    body.clear();
    if (!sendHttpRequest(target.host, target.port, request, stop, sock, err)) return false;
    // Counted from here, after the request went out, so time spent connecting does not shorten it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kResponseDeadlineMs);
    if (!readHttpResponse(sock.get(), stop, headers, body, deadline))
        err =
            std::chrono::steady_clock::now() >= deadline
                ? "no complete response within " + std::to_string(kResponseDeadlineMs / 1000) + " s"
                : "malformed response";
    // The text decides, not a return value, so `err` should come in empty.
    if (!err.empty()) return false;

    const std::string status = httpStatusLine(headers);
    if (httpStatusCode(status) != 200) {
        err = status.empty() ? "http error" : status;
        return false;
    }
    // Catches a compressed body whose reply lacks the Content-Encoding header.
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

} // namespace

PollWorker::PollWorker(const char *role, std::atomic<bool> &active)
    : role_(role), active_(active) {}

PollWorker::~PollWorker() {
    stop();
}

bool PollWorker::start(const PollTarget &target, std::function<void()> step, std::string &err,
                       const std::function<void()> &beforeRun) {
    if (active_.load()) return true;
    if (!ensureSockets()) {
        err = "winsock init failed";
        return false;
    }
    // A loop that has ended leaves a thread to join; this comes before target_ and step_ are
    // replaced, since run reads both.
    if (worker_.joinable()) worker_.join();
    target_ = target;
    step_ = std::move(step);
    if (beforeRun) beforeRun();
    stopRequested_.store(false);
    // Set before the thread exists, so a second start right after this one already sees it
    // running.
    active_.store(true);
    worker_ = std::jthread(&PollWorker::run, this);
    return true;
}

void PollWorker::stop() {
    // The flag goes first: a pause interrupted before it was set could lead into another round.
    stopRequested_.store(true);
    pause_.interrupt();
    if (worker_.joinable()) worker_.join();
}

bool PollWorker::fetch(const std::function<bool(const std::string &)> &parse, std::string &err) {
    std::string body;
    if (!fetchBody(target_, stopRequested_, body, err)) return false;
    if (!parse(body)) {
        err = "json parse failed";
        return false;
    }
    return true;
}

void PollWorker::run() {
    active_.store(true);
    diag("%s: polling %s:%d every %d ms\n", role_, target_.host.c_str(), target_.port,
         target_.intervalMs);
    while (!stopRequested_.load()) {
        step_();
        if (stopRequested_.load()) break;
        if (target_.intervalMs > 0) pause_.sleep(target_.intervalMs, stopRequested_);
    }
    diag("%s: stopped polling %s:%d\n", role_, target_.host.c_str(), target_.port);
    active_.store(false);
}
