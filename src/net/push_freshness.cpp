#include "net/push_freshness.h"

bool PushFreshness::admit(const std::string &host, const std::string &nonce, const PushStamp &stamp,
                          std::string &why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nonces_.count(nonce) != 0) {
        why = "replayed push (nonce seen before)";
        return false;
    }
    auto it = hosts_.find(host);
    if (it != hosts_.end()) {
        const HostState &h = it->second;
        if (h.sequenced && !stamp.present) {
            why = "push without a sequence number from a host that sends them";
            return false;
        }
        if (stamp.present && h.sequenced && stamp.seq <= h.lastSeq) {
            why = "stale push (sequence " + std::to_string(stamp.seq) + " not above " +
                  std::to_string(h.lastSeq) + ")";
            return false;
        }
    } else if (hosts_.size() >= kKnownPushHosts) {
        auto oldest = hosts_.begin();
        for (auto k = hosts_.begin(); k != hosts_.end(); ++k)
            if (k->second.heard < oldest->second.heard) oldest = k;
        hosts_.erase(oldest);
    }
    HostState &h = hosts_[host];
    if (stamp.present) {
        h.lastSeq = stamp.seq;
        h.sequenced = true;
    }
    h.heard = ++admitted_;
    nonces_.insert(nonce);
    nonceOrder_.push_back(nonce);
    if (nonceOrder_.size() > kSeenNonces) {
        nonces_.erase(nonceOrder_.front());
        nonceOrder_.pop_front();
    }
    return true;
}

void PushFreshness::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    nonces_.clear();
    nonceOrder_.clear();
    hosts_.clear();
    admitted_ = 0;
}
