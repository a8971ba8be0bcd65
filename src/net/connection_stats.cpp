/*
 * Writes the connection counters and gauges as Prometheus text, appending to the caller's string.
 * For each metric, family writes the HELP and TYPE lines and sample then adds the values under the
 * same name.
 */
#include "net/connection_stats.h"

namespace {

// Name and help are copied unescaped, so they must hold no line break or backslash.
void family(std::string &out, const char *name, const char *type, const char *help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// With a reason the line reads name{reason="x"} 5; with null the braces are left out.
void sample(std::string &out, const char *name, long long value, const char *reason = nullptr) {
    out += name;
    if (reason) {
        out += "{reason=\"";
        out += reason;
        out += "\"}";
    }
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

long long asCount(uint64_t v) {
    // Clearing the top bit keeps the result from turning negative: 2^63 + 5 comes out as 5.
    return static_cast<long long>(v & 0x7FFFFFFFFFFFFFFFull);
}

} // namespace

void appendConnectionMetrics(const ConnectionStats &stats, std::string &out) {
    // Each value is loaded on its own with relaxed order, so figures updated during the call may
    // not agree with one another.
    const auto load = [](const auto &a) { return a.load(std::memory_order_relaxed); };
    family(out, "tarn_relay_connections_accepted_total", "counter",
           "Connections the API server took from its listen queue.");
    sample(out, "tarn_relay_connections_accepted_total", asCount(load(stats.accepted)));
    family(out, "tarn_relay_connections_closed_total", "counter",
           "Connections the API server closed or turned away, by reason.");
    // One header serves all reasons. The index r picks both counter and label, so closed and
    // kCloseReasonNames must keep the same order.
    for (size_t r = 0; r < kCloseReasons; ++r)
        sample(out, "tarn_relay_connections_closed_total", asCount(load(stats.closed[r])),
               kCloseReasonNames[r]);
    family(out, "tarn_relay_requests_total", "counter", "Requests the API server answered.");
    sample(out, "tarn_relay_requests_total", asCount(load(stats.requests)));
    family(out, "tarn_relay_accept_failures_total", "counter",
           "Accepts that failed for want of descriptors or memory (the connection waited).");
    sample(out, "tarn_relay_accept_failures_total", asCount(load(stats.acceptFailed)));
    family(out, "tarn_relay_listen_queue_full_total", "counter",
           "Looks at the listen queue (ten a second at most) that found it full.");
    sample(out, "tarn_relay_listen_queue_full_total", asCount(load(stats.queueFull)));
    family(out, "tarn_relay_listen_queue_length", "gauge",
           "Connections waiting in the listen queue at the last look.");
    // The gauges from here on are passed directly, without the mask asCount applies to the
    // counters.
    sample(out, "tarn_relay_listen_queue_length", load(stats.queued));
    family(out, "tarn_relay_listen_queue_capacity", "gauge",
           "Connections the listen queue holds before the system drops new ones.");
    sample(out, "tarn_relay_listen_queue_capacity", load(stats.queueCapacity));
    family(out, "tarn_relay_connections_open", "gauge", "Connections open now.");
    sample(out, "tarn_relay_connections_open", load(stats.open));
    family(out, "tarn_relay_connections_limit", "gauge",
           "The most connections the API server keeps open at once.");
    sample(out, "tarn_relay_connections_limit", load(stats.limit));
}
