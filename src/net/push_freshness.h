// What the API server remembers of accepted pushes, so that a recorded frame
// sent again is refused, without tying a host to its own past clock. A frame
// is new when its nonce has not been seen from its host and its send time is
// within kPushClockToleranceMs of this machine's clock (a frame held back on
// the way, or one from a machine whose clock is off, is refused). A frame
// with a sequence number but no send time must be above the host's highest
// number; one with neither (an older pusher) is judged by its nonce alone.
//
// A nonce is kept until its frame would fail the time rule anyway. Memory is
// bounded in bytes over all hosts together, whatever their number: the
// nonces live in one table (looked up by host and nonce at once) and in
// rings in order of arrival, so the oldest are forgotten first. A timed
// nonce forgotten early raises its host's floor: frames sent no later than
// it are then refused by time, so a full memory costs no protection. Only
// more hosts at once than their share holds (some 300 000 with the default
// bound) make the ones heard longest ago forgotten, floors and all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/json_document.h"

inline constexpr int64_t kPushClockToleranceMs = 120000; // send time vs. this clock
// Bytes of memory for the nonces and hosts remembered: about 1.4 million
// nonces, so that 10 000 hosts pushing every second keep every nonce of
// the tolerance window.
inline constexpr size_t kReplayMemoryBytes = 96u << 20;

class PushFreshness {
public:
    explicit PushFreshness(size_t maxBytes = kReplayMemoryBytes);

    // True when a frame with `nonce` (its first 12 bytes) from `host` with
    // `stamp`, received at `nowMs` (this machine's wall clock, ms since the
    // Unix epoch), is new by the rules above, and then remembers it. False
    // with `why` set otherwise.
    bool admit(const std::string &host, const std::string &nonce, const PushStamp &stamp,
               int64_t nowMs, std::string &why);
    void clear();

    // Memory held, as counted against the bound (never above it).
    size_t bytes() const;
    // Nonces and hosts remembered now.
    size_t nonces() const;
    size_t hosts() const;

private:
    static constexpr size_t kNonceBytes = 12;
    struct Seen {
        uint32_t host = 0;
        uint8_t length = 0; // nonce bytes used (a frame's nonce has 12)
        std::array<uint8_t, kNonceBytes> nonce{};
        int64_t sentMs = 0; // INT64_MIN without a send time
    };
    // The nonces of one kind in order of arrival; `first` is the arrival
    // number of the oldest (arrival numbers are the table's values).
    struct Ring {
        std::vector<Seen> slots;
        size_t head = 0, count = 0, max = 0;
        uint64_t first = 0;
        Seen &at(uint64_t arrival) {
            return slots[(head + static_cast<size_t>(arrival - first)) % slots.size()];
        }
    };
    struct HostState {
        const std::string *name = nullptr; // the key in hostIds_
        uint64_t maxSeq = 0;
        // Frames sent at or before this may have had their nonce forgotten
        // early (the memory bound), so they no longer pass the time rule.
        int64_t sentFloorMs = INT64_MIN;
        size_t live = 0;     // nonces remembered
        int64_t heardMs = 0; // last admitted frame
        bool inUse = false;  // a free slot otherwise
    };
    // Table values: bit 63 tells the ring (1: untimed), the rest the arrival.
    static constexpr uint64_t kEmpty = UINT64_MAX;
    static constexpr uint64_t kUntimedBit = uint64_t{1} << 63;

    static Seen seenOf(uint32_t host, const std::string &nonce, int64_t sentMs);
    size_t slotOf(const Seen &s) const;
    Seen &entry(uint64_t value);
    bool findSeen(const Seen &key);
    void tableInsert(uint64_t value);
    void tableErase(uint64_t value);
    void growTable();
    void push(Ring &ring, uint64_t bit, const Seen &s);
    // Forgets the ring's oldest nonce; `early` when its frame could still
    // pass the time rule. A host left holding nothing is forgotten too
    // (never `keepHost_`). Returns the nonce's host.
    uint32_t popOldest(Ring &ring, uint64_t bit, bool early);
    uint32_t addHost(const std::string &host);
    void dropHost(uint32_t index);
    bool holdsNothing(const HostState &h, int64_t nowMs) const;
    // Brings the hosts' memory back under its share: first the hosts that
    // protect nothing any more, then those heard longest ago.
    void shedHosts(int64_t nowMs);
    static size_t hostBytes(const HostState &h);

    mutable std::mutex mutex_;
    size_t maxBytes_ = 0;
    size_t tableMax_ = 0;            // largest table (slots)
    int64_t nowMs_ = 0;              // the clock of the admission under way
    uint32_t keepHost_ = UINT32_MAX; // the host of the admission under way
    uint64_t seed_ = 0;              // keys the table's hash, so a peer cannot aim at one chain
    std::vector<uint64_t> table_;
    size_t used_ = 0; // table slots holding a value
    Ring timed_, untimed_;
    std::vector<HostState> hostList_;
    std::vector<uint32_t> freeHosts_;
    std::unordered_map<std::string, uint32_t> hostIds_;
    size_t hostBytes_ = 0, hostBudget_ = 0;
};
