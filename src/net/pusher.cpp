#include "net/pusher.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string_view>

#include "base/log.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/http.h"
#include "net/json_document.h"
#include "net/json_value.h"
#include "net/server.h"
#include "net/sockets.h"
#include "net/url.h"

std::string printableLine(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) c = '?';
    }
    return out;
}

namespace {

// What a 409 tells the user. This program's relay gives its reason ("stale
// push (sent 3600 s ahead of the relay's clock)", "replayed push (nonce
// seen before)"); without one, the likely cause with an honest sender is a
// clock that is off.
std::string refusedPushText(const std::string &body) {
    jv::Value doc;
    std::string reason;
    if (jv::parse(body, doc, jv::kPeerLimits) && doc.kind == jv::Kind::Object)
        reason = printableLine(doc.getStr("reason", "").substr(0, 200));
    const std::string clock = "relay refused the push as stale: check this machine's clock";
    if (reason.empty()) return clock;
    constexpr std::string_view kStale = "stale push (";
    if (reason.size() > kStale.size() && reason.compare(0, kStale.size(), kStale) == 0 &&
        reason.back() == ')') {
        const std::string why = reason.substr(kStale.size(), reason.size() - kStale.size() - 1);
        if (why.find("clock") != std::string::npos) return clock + " (" + why + ")";
        return "relay refused the push as stale: " + why;
    }
    return "relay refused the push: " + reason;
}

} // namespace

DataPusher::DataPusher(SnapshotStore *store, CommandQueue *queue)
    : store_(store), queue_(queue), snap_(std::make_unique<MetricsSnapshot>()) {
    // From the system's generator, not the crypto library's: every run
    // makes a pusher, and most never push (the library is loaded only for
    // that). Without it, clock and address bits: still different per
    // process, which is all this needs.
    std::array<uint8_t, 8> seed{};
    uint64_t mix = 0;
    try {
        std::random_device system;
        mix = uint64_t(system()) << 32 | system();
    } catch (const std::exception &) {
        mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
              static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
    }
    for (uint8_t &b : seed) {
        b = static_cast<uint8_t>(mix);
        mix = mix >> 8 | mix << 56;
    }
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < 8; ++i) {
        instanceId_.push_back(kHex[seed[i] >> 4]);
        instanceId_.push_back(kHex[seed[i] & 15]);
    }
}

DataPusher::~DataPusher() {
    stop();
}

bool DataPusher::start(const std::string &url, const crypto::Key &key, int intervalMs,
                       std::string &err) {
    if (active.load()) return true;
    if (!configure(url, key, err)) return false;
    if (worker_.joinable()) worker_.join();
    intervalMs_ = intervalMs;
    stopRequested_.store(false);
    lastOk.store(true);
    active.store(true);
    worker_ = std::jthread(&DataPusher::run, this);
    return true;
}

bool DataPusher::configure(const std::string &url, const crypto::Key &key, std::string &err) {
    if (!ensureSockets()) {
        err = "winsock init failed";
        return false;
    }
    std::string host, path;
    int port = kDefaultPushPort;
    if (!parseUrl(url, host, port, path)) {
        err = "invalid push URL '" + url + "' (http:// only in this build)";
        return false;
    }
    url_ = url;
    if (host != host_ || port != port_) {
        haveAddr_ = false;
        conn_.reset();
    }
    host_ = host;
    port_ = port;
    path_ = path.empty() ? "/" : path;
    key_ = key;
    return true;
}

void DataPusher::stop() {
    stopRequested_.store(true);
    pause_.interrupt();
    if (worker_.joinable()) worker_.join();
}

std::string DataPusher::lastError() const {
    std::lock_guard<std::mutex> lock(errMutex_);
    return lastErr_;
}

bool DataPusher::fetchOnce(std::string &err) {
    return sendPush(err) && collectReply(err);
}

