// What the API server remembers of accepted pushes, so that a recorded frame
// sent again is refused, without tying a host to its own past clock. A frame
// is new when its nonce has not been seen from its host and its send time is
// within kPushClockToleranceMs of this machine's clock (a frame held back on
// the way, or one from a machine whose clock is off, is refused). A frame
// with a sequence number but no send time must be above the host's highest
// number; one with neither (an older pusher) is judged by its nonce alone.
// A nonce is kept until its frame would fail the time rule anyway; memory is
// bounded per host and in hosts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "net/json_document.h"

inline constexpr int64_t kPushClockToleranceMs = 120000; // send time vs. this clock
// Nonces remembered per host: a host pushing 4 times a second (the default
// sample period) fills the tolerance window with 480.
inline constexpr size_t kNoncesPerPushHost = 512;
inline constexpr size_t kKnownPushHosts = 1024; // hosts remembered (least recently heard forgotten)

class PushFreshness {
public:
    // True when a frame with `nonce` (its first 12 bytes) from `host` with
    // `stamp`, received at `nowMs` (this machine's wall clock, ms since the
    // Unix epoch), is new by the rules above, and then remembers it. False
    // with `why` set otherwise.
    bool admit(const std::string &host, const std::string &nonce, const PushStamp &stamp,
               int64_t nowMs, std::string &why);
    void clear();

private:
    struct Seen {
        std::string nonce;
        int64_t keepUntilMs = 0; // after this its frame fails the time rule anyway
        int64_t sentMs = 0;      // INT64_MIN without a send time
    };
    struct HostState {
        uint64_t maxSeq = 0;
        // Frames sent at or before this may have had their nonce forgotten
        // early (the per-host bound), so they no longer pass the time rule.
        int64_t sentFloorMs = INT64_MIN;
        std::deque<Seen> seen; // in order of arrival
        uint64_t heard = 0;    // admission counter when last heard
    };
    HostState &hostFor(const std::string &host);

    std::mutex mutex_;
    std::unordered_map<std::string, HostState> hosts_;
    uint64_t admitted_ = 0;
};
