// The Prometheus text exposition (format 0.0.4) of snapshots: one metric
// family after another, each with its HELP and TYPE lines, every sample
// labelled with the host it describes. A pure function of its input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "metrics/model_fwd.h"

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
    // The serving process's own sample while a pushed host has its name:
    // every series also carries source="self".
    bool markSelf = false;
};

// What one host may show, whatever its snapshot holds: a pushed snapshot is
// written by another machine, and each entry becomes several series.
inline constexpr size_t kPromMaxCpus = 1024;
inline constexpr size_t kPromMaxEntries = 256;     // interfaces, disks, filesystems, GPUs
inline constexpr size_t kPromMaxPartitions = 1024; // of all the host's disks
inline constexpr size_t kPromMaxLabelBytes = 128;  // of a label value (cut on a character)
// The host label is not cut below the longest name the host list keeps:
// hosts whose names share a long prefix stay apart.
inline constexpr size_t kPromMaxHostLabelBytes = 255;
// The largest exposition: hosts beyond it are left out whole (in the order
// given) and a comment line counts them. 10 000 small machines (4 CPUs, a
// disk, two interfaces) take 67 MB; this holds 10 000 of about 6 CPUs, and
// stays below what the server holds for replies being sent (128 MiB).
inline constexpr size_t kPromMaxBytes = 96u << 20;

// Appends the exposition of `hosts` to `out`. Hosts that repeat an earlier
// host label are left out, as are repeated interfaces, disks, partitions and
// filesystems within one host, so every series appears once. Returns how
// many hosts were left out to keep within `maxBytes`.
size_t writePromExposition(const std::vector<PromHost> &hosts, std::string &out,
                           size_t maxBytes = kPromMaxBytes);

// A label value as the format quotes it: cut to `maxBytes`,
// backslash, double quote and line feed escaped, any byte sequence that is
// not UTF-8 and every control character (C0, DEL, C1) replaced by U+FFFD,
// so that a terminal showing the text acts on none of them.
void appendPromLabelValue(std::string &out, std::string_view value,
                          size_t maxBytes = kPromMaxLabelBytes);