bool DataPusher::sendPush(std::string &err) {
    exchangeStart_ = std::chrono::steady_clock::now();
    // The sequence number starts from the wall clock (microseconds), so it
    // keeps growing across restarts, and grows by at least 1 per push.
    const auto now = std::chrono::system_clock::now().time_since_epoch() +
                     std::chrono::milliseconds(clockOffsetMs.load());
    const uint64_t clockUs =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    lastSeq_ = std::max(lastSeq_ + 1, clockUs);
    PushStamp stamp;
    stamp.present = true;
    stamp.seq = lastSeq_;
    stamp.sentMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    stamp.instance = instanceId_;
    if (!viewingRemote.load()) {
        MetricsSnapshot &snap = *snap_;
        store_->get(snap);
        // Why a view's source failed is the agent's own business: the reason
        // names hosts and ports of its network and tells a refused port from
        // a protected one, so a relay that chose the target learns only that.
        if (!snap.error.empty()) snap.error = "remote unavailable";
        snapshotToJson(snap, lastOwnJson_);
    } else if (lastOwnJson_.empty()) {
        err = "nothing of this machine's own to push while viewing a remote";
        return false;
    }
    pushJson_ = lastOwnJson_;
    appendPushStamp(pushJson_, stamp);
    std::string &body = body_;
    std::string why;
    if (!sealGzip(gz_, sealer_, key_, pushJson_, packed_, body, why)) {
        err = "push not sent: " + why;
        return false;
    }
    requestNonce_ = frameNonceHex(body);
    // HTTP/1.1 keeps the connection unless a side says otherwise: a relay
    // that closes after each reply is served by a new connection each time.
    // "Tarn-Reply: plain" lets a relay of this program's seal its reply
    // without gzip; any relay may ignore it, and both forms are read.
    std::string &request = request_;
    request.assign("POST ").append(path_).append(" HTTP/1.1\r\nHost: ").append(host_);
    request.append(":").append(std::to_string(port_));
    request.append("\r\nContent-Type: application/octet-stream\r\nContent-Length: ");
    request.append(std::to_string(body.size())).append("\r\nTarn-Reply: plain\r\n\r\n");
    request += body;
    // A kept connection that reads as ready between two pushes was closed
    // by the relay (or carries bytes nobody asked for): it is not used.
    if (conn_.valid() && sockWaitReadable(conn_.get(), 0) != 0) conn_.reset();
    connReused_ = conn_.valid();
    if (connReused_) {
        if (sendAll(conn_.get(), request, stopRequested_) > 0) return true;
        conn_.reset();
        connReused_ = false;
    }
    if (!haveAddr_ && !sockResolve(host_, port_, addr_)) {
        err = "cannot resolve " + host_;
        return false;
    }
    haveAddr_ = true;
    if (!openHttpConnection(addr_, host_, port_, stopRequested_, conn_, err)) {
        haveAddr_ = false; // the name may point elsewhere now
        return false;
    }
    const int sent = sendAll(conn_.get(), request, stopRequested_);
    if (sent > 0) return true;
    err = sent < 0 ? "send failed" : stopRequested_.load() ? "stopped" : "send timeout";
    conn_.reset();
    return false;
}

bool DataPusher::collectReply(std::string &err, int extraMs) {
    std::string &headers = replyHead_, &reply = replyBody_;
    const int deadlineMs = exchangeDeadlineMs.load();
    const auto deadline = exchangeStart_ + std::chrono::milliseconds(deadlineMs + extraMs);
    const bool exchanged = readHttpResponse(conn_.get(), stopRequested_, headers, reply, deadline);
    if (!exchanged || !httpKeepsOpen(headers)) conn_.reset();
    if (stopRequested_.load()) return false;
    if (!exchanged) {
        // The relay may close a kept connection just as a push goes out on
        // it: that push goes again, once, on a new connection.
        if (connReused_ && std::chrono::steady_clock::now() < deadline)
            return sendPush(err) && collectReply(err);
        err = std::chrono::steady_clock::now() >= deadline
                  ? "no complete reply within " + (deadlineMs % 1000 == 0
                                                       ? std::to_string(deadlineMs / 1000) + " s"
                                                       : std::to_string(deadlineMs) + " ms")
                  : "malformed response";
        return false;
    }

    const std::string status = httpStatusLine(headers);
    const int code = httpStatusCode(status);
    if (code == 409) {
        // What this program's relay answers to a frame it holds for a
        // recording, or one sent too far from its clock.
        err = refusedPushText(reply);
        return false;
    }
    if (code != 200) {
        err = status.empty() ? "http error" : status;
        return false;
    }
    // The push succeeded; a reply that cannot be opened or read carries no
    // commands, and neither does one that answers another request (a
    // recorded reply sent again).
    std::string json;
    if (!reply.empty() && openReply(sealer_, key_, reply, json)) {
        std::string echoed;
        std::vector<Command> commands = commandsFromJson(json, &echoed);
        if (!replyBound(echoed)) {
            if (!commands.empty() && unboundReplies++ == 0) {
                diag("push: %s:%d: the relay's commands were ignored: its reply does not name "
                     "this push\n",
                     host_.c_str(), port_);
                if (printFailures.load()) {
                    std::fprintf(stderr,
                                 "tarn: push to %s: the relay's commands were ignored: its reply "
                                 "does not name this push (push_accept_unbound = 1 accepts such "
                                 "relays)\n",
                                 url_.c_str());
                    std::fflush(stderr);
                }
            }
            return true;
        }
        for (Command &c : commands) queue_->push(std::move(c));
    }
    return true;
}

