// What the API server remembers of accepted pushes, so that a recorded frame
// sent again is refused: the nonces of the latest frames and, per pushing
// host, the highest sequence number accepted. Both are bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "net/json_document.h"

inline constexpr size_t kSeenNonces = 4096;     // nonces remembered
inline constexpr size_t kKnownPushHosts = 1024; // hosts remembered (least recently heard forgotten)

class PushFreshness {
public:
    // True when a frame with `nonce` (its first 12 bytes) from `host` with
    // `stamp` is new, and then remembers it. False with `why` set when its
    // nonce was seen, its sequence number is not above the host's last one,
    // or it has no sequence number although the host has sent them before.
    bool admit(const std::string &host, const std::string &nonce, const PushStamp &stamp,
               std::string &why);
    void clear();

private:
    struct HostState {
        uint64_t lastSeq = 0;
        bool sequenced = false;
        uint64_t heard = 0; // admission counter when last heard
    };
    std::mutex mutex_;
    std::unordered_set<std::string> nonces_;
    std::deque<std::string> nonceOrder_;
    std::unordered_map<std::string, HostState> hosts_;
    uint64_t admitted_ = 0;
};
