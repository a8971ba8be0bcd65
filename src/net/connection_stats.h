// What the API server did with its connections, counted for the log and
// /metrics: written by the serving thread, read by anyone.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Why a connection ended. Every connection ends with exactly one of them.
enum class CloseReason {
    Answered,       // closed after its reply (the client asked, or the request was refused)
    ClientClosed,   // the client closed it (or it failed) before a reply
    Malformed,      // a request line the server does not answer
    IdleTimeout,    // a kept connection sent no next request in time
    HeadTimeout,    // the request head did not arrive in time
    BodyTimeout,    // the push body did not arrive in time or fell below the minimum rate
    ReplyTimeout,   // the client did not read its reply in time
    ShedFull,       // closed to make room for a newcomer when all were taken
    ShedAddress,    // closed to make room for a newcomer from its own address
    ShedBytes,      // closed when the request bytes held went over a bound
    RefusedAddress, // turned away at once: too many from its address
    RefusedFull,    // turned away at once: no connection could make room
    Stopped,        // the server stopped
};
inline constexpr size_t kCloseReasons = static_cast<size_t>(CloseReason::Stopped) + 1;

// The label of each reason, in the order of the enumeration.
inline constexpr const char *kCloseReasonNames[kCloseReasons] = {
    "answered",        "client_closed", "malformed", "idle_timeout", "head_timeout",
    "body_timeout",    "reply_timeout", "shed_full", "shed_address", "shed_bytes",
    "refused_address", "refused_full",  "stopped",
};

struct ConnectionStats {
    std::atomic<uint64_t> accepted{0};     // connections taken from the listen queue
    std::atomic<uint64_t> requests{0};     // requests answered
    std::atomic<uint64_t> acceptFailed{0}; // accepts that failed for want of descriptors or memory
    // Looks at the listen queue that found it full (the system then drops
    // connections that arrive), and its length and capacity at the last look.
    std::atomic<uint64_t> queueFull{0};
    std::atomic<int64_t> queued{0}, queueCapacity{0};
    std::atomic<int64_t> open{0};  // connections open now
    std::atomic<int64_t> limit{0}; // the most connections kept open at once
    std::array<std::atomic<uint64_t>, kCloseReasons> closed{};

    void count(CloseReason r) {
        closed[static_cast<size_t>(r)].fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t closedBy(CloseReason r) const {
        return closed[static_cast<size_t>(r)].load(std::memory_order_relaxed);
    }
};

// Appends the counts as Prometheus families (text format 0.0.4): accepted
// connections, requests answered, connections closed by reason (those
// turned away at once included), failed accepts, and the open connections
// with their cap.
void appendConnectionMetrics(const ConnectionStats &stats, std::string &out);
