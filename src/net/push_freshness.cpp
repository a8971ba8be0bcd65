#include "net/push_freshness.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

namespace {

std::string secondsText(int64_t ms) {
    return std::to_string((ms + 500) / 1000) + " s";
}

uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

// The table is at most this full (slots in use per slot), so that a probe
// stays short.
constexpr size_t kLoadNum = 3, kLoadDen = 4;
constexpr size_t kMinTable = 1024;
constexpr size_t kMinRing = 64;
constexpr size_t kMinBytes = 64u << 10;
// What a kept host name costs besides its record: the table node and its
// bucket.
constexpr size_t kHostNodeBytes = 64;

} // namespace

PushFreshness::PushFreshness(size_t maxBytes) : maxBytes_(std::max(maxBytes, kMinBytes)) {
    // 3/8 for the hosts (a forgotten host loses its floor), the rest for the
    // nonces: each costs its ring slot and, with the table at most 3/4
    // full, 4/3 of a table slot.
    hostBudget_ = maxBytes_ / 8 * 3;
    const size_t entryBudget = maxBytes_ - hostBudget_;
    // n nonces: n ring slots and n * 4/3 + 1 table slots within the budget.
    const size_t n = (entryBudget - 2 * sizeof(uint64_t)) * kLoadNum /
                     (kLoadNum * sizeof(Seen) + kLoadDen * sizeof(uint64_t));
    tableMax_ = n * kLoadDen / kLoadNum + 1;
    untimed_.max = std::max<size_t>(1, n / 8); // the frames of older pushers
    timed_.max = std::max<size_t>(1, n - untimed_.max);
    // The system's generator keys the hash, not the crypto library's: every
    // server has this table, and the library is loaded only when a feature
    // seals or opens frames.
    uint64_t seed = 0;
    try {
        std::random_device system;
        seed = uint64_t(system()) << 32 | system();
    } catch (const std::exception &) {
        seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               reinterpret_cast<uintptr_t>(this);
    }
    seed_ = seed;
}

PushFreshness::Seen PushFreshness::seenOf(uint32_t host, const std::string &nonce, int64_t sentMs) {
    Seen s;
    s.host = host;
    s.length = static_cast<uint8_t>(std::min(nonce.size(), kNonceBytes));
    std::memcpy(s.nonce.data(), nonce.data(), s.length);
    s.sentMs = sentMs;
    return s;
}

size_t PushFreshness::slotOf(const Seen &s) const {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, s.nonce.data(), 8);
    std::memcpy(&b, s.nonce.data() + 8, 4);
    b |= static_cast<uint64_t>(s.length) << 32;
    uint64_t h = mix(seed_ ^ (static_cast<uint64_t>(s.host) * 0x9e3779b97f4a7c15ull));
    h = mix(h ^ a);
    h = mix(h ^ b);
    return static_cast<size_t>(h % table_.size());
}

PushFreshness::Seen &PushFreshness::entry(uint64_t value) {
    Ring &ring = (value & kUntimedBit) ? untimed_ : timed_;
    return ring.at(value & ~kUntimedBit);
}

bool PushFreshness::findSeen(const Seen &key) {
    if (used_ == 0) return false;
    for (size_t i = slotOf(key);; i = i + 1 == table_.size() ? 0 : i + 1) {
        const uint64_t v = table_[i];
        if (v == kEmpty) return false;
        const Seen &s = entry(v);
        if (s.host == key.host && s.length == key.length && s.nonce == key.nonce) return true;
    }
}

void PushFreshness::tableInsert(uint64_t value) {
    if ((used_ + 1) * kLoadDen > table_.size() * kLoadNum) growTable();
    size_t i = slotOf(entry(value));
    while (table_[i] != kEmpty) i = i + 1 == table_.size() ? 0 : i + 1;
    table_[i] = value;
    ++used_;
}

void PushFreshness::growTable() {
    const size_t size = std::min(std::max(table_.size() * 2, kMinTable), tableMax_);
    if (size <= table_.size()) return; // the rings' bounds keep it under its load
    table_.assign(size, kEmpty);
    table_.shrink_to_fit();
    used_ = 0;
    auto refill = [&](Ring &ring, uint64_t bit) {
        for (uint64_t a = ring.first; a < ring.first + ring.count; ++a) {
            size_t i = slotOf(ring.at(a));
            while (table_[i] != kEmpty) i = i + 1 == table_.size() ? 0 : i + 1;
            table_[i] = bit | a;
            ++used_;
        }
    };
    refill(timed_, 0);
    refill(untimed_, kUntimedBit);
}

