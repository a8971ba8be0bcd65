// A relay played by a test: it opens each pushed frame with the shared key,
// remembers whose snapshot it was and answers with the commands queued for
// it, once.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "crypto/sha256.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/json_document.h"
#include "net/server.h"
#include "net_test_util.h"

namespace nettest {

class Relay {
public:
    explicit Relay(const std::string &token)
        : token_(token), key_(crypto::sha256(token)),
          peer_([this](const Request &r) { return answer(r); }) {}

    int port() const { return peer_.port; }
    // A shell line that runs the program pushing here every 0.1 s under this
    // relay's token (`extra`: more options), then prints "exit=" and its status.
    std::string pusherLine(const std::string &extra = "") const {
        return std::string(TARN_BINARY) + " --push http://127.0.0.1:" + std::to_string(port()) +
               "/push --push-token " + token_ + " --push-interval 0.1" +
               (extra.empty() ? "" : " " + extra) + "; echo exit=$?";
    }
    void send(const std::string &commandsJson) {
        std::lock_guard<std::mutex> lock(m_);
        pending_ = commandsJson;
    }
    // While refusing, every push is answered with 403.
    void refuse(bool on) { refusing_ = on; }
    // Off: replies do not name the push they answer, as a relay written
    // before replies were bound.
    void echoNonces(bool on) { echo_ = on; }
    int opened() const { return opened_.load(); }
    std::string lastHost() {
        std::lock_guard<std::mutex> lock(m_);
        return lastHost_;
    }
    // Host and time of the first snapshot pushed to this relay.
    std::string firstHost() {
        std::lock_guard<std::mutex> lock(m_);
        return firstHost_;
    }
    int64_t firstTime() {
        std::lock_guard<std::mutex> lock(m_);
        return firstTime_;
    }

private:
    std::string answer(const Request &r) {
        if (refusing_) return httpReply("403 Forbidden", "");
        std::string json;
        MetricsSnapshot snap;
        if (!openGzip(key_, r.body, json) || !snapshotFromJson(json, snap))
            return httpReply("403 Forbidden", "");
        std::string commands;
        {
            std::lock_guard<std::mutex> lock(m_);
            lastHost_ = snap.host;
            if (opened_.load() == 0) {
                firstHost_ = snap.host;
                firstTime_ = static_cast<int64_t>(snap.time);
            }
            commands.swap(pending_);
        }
        ++opened_;
        std::string reply;
        // Like the program's own server, the reply names the push it answers.
        const std::string nonce = echo_ ? ",\"nonce\":\"" + frameNonceHex(r.body) + "\"" : "";
        sealGzip(key_, "{\"commands\":[" + commands + "]" + nonce + "}", reply);
        return httpReply("200 OK", reply);
    }

    std::string token_;
    crypto::Key key_;
    std::mutex m_;
    std::string pending_;
    std::string lastHost_;
    std::string firstHost_;
    int64_t firstTime_ = 0;
    std::atomic<int> opened_{0};
    std::atomic<bool> refusing_{false};
    std::atomic<bool> echo_{true};
    Peer peer_;
};

} // namespace nettest