bool DataPusher::replyBound(const std::string &echoed) {
    const UnboundReplies policy = unboundPolicy.load();
    if (policy == UnboundReplies::Accept) return true;
    if (echoed == requestNonce_) {
        relayBinds.store(true);
        return true;
    }
    // A nonce of another push is a recorded reply, whatever the policy.
    if (!echoed.empty() || policy == UnboundReplies::Refuse) return false;
    if (relayBinds.load()) return false;
    // A relay that has never bound a reply is served as before; that it
    // does not is said once.
    if (!unboundNotice.exchange(true)) {
        diag("push: %s:%d: relay does not bind its replies\n", host_.c_str(), port_);
        if (printFailures.load()) {
            std::fprintf(stderr, "tarn: push to %s: relay does not bind its replies\n",
                         url_.c_str());
            std::fflush(stderr);
        }
    }
    return true;
}

void DataPusher::run() {
    active.store(true);
    // Host and port only: a relay's path or query may carry a secret.
    diag("push: to %s:%d every %d ms\n", host_.c_str(), port_, intervalMs_);
    std::string lastPrinted;
    // With a short pause the reply is read when the pause is over: the relay
    // answers while this thread sleeps, and each exchange costs one wake-up
    // instead of two. Its outcome (and its commands) then show one pause
    // later, which a long pause would make too late.
    const bool overlap = intervalMs_ > 0 && intervalMs_ <= kOverlapMaxMs;
    // A relay that swings between accepting and failing, or between errors,
    // would decide how many lines are written: a budget bounds them.
    LogBudget budget;
    uint64_t heldBack = 0;
    while (!stopRequested_.load()) {
        std::string err;
        bool ok = sendPush(err);
        bool paused = false;
        if (ok && overlap) {
            pause_.sleep(intervalMs_, stopRequested_);
            paused = true;
            if (stopRequested_.load()) break;
        }
        if (ok) ok = collectReply(err, paused ? intervalMs_ : 0);
        // An exchange cut short by a stop is neither a success nor a failure.
        if (!ok && stopRequested_.load()) break;
        lastOk.store(ok);
        {
            std::lock_guard<std::mutex> lock(errMutex_);
            lastErr_ = ok ? "" : err;
        }
        if (ok) {
            if (!lastPrinted.empty() && budget.allow(LogBudget::Clock::now(), heldBack))
                diag("push: %s:%d accepts again\n", host_.c_str(), port_);
            lastPrinted.clear();
        } else if (err != lastPrinted && budget.allow(LogBudget::Clock::now(), heldBack)) {
            // The text can hold a relay's status line: no control bytes of
            // theirs reach the user's terminal or the log.
            const std::string why = printableLine(err);
            diag("push: to %s:%d failed: %s\n", host_.c_str(), port_, why.c_str());
            if (printFailures.load()) {
                std::fprintf(stderr, "tarn: push to %s failed: %s\n", url_.c_str(), why.c_str());
                std::fflush(stderr);
            }
            lastPrinted = err;
        }
        if (!paused && intervalMs_ > 0) pause_.sleep(intervalMs_, stopRequested_);
    }
    conn_.reset();
    diag("push: stopped\n");
    active.store(false);
}