void PushFreshness::tableErase(uint64_t value) {
    const size_t n = table_.size();
    size_t i = slotOf(entry(value));
    while (table_[i] != value) {
        if (table_[i] == kEmpty) return; // not there (cannot happen)
        i = i + 1 == n ? 0 : i + 1;
    }
    // Linear probing without tombstones: the values after the gap that
    // could not sit at their home slot move back into it.
    for (size_t j = i + 1 == n ? 0 : i + 1; table_[j] != kEmpty; j = j + 1 == n ? 0 : j + 1) {
        const size_t home = slotOf(entry(table_[j]));
        const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays) continue;
        table_[i] = table_[j];
        i = j;
    }
    table_[i] = kEmpty;
    --used_;
}

void PushFreshness::push(Ring &ring, uint64_t bit, const Seen &s) {
    if (ring.count == ring.slots.size()) {
        // Room for twice as many, in arrival order from the start.
        std::vector<Seen> wider(std::min(std::max(ring.slots.size() * 2, kMinRing), ring.max));
        for (size_t k = 0; k < ring.count; ++k)
            wider[k] = ring.slots[(ring.head + k) % ring.slots.size()];
        ring.slots.swap(wider);
        ring.head = 0;
    }
    const uint64_t arrival = ring.first + ring.count;
    ++ring.count;
    ring.at(arrival) = s;
    tableInsert(bit | arrival);
    ++hostList_[s.host].live;
}

uint32_t PushFreshness::popOldest(Ring &ring, uint64_t bit, bool early) {
    tableErase(bit | ring.first);
    const Seen &s = ring.at(ring.first);
    const uint32_t index = s.host;
    HostState &h = hostList_[index];
    // With it go the frames sent no later than it: they fail the time rule
    // from now on (a frame without a send time has no such floor).
    if (early) h.sentFloorMs = std::max(h.sentFloorMs, s.sentMs);
    --h.live;
    ring.head = (ring.head + 1) % ring.slots.size();
    --ring.count;
    ++ring.first;
    if (index != keepHost_ && holdsNothing(h, nowMs_)) dropHost(index);
    return index;
}

bool PushFreshness::holdsNothing(const HostState &h, int64_t nowMs) const {
    return h.live == 0 && h.maxSeq == 0 &&
           (h.sentFloorMs == INT64_MIN || h.sentFloorMs < nowMs - kPushClockToleranceMs);
}

size_t PushFreshness::hostBytes(const HostState &h) {
    const size_t name = h.name->capacity() > std::string().capacity() ? h.name->capacity() + 1 : 0;
    return sizeof(HostState) + name + kHostNodeBytes;
}

uint32_t PushFreshness::addHost(const std::string &host) {
    if (hostBytes_ + sizeof(HostState) + host.size() + 1 + kHostNodeBytes > hostBudget_)
        shedHosts(nowMs_);
    uint32_t index = 0;
    if (!freeHosts_.empty()) {
        index = freeHosts_.back();
        freeHosts_.pop_back();
    } else {
        index = static_cast<uint32_t>(hostList_.size());
        hostList_.emplace_back();
    }
    auto it = hostIds_.emplace(host, index).first;
    HostState &h = hostList_[index];
    h = HostState{};
    h.name = &it->first;
    h.inUse = true;
    hostBytes_ += hostBytes(h);
    return index;
}

void PushFreshness::dropHost(uint32_t index) {
    HostState &h = hostList_[index];
    hostBytes_ -= hostBytes(h);
    hostIds_.erase(*h.name);
    h = HostState{};
    freeHosts_.push_back(index);
}

