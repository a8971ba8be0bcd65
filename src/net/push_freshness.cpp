#include "net/push_freshness.h"

#include <algorithm>

namespace {

std::string secondsText(int64_t ms) {
    return std::to_string((ms + 500) / 1000) + " s";
}

} // namespace

PushFreshness::HostState &PushFreshness::hostFor(const std::string &host) {
    auto it = hosts_.find(host);
    if (it != hosts_.end()) return it->second;
    if (hosts_.size() >= kKnownPushHosts) {
        auto oldest = hosts_.begin();
        for (auto k = hosts_.begin(); k != hosts_.end(); ++k)
            if (k->second.heard < oldest->second.heard) oldest = k;
        hosts_.erase(oldest);
    }
    return hosts_[host];
}

bool PushFreshness::admit(const std::string &host, const std::string &nonce, const PushStamp &stamp,
                          int64_t nowMs, std::string &why) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = hosts_.find(host);
    if (known != hosts_.end()) {
        for (const Seen &s : known->second.seen)
            if (s.nonce == nonce) {
                why = "replayed push (nonce seen before)";
                return false;
            }
    }
    const bool timed = stamp.present && stamp.sentMs != 0;
    if (timed) {
        const int64_t skew = stamp.sentMs - nowMs;
        if (skew > kPushClockToleranceMs || skew < -kPushClockToleranceMs) {
            why = "stale push (sent " + secondsText(skew < 0 ? -skew : skew) +
                  (skew < 0 ? " behind" : " ahead of") + " the relay's clock)";
            return false;
        }
        if (known != hosts_.end() && stamp.sentMs <= known->second.sentFloorMs) {
            why = "stale push (sent before frames whose nonces were forgotten)";
            return false;
        }
    } else if (stamp.present && known != hosts_.end() && stamp.seq <= known->second.maxSeq) {
        why = "stale push (sequence " + std::to_string(stamp.seq) + " not above " +
              std::to_string(known->second.maxSeq) + ")";
        return false;
    }

    HostState &h = hostFor(host);
    h.heard = ++admitted_;
    // Only frames judged by their sequence raise it: a timed frame's huge
    // number does not lock out a host whose frames carry no send time.
    if (stamp.present && !timed) h.maxSeq = std::max(h.maxSeq, stamp.seq);
    // Forget what can no longer pass: a frame sent more than the tolerance
    // ago fails the time rule, and an untimed one the sequence rule.
    std::erase_if(h.seen, [&](const Seen &s) { return s.keepUntilMs < nowMs; });
    if (h.seen.size() >= kNoncesPerPushHost) {
        // Full: the oldest goes early, and with it every frame sent no later
        // than it loses the time rule.
        const Seen &gone = h.seen.front();
        h.sentFloorMs = std::max(h.sentFloorMs, gone.sentMs);
        h.seen.pop_front();
    }
    Seen s;
    s.nonce = nonce;
    if (timed) {
        s.sentMs = stamp.sentMs;
        s.keepUntilMs = stamp.sentMs + kPushClockToleranceMs;
    } else {
        // Only the nonce guards an untimed frame: kept as long as room allows.
        s.sentMs = INT64_MIN;
        s.keepUntilMs = INT64_MAX;
    }
    h.seen.push_back(std::move(s));
    return true;
}

void PushFreshness::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    hosts_.clear();
    admitted_ = 0;
}
