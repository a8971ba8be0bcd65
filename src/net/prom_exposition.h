// The Prometheus text exposition (format 0.0.4) of snapshots: one metric
// family after another, each with its HELP and TYPE lines, every sample
// labelled with the host it describes. A pure function of its input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "metrics/model.h"

inline constexpr const char *kPromContentType = "text/plain; version=0.0.4; charset=utf-8";

// One host to expose. A pushed host also carries its freshness; a stale one
// shows only its info, time and freshness families, so that a machine that
// went quiet does not look alive with its last figures.
struct PromHost {
    const MetricsSnapshot *snap = nullptr;
    std::string_view host; // the host label value
    bool pushed = false;
    bool stale = false;
    double ageSeconds = 0; // since the last push arrived (pushed hosts)
};

// Appends the exposition of `hosts` to `out`. Hosts that repeat an earlier
// host label are left out, as are repeated interfaces, disks, partitions and
// filesystems within one host, so every series appears once.
void writePromExposition(const std::vector<PromHost> &hosts, std::string &out);

// A label value as the format quotes it: backslash, double quote and line
// feed escaped, any byte sequence that is not UTF-8 replaced by U+FFFD.
void appendPromLabelValue(std::string &out, std::string_view value);