void PushFreshness::shedHosts(int64_t nowMs) {
    // Down to 7/8 of the share, so that the next hosts do not each start a
    // walk over all of them.
    const size_t target = hostBudget_ / 8 * 7;
    for (uint32_t i = 0; i < hostList_.size(); ++i)
        if (hostList_[i].inUse && i != keepHost_ && holdsNothing(hostList_[i], nowMs)) dropHost(i);
    if (hostBytes_ > target) {
        // Hosts with no nonce left but a floor or a sequence number: those
        // heard longest ago go.
        std::vector<uint32_t> idle;
        for (uint32_t i = 0; i < hostList_.size(); ++i)
            if (hostList_[i].inUse && hostList_[i].live == 0 && i != keepHost_) idle.push_back(i);
        std::sort(idle.begin(), idle.end(), [&](uint32_t a, uint32_t b) {
            return hostList_[a].heardMs < hostList_[b].heardMs;
        });
        for (size_t k = 0; k < idle.size() && hostBytes_ > target; ++k) dropHost(idle[k]);
    }
    // Still over: every kept host has nonces. The oldest nonces go until
    // their hosts hold none, and those hosts with them.
    while (hostBytes_ > target && (timed_.count > 0 || untimed_.count > 0)) {
        const bool timed = timed_.count > 0;
        const uint32_t index = popOldest(timed ? timed_ : untimed_, timed ? 0 : kUntimedBit, true);
        if (hostList_[index].inUse && hostList_[index].live == 0 && index != keepHost_)
            dropHost(index);
    }
}

bool PushFreshness::admit(const std::string &host, const std::string &nonce, const PushStamp &stamp,
                          int64_t nowMs, std::string &why) {
    std::lock_guard<std::mutex> lock(mutex_);
    nowMs_ = nowMs;
    keepHost_ = UINT32_MAX;
    // Forget what can no longer pass: a frame sent more than the tolerance
    // ago fails the time rule. (Oldest arrival first: one sent late keeps
    // those behind it a little longer, never shorter.)
    while (timed_.count > 0 && timed_.at(timed_.first).sentMs < nowMs - kPushClockToleranceMs)
        popOldest(timed_, 0, false);

    const auto known = hostIds_.find(host);
    const HostState *h = known != hostIds_.end() ? &hostList_[known->second] : nullptr;
    if (h && findSeen(seenOf(known->second, nonce, 0))) {
        why = "replayed push (nonce seen before)";
        return false;
    }
    const bool timed = stamp.present && stamp.sentMs != 0;
    if (timed) {
        const int64_t skew = stamp.sentMs - nowMs;
        if (skew > kPushClockToleranceMs || skew < -kPushClockToleranceMs) {
            why = "stale push (sent " + secondsText(skew < 0 ? -skew : skew) +
                  (skew < 0 ? " behind" : " ahead of") + " the relay's clock)";
            return false;
        }
        if (h && stamp.sentMs <= h->sentFloorMs) {
            why = "stale push (sent before frames whose nonces were forgotten)";
            return false;
        }
    } else if (stamp.present && h && stamp.seq <= h->maxSeq) {
        why = "stale push (sequence " + std::to_string(stamp.seq) + " not above " +
              std::to_string(h->maxSeq) + ")";
        return false;
    }

    const uint32_t index = h ? known->second : addHost(host);
    keepHost_ = index;
    HostState &state = hostList_[index];
    state.heardMs = nowMs;
    // Only frames judged by their sequence raise it: a timed frame's huge
    // number does not lock out a host whose frames carry no send time.
    if (stamp.present && !timed) state.maxSeq = std::max(state.maxSeq, stamp.seq);
    // Full: the oldest nonce of its kind goes early. An untimed frame is
    // guarded by its nonce alone, so it is kept as long as room allows.
    Ring &ring = timed ? timed_ : untimed_;
    const uint64_t bit = timed ? 0 : kUntimedBit;
    if (ring.count >= ring.max) popOldest(ring, bit, true);
    push(ring, bit, seenOf(index, nonce, timed ? stamp.sentMs : INT64_MIN));
    keepHost_ = UINT32_MAX;
    return true;
}

void PushFreshness::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    table_ = {};
    used_ = 0;
    for (Ring *r : {&timed_, &untimed_}) {
        r->slots = {};
        r->head = r->count = 0;
        r->first = 0;
    }
    hostList_ = {};
    freeHosts_ = {};
    hostIds_ = {};
    hostBytes_ = 0;
}

size_t PushFreshness::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_.capacity() * sizeof(uint64_t) +
           (timed_.slots.capacity() + untimed_.slots.capacity()) * sizeof(Seen) + hostBytes_;
}

size_t PushFreshness::nonces() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timed_.count + untimed_.count;
}

size_t PushFreshness::hosts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hostIds_.size();
}
