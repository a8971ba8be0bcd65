// The read routes beside the snapshot document: the Prometheus exposition
// (/metrics), the list of pushing hosts (/api/hosts), their summary rows
// (/api/fleet) and one pushed host's
// document (/api/hosts/NAME). Built from the stores, without sockets.
#pragma once

#include <string>
#include <string_view>

#include "net/host_store.h"
#include "net/store.h"

// What a route answers.
struct RouteReply {
    int status = 200;
    std::string body;
    const char *contentType = "application/json";
    bool gzipped = false;
};

// True when an Accept-Encoding value allows gzip: "gzip" (or "x-gzip", or
// "*" when gzip is not named) with a q-value above 0.
bool acceptsGzip(std::string_view acceptEncoding);

// True when `path` is one of these routes (they share the bearer-token rule
// of the snapshot document).
bool isHostRoute(const std::string &path);

// Answers GET on a host route (`path` as isHostRoute accepts it). The body is
// gzip-compressed when `gzipOk`; a HEAD request empties it afterwards.
RouteReply answerHostRoute(const std::string &path, bool gzipOk, const SnapshotStore &own,
                           HostStore &hosts, HostStore::Clock::time_point now);

// The /metrics text: the own snapshot (when anything was published) and
// every pushed host, each under its own host label.
std::string metricsText(const MetricsSnapshot &own, const std::vector<HostCopy> &pushed);

// The /api/hosts document: a JSON array of {"host","time","age","stale"}.
std::string hostListJson(const std::vector<HostStatus> &hosts);
